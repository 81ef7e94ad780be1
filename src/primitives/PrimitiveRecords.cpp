/*
 * Reads and writes the project and group file records of the primitive shapes, and registers each
 * stored type code with its creator, reader, writer and field description. A reader locks the
 * node, lets the overload for its base take the leading part of the record, then takes its own
 * part; the matching writer puts out the same parts in the same order. The format has no field
 * names to resynchronise on, so a change to one direction has to be made in the other. Flat fields
 * come from shared tables, which also feed the descriptions, while counts, vertex lists, texture
 * names and building sides are handled by hand in each direction.
 */
#include "primitives/PrimitiveKinds.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "primitives/C2DPolygon.h"
#include "primitives/C3DArrow.h"
#include "primitives/C3DPolygon.h"
#include "primitives/CArc.h"
#include "primitives/CArrow.h"
#include "primitives/CBox.h"
#include "primitives/CBuilding.h"
#include "primitives/CCone.h"
#include "primitives/CCylinder.h"
#include "primitives/CDrawArray.h"
#include "primitives/CEllipse.h"
#include "primitives/CEllipsoid.h"
#include "primitives/CPipeLine.h"
#include "primitives/CPolygonWater.h"
#include "primitives/CPolyline.h"
#include "primitives/CPyramid.h"
#include "primitives/CRectangle.h"
#include "primitives/CRegularPolygon.h"
#include "primitives/CRenderablePrimitive.h"
#include "primitives/CSphere.h"
#include "primitives/CTerrainHole.h"
#include "primitives/CTerrainModifier.h"
#include "scene/ObjectKind.h"
#include "scene/ReadVisitor.h"
#include "scene/RecordFields.h"
#include "scene/RecordFormat.h"
#include "scene/RecordWriter.h"
#include "scene/SceneWindow.h"
#include "scene/WriteVisitor.h"

// How primitive shapes are stored in project and group files. Each class
// reads and writes its own part after its base's; the flat runs of fields are
// described once (RecordFields) and walked by both directions, the vertex
// lists, sides and conditional parts are written out beside them.

namespace {

// The parts later shapes build on (defined below).
long ReadRecord(ReadVisitor &visitor, CRenderablePrimitive &node);
// These have to stand above the templates below. Calls there are resolved among the overloads
// visible at that point, since argument lookup does not search this unnamed namespace. If the
// CSphere line were missing, an ellipsoid's base part would still compile but bind to the
// CRenderablePrimitive overload, and the sphere's fields would drop out of the record. A class
// newly used as Base in these templates needs its pair here.
long ReadRecord(ReadVisitor &visitor, CPolyline &node);
long ReadRecord(ReadVisitor &visitor, CRectangle &node);
long ReadRecord(ReadVisitor &visitor, CRegularPolygon &node);
long ReadRecord(ReadVisitor &visitor, CEllipse &node);
long ReadRecord(ReadVisitor &visitor, CArrow &node);
long ReadRecord(ReadVisitor &visitor, CSphere &node);
long WriteRecord(WriteVisitor &visitor, CRenderablePrimitive &node);
long WriteRecord(WriteVisitor &visitor, CPolyline &node);
long WriteRecord(WriteVisitor &visitor, CRectangle &node);
long WriteRecord(WriteVisitor &visitor, CRegularPolygon &node);
long WriteRecord(WriteVisitor &visitor, CEllipse &node);
long WriteRecord(WriteVisitor &visitor, CArrow &node);
long WriteRecord(WriteVisitor &visitor, CSphere &node);

using W = RecordWire;

// The shapes whose own part is a flat run of fields after their base's part.
template <class Base, class Node>
long ReadBaseThenFields(ReadVisitor &visitor, Node &node,
                        std::span<const RecordField<Node>> fields) {
    // Held over both parts, so no other holder of the lock sees a node with only its base part
    // replaced. The base's reader locks the same node again, so the lock has to allow nesting on
    // one thread.
    ScopedLock lock(node);
    // The cast picks the base's overload. Without it a class declared above, such as CRectangle,
    // would choose its own reader and recurse without end.
    ReadRecord(visitor, static_cast<Base &>(node));
    ReadFields<Node>(visitor, node, node.GetType(), fields);
    // The result is 0 whatever the data held, as in the other readers here, so a caller learns of
    // a broken record from the reader's failed state and not from this value.
    return 0;
}

// The mirror of ReadBaseThenFields: the same base and the same table must be given to both, or the
// fields land at other offsets than the reader expects.
template <class Base, class Node>
long WriteBaseThenFields(WriteVisitor &visitor, Node &node,
                         std::span<const RecordField<Node>> fields) {
    ScopedLock lock(node);
    WriteRecord(visitor, static_cast<Base &>(node));
    WriteFields<Node>(visitor, node, fields);
    return 0;
}

// Every primitive's lines, before its texture's name. Files up to version 4
// keep the height style here rather than in the location part.
const RecordField<CRenderablePrimitive> kLineFields[] = {
    FieldVia<W::U8, &CRenderablePrimitive::GetHeightStyle, &CRenderablePrimitive::SetHeightStyle,
             CRenderablePrimitive>("heightStyle")
        .Until(RecordFormat::kLastVersionWithoutHeightStyleInLocation),
    FieldVia<W::U32, &CRenderablePrimitive::GetLineStyle, &CRenderablePrimitive::SetLineStyle>(
        "lineStyle"),
    FieldVia<W::F64, &CRenderablePrimitive::GetLineWidth, &CRenderablePrimitive::SetLineWidth>(
        "lineWidth"),
    FieldVia<W::U32, &CRenderablePrimitive::GetLineBackColor,
             &CRenderablePrimitive::SetLineBackColor>("lineBackColor"),
    FieldVia<W::F64, &CRenderablePrimitive::GetLineBackAlpha,
             &CRenderablePrimitive::SetLineBackAlpha>("lineBackAlpha"),
};

// Every primitive's texture placement, after its texture's name.
const RecordField<CRenderablePrimitive> kTextureFields[] = {
    FieldVia<W::U8, &CRenderablePrimitive::GetTextureTilingMethod,
             &CRenderablePrimitive::SetTextureTilingMethod>("textureTilingMethod"),
    FieldVia<W::F64, &CRenderablePrimitive::GetTextureScaleX,
             &CRenderablePrimitive::SetTextureScaleX>("textureScaleX"),
    FieldVia<W::F64, &CRenderablePrimitive::GetTextureScaleY,
             &CRenderablePrimitive::SetTextureScaleY>("textureScaleY"),
    FieldVia<W::F64, &CRenderablePrimitive::GetTextureRotateAngle,
             &CRenderablePrimitive::SetTextureRotateAngle>("textureRotateAngle"),
};

// A building's roof, after the roof texture's name; its sides follow.
const RecordField<CBuilding> kRoofFields[] = {
    FieldVia<W::F64, &CBuilding::GetRoofScaleX, &CBuilding::SetRoofScaleX>("roofScaleX"),
    FieldVia<W::F64, &CBuilding::GetRoofScaleY, &CBuilding::SetRoofScaleY>("roofScaleY"),
    FieldVia<W::F64, &CBuilding::GetRoofRotateAngle, &CBuilding::SetRoofRotateAngle>(
        "roofRotateAngle"),
    FieldVia<W::U8, &CBuilding::GetRoofTilingMethod, &CBuilding::SetRoofTilingMethod>(
        "roofTilingMethod"),
    FieldVia<W::U8, &CBuilding::GetRoofStyle, &CBuilding::SetRoofStyle>("roofStyle"),
    FieldVia<W::F64, &CBuilding::GetRooftopDeltaHeight, &CBuilding::SetRooftopDeltaHeight>(
        "rooftopDeltaHeight"),
    FieldVia<W::U8, &CBuilding::GetRoofFillType, &CBuilding::SetRoofFillType>("roofFillType"),
};

// The modifier's own part, stored last in its record. What stands before it depends on the file
// version: a whole polyline part or only the plain renderable part.
const RecordField<CTerrainModifier> kModifierFields[] = {
    FieldVia<W::U8, &CTerrainModifier::GetElevationBehavior,
             &CTerrainModifier::SetElevationBehavior>("elevationBehavior"),
    FieldVia<W::Flag, &CTerrainModifier::GetFlat, &CTerrainModifier::SetFlat>("flat"),
    FieldVia<W::F64, &CTerrainModifier::GetFeather, &CTerrainModifier::SetFeather>("feather"),
};

// Boxes and pyramids store these two as well, through the rectangle's part, with their height
// after them.
const RecordField<CRectangle> kRectangleFields[] = {
    FieldVia<W::F64, &CRectangle::GetObjectWidth, &CRectangle::SetObjectWidth>("objectWidth"),
    FieldVia<W::F64, &CRectangle::GetObjectDepth, &CRectangle::SetObjectDepth>("objectDepth"),
};

// A regular polygon's measures; whether it is a circle follows.
const RecordField<CRegularPolygon> kRegularPolygonFields[] = {
    FieldVia<W::F64, &CRegularPolygon::GetRadius, &CRegularPolygon::SetRadius>("radius"),
    FieldVia<W::I32, &CRegularPolygon::GetNumberofSegments, &CRegularPolygon::SetNumberofSegments>(
        "numberOfSegments"),
};

// Only the second radius is the ellipse's own; the first comes with the regular polygon's part,
// ahead of the circle flag.
const RecordField<CEllipse> kEllipseFields[] = {
    FieldVia<W::F64, &CEllipse::GetRadius2, &CEllipse::SetRadius2>("radius2"),
};

// These follow a complete ellipse part, so an arc's record holds radius, segment count, circle
// flag, second radius, start angle and end angle in that order.
const RecordField<CArc> kArcFields[] = {
    FieldVia<W::F64, &CArc::GetStartAngle, &CArc::SetStartAngle>("startAngle"),
    FieldVia<W::F64, &CArc::GetEndAngle, &CArc::SetEndAngle>("endAngle"),
};

// The pipe's radius and segment count are in the regular polygon's part before these; the end
// point is a single Vec3 field, followed by the two offsets.
const RecordField<CPipeLine> kPipeLineFields[] = {
    FieldVia<W::Vec3, &CPipeLine::GetEndEP, &CPipeLine::SetEndEP>("endPoint"),
    FieldVia<W::F64, &CPipeLine::GetStartOffset, &CPipeLine::SetStartOffset>("startOffset"),
    FieldVia<W::F64, &CPipeLine::GetEndOffset, &CPipeLine::SetEndOffset>("endOffset"),
};

// An ellipsoid's record contains these too, ahead of its own two radii, so a field added here also
// moves the ellipsoid's.
const RecordField<CSphere> kSphereFields[] = {
    FieldVia<W::F64, &CSphere::GetRadius, &CSphere::SetRadius>("radius"),
    FieldVia<W::I32, &CSphere::GetSegmentDensity, &CSphere::SetSegmentDensity>("segmentDensity"),
    FieldVia<W::U8, &CSphere::GetSphereStyle, &CSphere::SetSphereStyle>("sphereStyle"),
};

// A draw array's style, after its arrays.
const RecordField<CDrawArray> kDrawArrayFields[] = {
    FieldVia<W::U8, &CDrawArray::GetStyle, &CDrawArray::SetStyle>("style"),
};

// The ellipsoid's first radius is the one in the sphere's part; these are the other two.
const RecordField<CEllipsoid> kEllipsoidFields[] = {
    FieldVia<W::F64, &CEllipsoid::GetRadius2, &CEllipsoid::SetRadius2>("radius2"),
    FieldVia<W::F64, &CEllipsoid::GetRadius3, &CEllipsoid::SetRadius3>("radius3"),
};

// An arrow's style and length; each marks the shape for rebuilding, so the
// order they are applied in does not matter.
const RecordField<CArrow> kArrowFields[] = {
    FieldVia<W::U8, &CArrow::GetStyle, &CArrow::SetStyle>("style"),
    FieldVia<W::F64, &CArrow::GetLength, &CArrow::SetLength>("length"),
};

// The solids whose own part is one height after their base's part: raised
// polygons, boxes, pyramids, cylinders, cones and 3D arrows.
template <class Node>
const RecordField<Node> kHeightFields[] = {
    FieldVia<W::F64, &Node::GetHeight, &Node::SetHeight, Node>("height"),
};

// The table is made anew for each Node, so the height goes through the accessors found in that
// very class and not through those of Base.
template <class Base, class Node> long ReadBaseThenHeight(ReadVisitor &visitor, Node &node) {
    return ReadBaseThenFields<Base, Node>(visitor, node, kHeightFields<Node>);
}

// Has to name the same Base as the class's ReadBaseThenHeight call, since the height's place in
// the record is simply the end of the base's part.
template <class Base, class Node> long WriteBaseThenHeight(WriteVisitor &visitor, Node &node) {
    return WriteBaseThenFields<Base, Node>(visitor, node, kHeightFields<Node>);
}

// Takes the renderable part, the lines, the texture's name and its placement, in that order. Most
// shapes below reach this function through their chain of bases, so a change here shifts
// everything that follows in their records.
long ReadRecord(ReadVisitor &visitor, CRenderablePrimitive &node) {
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    ReadFields<CRenderablePrimitive>(visitor, node, node.GetType(), kLineFields);
    // The name is taken from the stream before it is checked, so a rejected texture still leaves
    // the reader at the start of the placement fields.
    const std::wstring texture = reader.WStr();
    // A name that fails the check is not handed to the node, which keeps the texture setting it
    // was made with; a failure while setting an accepted one is reported and reading goes on.
    if (visitor.CheckResource(node.GetType(), texture))
        visitor.ReportSetterFailure(node.GetType(), texture, node.SetTextureFileName(texture));
    // Read whether or not the texture was set, because the writer puts these fields out in either
    // case.
    ReadFields<CRenderablePrimitive>(visitor, node, node.GetType(), kTextureFields);
    return 0;
}

// Adds a vertex count, that many world positions and the spline flag to the primitive's part.
// Water, terrain holes and flat polygons are read by this same function, since they have no part
// of their own.
long ReadRecord(ReadVisitor &visitor, CPolyline &node) {
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    ReadRecord(visitor, static_cast<CRenderablePrimitive &>(node));
    // The size of one stored vertex goes along with the request, so the reader knows how many
    // bytes each counted item stands for.
    const int32_t count = reader.Count(RecordFormat::kVec3Bytes);
    std::vector<kmt::Vector3D> vertices;
    // A negative count would turn into a huge size_t and make reserve throw. With -1 this reserves
    // 0, and the loop below does not run either.
    vertices.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i)
        vertices.push_back(visitor.ReadVec3());
    // The vertices are handed over in one call, in world coordinates. For a building this is also
    // the step that makes its side faces, which its own reader relies on later.
    node.ReadWorldVertices(vertices);
    // The node's present setting is passed as the fallback value, so the spline choice does not
    // depend on a fixed default here.
    node.SetSpline(reader.Flag(node.GetSpline()));
    return 0;
}

// The polyline's part, then the height. A building's reader calls this one for its leading part,
// so both stay in step.
long ReadRecord(ReadVisitor &visitor, C3DPolygon &node) {
    return ReadBaseThenHeight<CPolyline>(visitor, node);
}

// After the raised polygon's part come the building style, the roof texture, the roof fields, the
// sides and the terrain texture offset. The base has to be read first, as the number of sides is
// not stored but follows from the vertices.
long ReadRecord(ReadVisitor &visitor, CBuilding &node) {
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    ReadRecord(visitor, static_cast<C3DPolygon &>(node));
    const uint8_t type = node.GetType();
    node.SetBuildingStyle(static_cast<BuildingStyleCode>(reader.U8()));
    // Buildings keep the name even when the file is missing.
    const std::wstring roof = visitor.StoredResource(type, reader.WStr());
    // An empty name means no roof texture was stored, and the node's own roof setting is left
    // alone.
    if (!roof.empty())
        node.SetRoofTexture(roof);
    // Applied after the roof texture is set, so the stored roof fill type, the last of these
    // fields, has the final word over whatever setting the texture did.
    ReadFields<CBuilding>(visitor, node, type, kRoofFields);
    // One face per vertex, made when the vertices were read.
    const int32_t sides = node.GetSideCount();
    // Stops at the first failed read, so the sides after the break keep the values they were made
    // with. With four sides and a failure while reading side 1, sides 2 and 3 are not touched.
    for (int32_t i = 0; i < sides && !reader.Failed(); ++i) {
        // A reference into the node's own faces, still used after SetNSideTexture below; that call
        // must therefore not move or recreate the faces.
        CBuilding::CBuildingFace &face = node.GetSideFace(i);
        // The fill comes first in the file but is kept aside until the texture has been loaded.
        const auto fill = static_cast<FaceFillTypeCode>(reader.U8(FillDOM));
        // The face's present colour serves as the fallback, as its present scales do further down.
        face.m_color = reader.U32(face.m_color);
        const std::wstring texture = visitor.StoredResource(type, reader.WStr());
        if (!texture.empty())
            node.SetNSideTexture(i, texture);
        // Loading the image makes it the fill; the stored fill wins.
        face.m_fillType = fill;
        // From here on the fields are read in file order and go straight into the face, as the
        // texture is already in place.
        face.m_tilingMethod = static_cast<TilingMethodCode>(reader.U8());
        face.m_scaleX = reader.F64(face.m_scaleX);
        face.m_scaleY = reader.F64(face.m_scaleY);
    }
    // Read into named values first: C++ does not fix the order in which call arguments are
    // evaluated, so two reads inside the call could swap X and Y.
    const double offsetX = reader.F64();
    const double offsetY = reader.F64();
    node.SetTerrainTextureOffset(offsetX, offsetY);
    return 0;
}

// The version of the file decides which base part stands in front. A file without the polyline
// part has no lines, texture, vertices or spline flag for the modifier, and reading them anyway
// would consume the modifier's own fields.
long ReadRecord(ReadVisitor &visitor, CTerrainModifier &node) {
    ScopedLock lock(node);
    if (RecordFormat::ModifierHasPolylineParts(visitor.Version()))
        ReadRecord(visitor, static_cast<CPolyline &>(node));
    else
        visitor.apply(static_cast<CRenderable &>(node));
    // The three own fields follow directly in either layout, so one table serves both.
    ReadFields<CTerrainModifier>(visitor, node, node.GetType(), kModifierFields);
    return 0;
}

// The primitive's part, then width and depth; it also forms the leading part of boxes and
// pyramids.
long ReadRecord(ReadVisitor &visitor, CRectangle &node) {
    return ReadBaseThenFields<CRenderablePrimitive, CRectangle>(visitor, node, kRectangleFields);
}

// Stores width, depth and height after the primitive's part. A pyramid has the same layout, so
// only the type code tells the two records apart.
long ReadRecord(ReadVisitor &visitor, CBox &node) {
    return ReadBaseThenHeight<CRectangle>(visitor, node);
}

long ReadRecord(ReadVisitor &visitor, CPyramid &node) {
    return ReadBaseThenHeight<CRectangle>(visitor, node);
}

// Cylinders, cones, ellipses, arcs and pipes all pass through here, so the circle flag is in their
// records too, between the segment count and their own fields.
long ReadRecord(ReadVisitor &visitor, CRegularPolygon &node) {
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    ReadRecord(visitor, static_cast<CRenderablePrimitive &>(node));
    ReadFields<CRegularPolygon>(visitor, node, node.GetType(), kRegularPolygonFields);
    // The flag can only turn a node into a circle, not back. A false flag is consumed and leaves
    // the node as its creator made it, so reading expects a fresh node.
    if (reader.Flag())
        node.SetIsCircle();
    return 0;
}

// The height follows the circle flag, not the segment count; a cone is laid out the same way.
long ReadRecord(ReadVisitor &visitor, CCylinder &node) {
    return ReadBaseThenHeight<CRegularPolygon>(visitor, node);
}

long ReadRecord(ReadVisitor &visitor, CCone &node) {
    return ReadBaseThenHeight<CRegularPolygon>(visitor, node);
}

long ReadRecord(ReadVisitor &visitor, CEllipse &node) {
    return ReadBaseThenFields<CRegularPolygon, CEllipse>(visitor, node, kEllipseFields);
}

// The deepest chain here together with the ellipsoid-like solids' bases: primitive, regular
// polygon and ellipse parts are read before the two angles.
long ReadRecord(ReadVisitor &visitor, CArc &node) {
    return ReadBaseThenFields<CEllipse, CArc>(visitor, node, kArcFields);
}

// Builds on the regular polygon and not on the polyline, so the pipe's record has no vertex list;
// its end point is one of its own fields.
long ReadRecord(ReadVisitor &visitor, CPipeLine &node) {
    return ReadBaseThenFields<CRegularPolygon, CPipeLine>(visitor, node, kPipeLineFields);
}

long ReadRecord(ReadVisitor &visitor, CArrow &node) {
    return ReadBaseThenFields<CRenderablePrimitive, CArrow>(visitor, node, kArrowFields);
}

// The arrow's style and length, then the height.
long ReadRecord(ReadVisitor &visitor, C3DArrow &node) {
    return ReadBaseThenHeight<CArrow>(visitor, node);
}

long ReadRecord(ReadVisitor &visitor, CSphere &node) {
    return ReadBaseThenFields<CRenderablePrimitive, CSphere>(visitor, node, kSphereFields);
}

// Reads the sphere's part through the CSphere overload, then the two further radii.
long ReadRecord(ReadVisitor &visitor, CEllipsoid &node) {
    return ReadBaseThenFields<CSphere, CEllipsoid>(visitor, node, kEllipsoidFields);
}

// A draw array starts from the plain renderable part, so its record has no line fields, texture
// name or placement. Three counted lists follow, then the style.
long ReadRecord(ReadVisitor &visitor, CDrawArray &node) {
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    std::vector<kmt::Vector3D> vertices(
        static_cast<size_t>(reader.Count(RecordFormat::kVec3Bytes)));
    for (kmt::Vector3D &v : vertices)
        v = visitor.ReadVec3();
    // Each index takes four bytes, as it is stored as a U32.
    std::vector<unsigned int> indices(static_cast<size_t>(reader.Count(4)));
    for (unsigned int &index : indices)
        index = reader.U32();
    // The stored count is in triples, not in single values: a count of 2 makes room for 6 floats,
    // read one after another.
    std::vector<float> third(static_cast<size_t>(reader.Count(RecordFormat::kVec3Bytes)) * 3);
    for (float &value : third)
        value = static_cast<float>(reader.F64());
    // The arrays are appended, not assigned, so the node has to come in empty; reading into a
    // filled one would leave its old data in front.
    node.AppendArrays(vertices, indices, third);
    ReadFields<CDrawArray>(visitor, node, node.GetType(), kDrawArrayFields);
    return 0;
}

// Writes the texture's name even when there is none to load, because the reader expects a string
// between the two runs of fields.
long WriteRecord(WriteVisitor &visitor, CRenderablePrimitive &node) {
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    WriteFields<CRenderablePrimitive>(visitor, node, kLineFields);
    visitor.WritePath(node.GetTextureFileName());
    WriteFields<CRenderablePrimitive>(visitor, node, kTextureFields);
    return 0;
}

long WriteRecord(WriteVisitor &visitor, CPolyline &node) {
    ScopedLock lock(node);
    WriteRecord(visitor, static_cast<CRenderablePrimitive &>(node));
    RecordWriter w(visitor.Stream());
    // A save right after an edit writes the edited line, not the last drawn one.
    node.RebuildIfDirty();
    // The number of the line's own vertices, not of the points in the world ring, which is longer
    // when the line is drawn as a spline.
    const int32_t count = node.GetNumofVertices();
    const bool spline = node.GetSpline();
    const std::vector<kmt::Vector3D> &world = node.GetWorldRing();
    // The loop below writes exactly one position per counted vertex, whichever branch supplies it,
    // so count and data cannot drift apart.
    w.I32(count);
    for (int32_t i = 0; i < count; ++i) {
        // In a spline's ring the control points lie a fixed number of points apart, so vertex i is
        // found at that multiple of i; in a plain line vertex 2 is simply entry 2. Only the
        // control points are stored, and the curve between them is left out.
        const size_t k =
            static_cast<size_t>(spline ? RecordFormat::kSplinePointsPerControlPoint * i : i);
        if (k < world.size())
            w.Vec3(world[k]);
        else if (k < static_cast<size_t>(count))
            w.Vec3(node.GetStoredWorld(k));
        else
            w.Vec3(kmt::Vector3D());
    }
    // Stands after the vertices, where the reader looks for it, and tells it that the stored
    // positions are a spline's control points.
    w.Flag(spline);
    return 0;
}

long WriteRecord(WriteVisitor &visitor, C3DPolygon &node) {
    return WriteBaseThenHeight<CPolyline>(visitor, node);
}

// Puts out the parts in the reader's order. The number of sides is not written, so it must equal
// the vertex count in the polyline part.
long WriteRecord(WriteVisitor &visitor, CBuilding &node) {
    ScopedLock lock(node);
    WriteRecord(visitor, static_cast<C3DPolygon &>(node));
    RecordWriter w(visitor.Stream());
    w.U8(static_cast<uint8_t>(node.GetBuildingStyle()));
    visitor.WritePath(node.GetRoofTexture());
    WriteFields<CBuilding>(visitor, node, kRoofFields);
    // One side per vertex; the reader takes the count from the polyline part.
    const int32_t sides = node.GetNumofVertices();
    // Stands in for sides that have no face yet. With 5 vertices and 3 faces, sides 3 and 4 are
    // written from this default face, and the record still has the five sides the reader will look
    // for.
    const CBuilding::CBuildingFace unset;
    for (int32_t i = 0; i < sides; ++i) {
        const CBuilding::CBuildingFace &face =
            static_cast<size_t>(i) < node.GetSideFaces().size() ? node.GetSideFaces()[i] : unset;
        // The order here is fill, colour, texture, tiling and the two scales; the reader depends
        // on it for each side.
        w.U8(static_cast<uint8_t>(face.m_fillType));
        w.U32(face.m_color);
        visitor.WritePath(face.m_textureFile);
        w.U8(static_cast<uint8_t>(face.m_tilingMethod));
        w.F64(face.m_scaleX);
        w.F64(face.m_scaleY);
    }
    double offsetX = 0.0;
    double offsetY = 0.0;
    node.GetTerrainTextureOffset(offsetX, offsetY);
    w.F64(offsetX);
    w.F64(offsetY);
    return 0;
}

// Asks the same version question as the reader, here of the version being written, so a save in an
// older layout leaves the polyline part out.
long WriteRecord(WriteVisitor &visitor, CTerrainModifier &node) {
    ScopedLock lock(node);
    if (RecordFormat::ModifierHasPolylineParts(visitor.Version()))
        WriteRecord(visitor, static_cast<CPolyline &>(node));
    else
        visitor.apply(static_cast<CRenderable &>(node));
    WriteFields<CTerrainModifier>(visitor, node, kModifierFields);
    return 0;
}

long WriteRecord(WriteVisitor &visitor, CRectangle &node) {
    return WriteBaseThenFields<CRenderablePrimitive, CRectangle>(visitor, node, kRectangleFields);
}

long WriteRecord(WriteVisitor &visitor, CBox &node) {
    return WriteBaseThenHeight<CRectangle>(visitor, node);
}

long WriteRecord(WriteVisitor &visitor, CPyramid &node) {
    return WriteBaseThenHeight<CRectangle>(visitor, node);
}

// The circle flag is written outside the field table, last in this part, where the reader takes it
// by hand.
long WriteRecord(WriteVisitor &visitor, CRegularPolygon &node) {
    ScopedLock lock(node);
    WriteRecord(visitor, static_cast<CRenderablePrimitive &>(node));
    WriteFields<CRegularPolygon>(visitor, node, kRegularPolygonFields);
    RecordWriter(visitor.Stream()).Flag(node.GetIsCircle());
    return 0;
}

long WriteRecord(WriteVisitor &visitor, CCylinder &node) {
    return WriteBaseThenHeight<CRegularPolygon>(visitor, node);
}

long WriteRecord(WriteVisitor &visitor, CCone &node) {
    return WriteBaseThenHeight<CRegularPolygon>(visitor, node);
}

long WriteRecord(WriteVisitor &visitor, CEllipse &node) {
    return WriteBaseThenFields<CRegularPolygon, CEllipse>(visitor, node, kEllipseFields);
}

long WriteRecord(WriteVisitor &visitor, CArc &node) {
    return WriteBaseThenFields<CEllipse, CArc>(visitor, node, kArcFields);
}

long WriteRecord(WriteVisitor &visitor, CPipeLine &node) {
    return WriteBaseThenFields<CRegularPolygon, CPipeLine>(visitor, node, kPipeLineFields);
}

long WriteRecord(WriteVisitor &visitor, CArrow &node) {
    return WriteBaseThenFields<CRenderablePrimitive, CArrow>(visitor, node, kArrowFields);
}

long WriteRecord(WriteVisitor &visitor, C3DArrow &node) {
    return WriteBaseThenHeight<CArrow>(visitor, node);
}

long WriteRecord(WriteVisitor &visitor, CSphere &node) {
    return WriteBaseThenFields<CRenderablePrimitive, CSphere>(visitor, node, kSphereFields);
}

long WriteRecord(WriteVisitor &visitor, CEllipsoid &node) {
    return WriteBaseThenFields<CSphere, CEllipsoid>(visitor, node, kEllipsoidFields);
}

// Follows the reader's layout: each list goes out as its count and then its items, the style last.
long WriteRecord(WriteVisitor &visitor, CDrawArray &node) {
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    RecordWriter w(visitor.Stream());
    const std::vector<kmt::Vector3D> &vertices = node.GetVertexArray();
    w.I32(static_cast<int32_t>(vertices.size()));
    for (const kmt::Vector3D &v : vertices)
        w.Vec3(v);
    const std::vector<unsigned int> &indices = node.GetIndexArray();
    w.I32(static_cast<int32_t>(indices.size()));
    for (unsigned int index : indices)
        w.U32(static_cast<uint32_t>(index));
    const std::vector<float> &third = node.GetThirdArray();
    // Whole triples only, rounded down so that the count matches the data: 7 floats give 2
    // triples, and 6 values are written.
    const size_t triples = third.size() / 3;
    w.I32(static_cast<int32_t>(triples));
    // The floats are widened to doubles, which hold each float value exactly, so narrowing them
    // again on reading gives back the same numbers.
    for (size_t i = 0; i < triples * 3; ++i)
        w.F64(static_cast<double>(third[i]));
    WriteFields<CDrawArray>(visitor, node, kDrawArrayFields);
    return 0;
}

// A regular polygon is stored under one code, a circle under the next.
constexpr uint8_t kRegularPolygonCode = 4;
// Both codes share one reader and one writer. What makes the node a circle on reading is the flag
// inside the record, not this code.
constexpr uint8_t kCircleCode = 5;

// The lines and rings a record is read into are made by the constructors
// their factories use, with placeholder values the record replaces (no
// vertices, colours and alphas 0, absolute heights, no name): a default
// constructed line lacks what the factory's construction gives it, its wide
// border among them, and would come back drawn thin.
CInfoTreeItem *CreateLine() {
    return new CPolyline(std::vector<kmt::Vector3D>(), 0ul, HeightAbsolute, nullptr);
}

CInfoTreeItem *Create2DPolygon() {
    return new C2DPolygon(std::vector<kmt::Vector3D>(), 0ul, 0.0, 0ul, HeightAbsolute, nullptr);
}

// The height of 1.0 is replaced when the record's height field is read, and the vertices arrive
// through the polyline's part.
CInfoTreeItem *Create3DPolygon() {
    return new C3DPolygon(1.0, 0ul, 0.0, 0ul, HeightAbsolute, nullptr);
}

CInfoTreeItem *CreateBuilding() {
    return new CBuilding(20.0, HeightAbsolute, nullptr);
}

// Water is read with the polyline's reader, so whatever else the water class holds stays as this
// constructor sets it.
CInfoTreeItem *CreateWater() {
    return new CPolygonWater(std::vector<kmt::Vector3D>(), HeightAbsolute, nullptr);
}

CInfoTreeItem *CreateHole() {
    return new CTerrainHole(std::vector<kmt::Vector3D>(), nullptr);
}

// Takes the scene window that is current at the moment of creation, so one should be current when
// a record is loaded. The behaviour, flatness and feather given here give way to the record's own
// fields.
CInfoTreeItem *CreateModifier() {
    return new CTerrainModifier(SceneWindows::Current(), ElevationSet, 1, 0.0, nullptr);
}

// The described fields of each record, by the record's class (the
// primitive's lines and texture placement first).
template <class... Parts> std::vector<RecordFieldInfo> PrimitiveDescribed(const Parts &...parts) {
    // Lists only what the tables hold. Parts read by hand, such as vertex lists, texture names,
    // circle flags and building sides, do not appear in a description.
    return Described(kLineFields, kTextureFields, parts...);
}
// The pointer only selects the overload; KindOf passes null, so no Description may use it.
std::vector<RecordFieldInfo> Description(CPolyline *) {
    return PrimitiveDescribed();
}
std::vector<RecordFieldInfo> Description(C3DPolygon *) {
    return PrimitiveDescribed(kHeightFields<C3DPolygon>);
}
// Uses the raised polygon's height table, not one made for CBuilding, because that is the one the
// building's record is read and written with.
std::vector<RecordFieldInfo> Description(CBuilding *) {
    return PrimitiveDescribed(kHeightFields<C3DPolygon>, kRoofFields);
}
// Gives the same list whatever the file version, including the line and texture fields that a
// modifier has only where its record carries the polyline part.
std::vector<RecordFieldInfo> Description(CTerrainModifier *) {
    return PrimitiveDescribed(kModifierFields);
}
std::vector<RecordFieldInfo> Description(CRectangle *) {
    return PrimitiveDescribed(kRectangleFields);
}
std::vector<RecordFieldInfo> Description(CBox *) {
    return PrimitiveDescribed(kRectangleFields, kHeightFields<CBox>);
}
std::vector<RecordFieldInfo> Description(CPyramid *) {
    return PrimitiveDescribed(kRectangleFields, kHeightFields<CPyramid>);
}
// Also describes circles, which are stored in the same record.
std::vector<RecordFieldInfo> Description(CRegularPolygon *) {
    return PrimitiveDescribed(kRegularPolygonFields);
}
std::vector<RecordFieldInfo> Description(CCylinder *) {
    return PrimitiveDescribed(kRegularPolygonFields, kHeightFields<CCylinder>);
}
std::vector<RecordFieldInfo> Description(CCone *) {
    return PrimitiveDescribed(kRegularPolygonFields, kHeightFields<CCone>);
}
std::vector<RecordFieldInfo> Description(CEllipse *) {
    return PrimitiveDescribed(kRegularPolygonFields, kEllipseFields);
}
std::vector<RecordFieldInfo> Description(CArc *) {
    return PrimitiveDescribed(kRegularPolygonFields, kEllipseFields, kArcFields);
}
std::vector<RecordFieldInfo> Description(CPipeLine *) {
    return PrimitiveDescribed(kRegularPolygonFields, kPipeLineFields);
}
std::vector<RecordFieldInfo> Description(CArrow *) {
    return PrimitiveDescribed(kArrowFields);
}
std::vector<RecordFieldInfo> Description(C3DArrow *) {
    return PrimitiveDescribed(kArrowFields, kHeightFields<C3DArrow>);
}
std::vector<RecordFieldInfo> Description(CSphere *) {
    return PrimitiveDescribed(kSphereFields);
}
std::vector<RecordFieldInfo> Description(CEllipsoid *) {
    return PrimitiveDescribed(kSphereFields, kEllipsoidFields);
}
// Leaves out the primitive's tables, in line with its reader and writer, which begin at the plain
// renderable part.
std::vector<RecordFieldInfo> Description(CDrawArray *) {
    return Described(kDrawArrayFields);
}

// A class without a record part of its own is stored as its nearest base
// that has one.
template <class Record> ObjectKind KindOf(uint8_t typeCode, ObjectKind::Create create) {
    // Record selects the matching overloads of the reader, writer and description. A pointer or
    // reference to a derived class also converts to its base, so a class given here without its
    // own Description would quietly get its base's. The overloads have to be declared above this
    // template to be found.
    return MakeObjectKind<Record, ReadRecord, WriteRecord>(
        typeCode, create, [] { return Description(static_cast<Record *>(nullptr)); });
}

} // namespace

// Each row ties a stored type code to a record format and a creator. The creator must make an
// object that is a Record or derives from it, as Create2DPolygon does for the polyline format,
// since the reader works on it as a Record. A new shape with its own part needs a reader, a
// writer, a Description and a row here.
void RegisterPrimitiveKinds() {
    const ObjectKind kinds[] = {
        KindOf<CPolyline>(CPolyline::kType, CreateLine),
        KindOf<CPolyline>(C2DPolygon::kType, Create2DPolygon),
        KindOf<CRectangle>(CRectangle::kType, CreateDefault<CRectangle>),
        KindOf<CRegularPolygon>(kRegularPolygonCode, CreateDefault<CRegularPolygon>),
        KindOf<CRegularPolygon>(kCircleCode, CreateDefault<CRegularPolygon>),
        KindOf<C3DPolygon>(C3DPolygon::kType, Create3DPolygon),
        KindOf<CBuilding>(CBuilding::kType, CreateBuilding),
        KindOf<CBox>(CBox::kType, CreateDefault<CBox>),
        KindOf<CPyramid>(CPyramid::kType, CreateDefault<CPyramid>),
        KindOf<CCylinder>(CCylinder::kType, CreateDefault<CCylinder>),
        KindOf<CCone>(CCone::kType, CreateDefault<CCone>),
        KindOf<CEllipse>(CEllipse::kType, CreateDefault<CEllipse>),
        KindOf<CArc>(CArc::kType, CreateDefault<CArc>),
        KindOf<CArrow>(CArrow::kType, CreateDefault<CArrow>),
        KindOf<C3DArrow>(C3DArrow::kType, CreateDefault<C3DArrow>),
        KindOf<CSphere>(CSphere::kType, CreateDefault<CSphere>),
        KindOf<CPolyline>(CPolygonWater::kType, CreateWater),
        KindOf<CDrawArray>(CDrawArray::kType, CreateDefault<CDrawArray>),
        KindOf<CTerrainModifier>(CTerrainModifier::kType, CreateModifier),
        KindOf<CPolyline>(CTerrainHole::kType, CreateHole),
        KindOf<CPipeLine>(CPipeLine::kType, CreateDefault<CPipeLine>),
        KindOf<CEllipsoid>(CEllipsoid::kType, CreateDefault<CEllipsoid>),
    };
    for (const ObjectKind &kind : kinds)
        ObjectKinds::Register(kind);
    // Belongs to the same start-up step, so a caller of this function need not register the filter
    // outlines separately.
    RegisterPrimitiveFilterShapes();
}
