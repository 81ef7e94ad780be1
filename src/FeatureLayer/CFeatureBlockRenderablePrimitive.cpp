/*
 * Turns point features into shapes such as cylinders, boxes, arrows and spheres, and draws them.
 * OnCreate sends flat shapes of a clamped layer to the draped build and the rest to
 * BuildBlockData, which groups features by look and takes each along one of three ways: scaled
 * from a unit solid, built as an object and baked into the block's arrays, or kept as an object
 * because it is textured. Draw shows the baked shapes by group or feature by feature, then the
 * kept ones. Batches and records find their look through their group, an index into m_drawRecords.
 */
#include "FeatureLayer/CFeatureBlockRenderablePrimitive.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/FeatureSelectionColor.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/DrapedRecords.h"
#include "FeatureLayer/FeatureBlockKinds.h"
#include "FeatureLayer/RenderablePrimitiveStyleValues.h"
#include "core/BoundingSphere.h"
#include "core/CCoordSystem.h"
#include "core/CullingView.h"
#include "core/FrameValues.h"
#include "picking/PickKernels.h"
#include "primitives/C3DArrow.h"
#include "primitives/CArc.h"
#include "primitives/CArrow.h"
#include "primitives/CBox.h"
#include "primitives/CCone.h"
#include "primitives/CCylinder.h"
#include "primitives/CEllipse.h"
#include "primitives/CPyramid.h"
#include "primitives/CRectangle.h"
#include "primitives/CRegularPolygon.h"
#include "primitives/CSphere.h"

using kmt::Vector3D;

namespace {

// Fade below which a feature is not drawn.
constexpr float kMinimumFade = 0.01f;
// Kept shapes re-check their visibility every this many frames.
constexpr uint32_t kVisibilityRefreshFrames = 4;
// The IDrawable pass byte of a block drawn for focus only.
constexpr uint8_t kFocusOnlyPass = 1;

CFeatureBlock *MakeBlock(CFeatureLayer *layer, int64_t blockId, int32_t featureType) {
    return new CFeatureBlockRenderablePrimitive(layer, blockId, uint8_t(featureType));
}

// The GL bytes of a colour word 0xAABBGGRR, the alpha scaled by `fade`.
void SetColour(uint32_t colour, float fade = 1.0f) {
    // The alpha is the top byte and red the lowest: 0x80FF0000 is blue at alpha 128, and a fade of
    // 0.5 makes that 64. The clamp below keeps a fade outside 0 to 1 from wrapping round in the
    // byte.
    const float alpha = float(colour >> 24) * fade;
    glColor4ub(GLubyte(colour), GLubyte(colour >> 8), GLubyte(colour >> 16),
               GLubyte(std::clamp(alpha, 0.0f, 255.0f)));
}

// Line stipple of a group around a line draw.
class LineLook {
public:
    // The pattern 0xFFFF has every bit set and would draw a solid line anyway, so stippling stays
    // off for it.
    explicit LineLook(const GeometryLodInfo &key) : m_stippled(key.lineStyle != 0xFFFF) {
        if (m_stippled) {
            glEnable(GL_LINE_STIPPLE);
            glLineStipple(1, GLushort(key.lineStyle & 0xFFFF));
        }
        // OpenGL refuses a width of zero, so a look without a width keeps the current one. The
        // destructor doesn't put a changed width back; the attribute stack in Draw does.
        if (key.lineWidth > 0.0f)
            glLineWidth(key.lineWidth);
    }
    ~LineLook() {
        if (m_stippled)
            glDisable(GL_LINE_STIPPLE);
    }
    // A copy would switch the stipple off when it dies, while the first one is still drawing.
    LineLook(const LineLook &) = delete;
    LineLook &operator=(const LineLook &) = delete;

private:
    bool m_stippled;
};

// The angles of a style in degrees as a shape takes them: radians, the
// pitch within a quarter turn; a value that is no number leaves it and the
// angles after it at 0.
RenderablePrimitiveStyle::Orientation ShapeAngles(const RenderablePrimitiveStyle::Orientation &degrees) {
    constexpr double kRadians = RenderablePrimitiveStyle::kRadiansPerDegree;
    constexpr double kQuarterTurn = 3.14159265358979323846 / 2.0;
    // Degrees of yaw 90, pitch 120 and no number for roll come out as 1.5708, 1.5708 (held at a
    // quarter turn) and 0.
    RenderablePrimitiveStyle::Orientation turn{0.0, 0.0, 0.0};
    if (std::isnan(degrees.yaw))
        return turn;
    turn.yaw = degrees.yaw * kRadians;
    if (std::isnan(degrees.pitch))
        return turn;
    turn.pitch = std::clamp(degrees.pitch * kRadians, -kQuarterTurn, kQuarterTurn);
    if (!std::isnan(degrees.roll))
        turn.roll = degrees.roll * kRadians;
    return turn;
}

} // namespace

// Cylinders and cones scale with their radius across and their height up.
// One built by its own class at radius 1 and height 1 gives, once per
// segment count, the corners and outline that every feature of a block is
// baked from: a block of thousands needs no object per feature.
struct CFeatureBlockRenderablePrimitive::UnitSolid {
    // Local x, y, z of each triangle corner.
    std::vector<float> corners;
    // Outline pairs into the corners.
    std::vector<uint32_t> lines;
};

// Lives for the length of one BuildBlockData call and makes a solid when a segment count is first
// asked for. All groups of the block draw on the same set.
class CFeatureBlockRenderablePrimitive::UnitSolids {
public:
    explicit UnitSolids(uint8_t featureType) : m_featureType(featureType) {}

    static bool Serves(uint8_t featureType) {
        return featureType == CFeatureStyle::Cylinder || featureType == CFeatureStyle::Cone;
    }

    const UnitSolid &For(int32_t segments) {
        auto found = m_made.find(segments);
        if (found != m_made.end())
            return found->second;
        // The entry exists before the shape is built. If the shape yields no vertices, the entry
        // stays empty, and features with this segment count bake nothing.
        UnitSolid &unit = m_made[segments];
        // Anchored anywhere on the globe: a solid's local corners do not
        // depend on where it stands.
        const Vector3D anchor(CCoordSystem::kEarthRadius, 0.0, 0.0);
        std::unique_ptr<CRenderablePrimitive> shape;
        if (m_featureType == CFeatureStyle::Cylinder)
            shape = std::make_unique<CCylinder>(anchor, 1.0, 1.0, segments, 0xFFFFFFFFul, 1.0,
                                                0xFFFFFFFFul, HeightAbsolute, L"");
        else
            shape = std::make_unique<CCone>(anchor, 1.0, 1.0, segments, 0xFFFFFFFFul, 1.0,
                                            0xFFFFFFFFul, HeightAbsolute, L"");
        shape->UpdateRenderData();
        {
            // The built arrays belong to the shape, which is gone at the end of this call, so they
            // are copied out under its lock.
            ScopedLock lock(*shape);
            const CVertexBuffer &built = shape->GetBuiltVertices();
            if (built.GetPointer())
                unit.corners.assign(built.GetPointer(), built.GetPointer() + built.GetCount());
            const uint32_t count = uint32_t(unit.corners.size() / 3);
            const CVertexBuffer &outline = shape->GetBuiltLineIndices();
            const uint32_t *indices = outline.GetUnsignedPointer();
            // An odd last index is dropped (7 become 6). An index beyond the corners is replaced
            // by 0 rather than left out, because leaving one out would shift every later pair.
            for (int32_t i = 0; indices && i < (outline.GetUnsignedCount() & ~1); ++i)
                unit.lines.push_back(indices[i] < count ? indices[i] : 0u);
        }
        shape->Release();
        return unit;
    }

private:
    uint8_t m_featureType;
    // References into a std::map survive later insertions, so a solid handed out by For stays
    // valid while others are added.
    std::map<int32_t, UnitSolid> m_made;
};

CFeatureBlockRenderablePrimitive::CFeatureBlockRenderablePrimitive(CFeatureLayer *layer,
                                                                   int64_t blockId,
                                                                   uint8_t featureType)
    : CFeatureBlockRenderable(layer, blockId), m_featureType(featureType),
      m_flat(IsFlatType(featureType)), m_doubleSided(m_flat) {}

CFeatureBlockRenderablePrimitive::~CFeatureBlockRenderablePrimitive() = default;

void CFeatureBlockRenderablePrimitive::RegisterKinds() {
    // This counts on the style's type values running without a gap from RegularPolygon to Sphere.
    for (int32_t type = CFeatureStyle::RegularPolygon; type <= CFeatureStyle::Sphere; ++type)
        FeatureBlockKinds::Register(type, &MakeBlock);
}

// The answer decides whether a clamped layer drapes the shape and whether its faces are drawn from
// both sides. A type not listed counts as solid.
bool CFeatureBlockRenderablePrimitive::IsFlatType(int32_t featureType) {
    switch (featureType) {
    case CFeatureStyle::RegularPolygon:
    case CFeatureStyle::Ellipse:
    case CFeatureStyle::Arc:
    case CFeatureStyle::Rectangle:
    case CFeatureStyle::Arrow2D:
        return true;
    default:
        return false;
    }
}

HeightStyleCode CFeatureBlockRenderablePrimitive::ConvertHeightStyle(int32_t altitudeMode) {
    switch (altitudeMode) {
    case AltitudeRelativeToGround:
        return HeightRelativeToGround;
    case AltitudeClampToGround:
        return HeightClampToGround;
    default:
        return HeightAbsolute;
    }
}

bool CFeatureBlockRenderablePrimitive::OnCreate(FeatureGeometryMap &features) {
    // BuildBlockData takes this lock again, so it has to be one that the same thread can take
    // twice.
    ScopedLock lock(*this);
    if (!m_layer)
        return false;
    // GetGeometryPosEP repeats this test to know which build filled the block; the two have to
    // change together.
    if (m_layer->GetAltitudeMode() == AltitudeClampToGround && m_flat)
        return BuildBlockDataOverlay(features);
    return BuildBlockData(features);
}

// Collects the features under equal looks and grows the block's sphere over their first points.
// Everything put into the key splits groups, so a value that doesn't matter for the coming draw is
// set to a constant.
void CFeatureBlockRenderablePrimitive::GroupFeatures(CFeatureStyle &style,
                                                     FeatureGeometryMap &features, bool draped,
                                                     GroupedFeatures &grouped) {
    using namespace RenderablePrimitiveStyle;
    // Null for a style of another class; each value below then falls back to its default.
    const auto *look = dynamic_cast<const CFeatureStyleRenPrim *>(&style);
    for (auto &[id, feature] : features) {
        // Features without points are dropped here, which lets BuildBlockData read points.front()
        // without asking.
        if (!feature || feature->points.empty())
            continue;
        StyleAttributeMap &attributes = feature->attributes;
        // Draped shapes lie on the ground, so the style's altitude is left out for them.
        const double lift = draped ? 0.0 : Number(style.m_pAltitude, attributes, 0.0);
        grouped.sphere.ExpandBy(FirstPointWorld(*feature, lift));
        GeometryLodInfo key =
            GeometryLodInfo::ForWindow(Number(style.m_pLODMin, attributes, 0.0),
                                       Number(style.m_pLODMax, attributes, kDefaultMaxDistance));
        // Zero tells LineLook to leave the line width as it is.
        key.lineWidth = 0.0f;
        key.lineColor = Colour(look ? look->m_pLineColor : nullptr, attributes, kDefaultLineColor);
        key.fillColor = Colour(look ? look->m_pFillColor : nullptr, attributes, kDefaultFillColor);
        key.lineStyle = look ? uint32_t(look->m_nLineStyle) : 0xFFFFu;
        std::wstring texture = ResolvedTexture(Text(look ? look->m_pTextureFile : nullptr, attributes));
        if (m_layer)
            m_layer->AddResourceFile(texture);
        // Nothing of a texture would show through a fully transparent fill. Without it the feature
        // is baked like an untextured one instead of being kept as an object.
        if ((key.fillColor >> 24) == 0)
            texture.clear();
        // The key records just whether there is a texture, not which one. Features with different
        // pictures may share a group because each kept shape is given its own file in
        // ApplyTexture.
        key.textured = texture.empty() ? 0 : 1;
        // The back colour matters to draped shapes alone; zero elsewhere keeps it from splitting
        // groups.
        key.backColor = draped && style.m_eAltitudeMode == AltitudeClampToGround
                            ? Colour(look ? look->m_pBackColor : nullptr, attributes, 0)
                            : 0;
        grouped.groups[key].push_back(feature);
    }
}

// Makes the object for one feature from its own attribute values; the caller owns it, and a type
// without a case gives null. The fill's alpha is passed apart from its colour, while the line's
// alpha and the orientation are set afterwards by BuildBlockData.
CRenderablePrimitive *CFeatureBlockRenderablePrimitive::MakeShape(
    CFeatureStyle &style, CFeatureGeometry &feature, const Vector3D &centre, uint32_t lineColor,
    double fillAlpha, uint32_t fillColor, HeightStyleCode heightStyle) const {
    using namespace RenderablePrimitiveStyle;
    const ShapeValues v = ReadShapeValues(style, feature.attributes);
    const unsigned long line = lineColor;
    const unsigned long fill = fillColor;
    switch (m_featureType) {
    case CFeatureStyle::RegularPolygon:
        return new CRegularPolygon(centre, v.radius, v.segments, line, fillAlpha, fill, heightStyle, L"");
    case CFeatureStyle::Ellipse:
        return new CEllipse(centre, v.radius, v.radius2, v.segments, line, fillAlpha, fill,
                            heightStyle, L"");
    case CFeatureStyle::Arc:
        return new CArc(centre, v.radius, v.radius2, v.startAngle, v.endAngle, v.segments, line,
                        fillAlpha, fill, heightStyle, L"");
    case CFeatureStyle::Cylinder:
        return new CCylinder(centre, v.radius, v.height, v.segments, line, fillAlpha, fill,
                             heightStyle, L"");
    case CFeatureStyle::Cone:
        return new CCone(centre, v.radius, v.height, v.segments, line, fillAlpha, fill, heightStyle,
                         L"");
    case CFeatureStyle::Rectangle:
        return new CRectangle(centre, v.width, v.depth, line, fillAlpha, fill, heightStyle, L"");
    case CFeatureStyle::Box:
        return new CBox(centre, v.width, v.depth, v.height, 0.0, line, fillAlpha, fill,
                        heightStyle, L"");
    case CFeatureStyle::Pyramid:
        return new CPyramid(centre, v.width, v.depth, v.height, 0.0, line, fillAlpha, fill,
                            heightStyle, L"");
    case CFeatureStyle::Arrow2D:
        return new CArrow(centre, v.length, v.arrowStyle, line, fillAlpha, fill, heightStyle, L"");
    case CFeatureStyle::Arrow3D:
        return new C3DArrow(centre, v.length, v.arrowStyle, v.height, line, fillAlpha, fill,
                            heightStyle, L"");
    case CFeatureStyle::Sphere:
        return new CSphere(centre, v.radius, SphereStyle(v.sphereStyle), v.density, line,
                           fillAlpha, fill, heightStyle, L"");
    default:
        return nullptr;
    }
}

// Fails only without a layer or a style. A block with no usable features still succeeds, with
// empty arrays.
bool CFeatureBlockRenderablePrimitive::BuildBlockData(FeatureGeometryMap &features) {
    using namespace RenderablePrimitiveStyle;
    ScopedLock lock(*this);
    CFeatureStyle *style = m_layer ? m_layer->GetLayerStyle() : nullptr;
    if (!style)
        return false;
    // Solid shapes are never draped: a block of them in a clamped layer
    // stands at absolute heights. The style stays as it is, so every block
    // of the layer decides alike and the layer keeps draping its other kinds.
    int32_t mode = style->m_eAltitudeMode;
    if (!m_flat && mode == AltitudeClampToGround)
        mode = AltitudeAbsolute;
    // Stored for later calls: Draw returns early for a clamped block and OnAltitudeUpdate has
    // nothing to place in one, so a solid block must carry the changed mode, not the style's.
    m_altitudeMode = uint8_t(mode);
    const HeightStyleCode heightStyle = ConvertHeightStyle(mode);
    const auto *look = dynamic_cast<const CFeatureStyleRenPrim *>(style);

    GroupedFeatures grouped;
    GroupFeatures(*style, features, false, grouped);
    // Without any point the sphere is empty; the centre then falls back to the origin and the
    // radius to zero.
    m_center = grouped.sphere.IsEmpty() ? Vector3D() : grouped.sphere.center;
    m_radius = std::max(double(grouped.sphere.radius), 0.0);
    if (!grouped.sphere.IsEmpty())
        m_geoBound.center.x = m_center.Length() - CCoordSystem::kEarthRadius;
    // The matrix needs the centre and the bound set above, and the inverse needs the matrix.
    // Everything baked below goes through ToLocal, so both calls must come before the loop.
    ComputeBlockMatrix();
    UpdateLocalFrame();

    std::vector<float> vertices;
    std::vector<uint32_t> lines;
    m_featureBatches.clear();
    m_drawRecords.clear();
    m_featureRecords.clear();
    float largest = 0.0f;
    size_t featureCount = 0;
    for (const auto &[key, members] : grouped.groups)
        featureCount += members.size();
    if (m_featureType == CFeatureStyle::Sphere) {
        const auto *sphere = dynamic_cast<const CFeatureStyleSphere *>(style);
        // Open half spheres are seen from inside too.
        if (sphere && (sphere->m_eSphereStyle == SphereUpperHalf || sphere->m_eSphereStyle == SphereLowerHalf))
            m_doubleSided = true;
    }
    UnitSolids unitSolids(m_featureType);
    // Arrow style 0 has no face to fill. The alpha is cleared in the stored look (0xFF00FF00
    // becomes 0x0000FF00), which sends the group to the second pass with its outline alone; the
    // features stay grouped by the look as first read.
    const bool flatArrowOutlineOnly =
        m_featureType == CFeatureStyle::Arrow2D && ArrowStyleOf(*style) == 0;
    for (const auto &[key, members] : grouped.groups) {
        const int32_t group = int32_t(m_drawRecords.size());
        m_drawRecords.push_back(key);
        if (flatArrowOutlineOnly)
            m_drawRecords.back().fillColor &= 0x00FFFFFFu;
        FeatureDrawBatch batch;
        batch.group = group;
        // Features of a group are appended one after another, so one start and one count describe
        // them all in a single draw call.
        batch.firstVertex = int32_t(vertices.size() / 3);
        batch.firstLineIndex = int32_t(lines.size());
        for (CFeatureGeometry *feature : members) {
            StyleAttributeMap &attributes = feature->attributes;
            const double altitudeValue = Number(style->m_pAltitude, attributes, 0.0);
            const Orientation turn = ReadOrientation(*style, attributes);
            FeatureDrawRecord record;
            record.featureId = feature->featureId;
            record.group = group;
            record.firstVertex = int32_t(vertices.size() / 3);
            record.firstLineIndex = int32_t(lines.size());
            record.longitude = feature->points.front().x * kRadiansPerDegree;
            record.latitude = feature->points.front().y * kRadiansPerDegree;
            // Both heights start equal, as if the ground were at zero, so the first
            // OnAltitudeUpdate moves the feature by exactly the ground height found there.
            record.placedHeight = record.givenHeight = feature->points.front().z + altitudeValue;
            record.worldCenter = FirstPointWorld(*feature, altitudeValue);
            // The unit solid carries corners and lines but no texture, so a textured cylinder or
            // cone is still made as an object.
            const bool fromUnit = !key.textured && UnitSolids::Serves(m_featureType);
            CRenderablePrimitive *shape =
                fromUnit ? nullptr
                         : MakeShape(*style, *feature, record.worldCenter, key.lineColor,
                                     double(key.fillColor >> 24) / 255.0, key.fillColor,
                                     heightStyle);
            // No record is written for a type that MakeShape doesn't know; nothing has been
            // appended for it either.
            if (!shape && !fromUnit)
                continue;
            if (shape)
                shape->SetFgAlpha(double(key.lineColor >> 24) / 255.0);
            if (fromUnit) {
                const ShapeValues v = ReadShapeValues(*style, attributes);
                // The centre goes in as the point the solid stands on and comes back as its
                // middle. This way needs radians, while the SetPosition calls below are given the
                // style's angles in degrees as they are.
                const Vector3D anchor = record.worldCenter;
                record.radius = BakeUnitSolid(unitSolids.For(v.segments), anchor, v.radius,
                                              v.height, ShapeAngles(turn), vertices, lines,
                                              record.worldCenter);
            } else if (key.textured) {
                shape->SetLineStyle(key.lineStyle);
                shape->SetPosition(0.0, 0.0, 0.0, turn.yaw, turn.pitch, turn.roll,
                                   PositionFlags::kKeepPosition);
                ApplyTexture(*shape, key, *look, attributes);
                // Solids get twice their own bounding radius and flat shapes just theirs, with a
                // floor of 1: a solid of radius 0.3 gives 0.6 and is raised to 1.
                const float factor = shape->GetAttribute() == CRenderablePrimitive::kFlat ? 1.0f : 2.0f;
                record.renderable = shape;
                record.radius = std::max(1.0f, shape->GetBSRadius() * factor);
                // From here on the block owns the shape and frees it in the base destructor; the
                // record keeps a plain pointer to it.
                m_renderables.push_back(shape);
            } else if (shape) {
                shape->SetPosition(0.0, 0.0, 0.0, turn.yaw, turn.pitch, turn.roll,
                                   PositionFlags::kKeepPosition);
                // The geometry has to be built after the angles are set and before BakeShape,
                // which copies the built arrays as it finds them.
                shape->UpdateRenderData();
                // The stored look is passed rather than the map's key, so that a fill alpha
                // cleared above counts here too.
                BakeShape(*shape, m_drawRecords[size_t(group)], vertices, lines);
                // The features of a block are mostly alike: room for all of
                // them like the first saves the arrays' repeated regrowth.
                if (m_featureRecords.empty() && vertices.capacity() < vertices.size() * featureCount) {
                    vertices.reserve(vertices.size() * featureCount);
                    lines.reserve(lines.size() * featureCount);
                }
                // Read before the shape is deleted: once baked, the record's centre and radius are
                // all that culling has to go by.
                record.worldCenter = shape->GetCenter();
                const float bound = shape->GetBSRadius();
                record.radius = bound >= 1.0f ? bound : 1.0f;
                shape->Release();
                delete shape;
            }
            // The same reservation for solids from the unit: if the first takes 300 floats and the
            // block has 1000 features, room is made for 300,000.
            if (fromUnit && m_featureRecords.empty() &&
                vertices.capacity() < vertices.size() * featureCount) {
                vertices.reserve(vertices.size() * featureCount);
                lines.reserve(lines.size() * featureCount);
            }
            // A kept shape has appended nothing, so both counts come out as 0. The draw loops for
            // baked shapes skip it by that.
            record.vertexCount = int32_t(vertices.size() / 3) - record.firstVertex;
            record.lineIndexCount = int32_t(lines.size()) - record.firstLineIndex;
            largest = std::max(largest, record.radius);
            m_featureRecords.push_back(record);
        }
        batch.vertexCount = int32_t(vertices.size() / 3) - batch.firstVertex;
        batch.lineIndexCount = int32_t(lines.size()) - batch.firstLineIndex;
        m_featureBatches.push_back(batch);
    }
    // The sphere covered only the points the features stand on; the largest shape's radius is
    // added so that shapes at its rim lie inside too.
    m_radius += largest;
    m_vertexBuffer.LoadData(vertices);
    m_indexBuffer.LoadData(lines);
    m_vertexBuffer.SetNeedUpload(true);
    m_indexBuffer.SetNeedUpload(true);
    return true;
}

// Places a copy of the unit solid by stretching its axes: with radius 5 and height 20, the unit
// corner (1, 0, 1) lands 5 along the solid's x axis and 20 along its z axis from the anchor.
// Returns the bounding radius and sets `middle`.
float CFeatureBlockRenderablePrimitive::BakeUnitSolid(const UnitSolid &unit, const Vector3D &anchor,
                                                      double radius, double height,
                                                      const RenderablePrimitiveStyle::Orientation &turn,
                                                      std::vector<float> &vertices,
                                                      std::vector<uint32_t> &lines,
                                                      Vector3D &middle) const {
    Vector3D x, y, z;
    CRenderablePrimitive::FrameAxesAt(anchor, true, turn.yaw, turn.pitch, turn.roll, x, y, z);
    // The unit's axes scaled to the feature and turned into the block's frame.
    const Vector3D origin = ToLocal(anchor);
    // The three axes are taken into the block's frame once, which leaves a few multiplications per
    // corner instead of a full conversion for each.
    const Vector3D across = ToLocalDirection(x * radius), along = ToLocalDirection(y * radius),
                   up = ToLocalDirection(z * height);
    const size_t corners = unit.corners.size() / 3;
    const uint32_t base = uint32_t(vertices.size() / 3);
    vertices.resize(vertices.size() + 3 * corners);
    // Fetched after the resize, since growing the vector may move its storage.
    float *out = vertices.data() + 3 * size_t(base);
    const float *in = unit.corners.data();
    for (size_t i = 0; i < corners; ++i, in += 3, out += 3) {
        const double u = in[0], v = in[1], w = in[2];
        out[0] = float(origin.x + across.x * u + along.x * v + up.x * w);
        out[1] = float(origin.y + across.y * u + along.y * v + up.y * w);
        out[2] = float(origin.z + across.z * u + along.z * v + up.z * w);
    }
    const size_t firstLine = lines.size();
    lines.resize(firstLine + unit.lines.size());
    // The unit's pairs count from its own first corner; with 36 vertices already in the block, the
    // pair 0, 1 becomes 36, 37.
    for (size_t i = 0; i < unit.lines.size(); ++i)
        lines[firstLine + i] = unit.lines[i] + base;
    // Bounded about its middle, as the shape bounds itself.
    middle = anchor + z * (height / 2.0);
    // A radius of 3 and a height of 4 give 5. Measured from the middle the farthest corner is
    // about 3.6 away, so the bound is roomy. It does not go below 1.
    return std::max(1.0f, std::sqrt(float(radius * radius + height * height)));
}

// Copies a built shape into the block's arrays, each vertex going from the shape's frame to the
// world and on into the block's frame. The shape can be deleted afterwards, as nothing here keeps
// a pointer to it.
void CFeatureBlockRenderablePrimitive::BakeShape(CRenderablePrimitive &shape,
                                                 const GeometryLodInfo &key,
                                                 std::vector<float> &vertices,
                                                 std::vector<uint32_t> &lines) const {
    ScopedLock lock(shape);
    const PickFrame frame(shape.GetLocalFrame(), shape.GetPosition());
    const auto append = [&](const float *local) {
        const Vector3D v = ToLocal(frame.ToWorld(local));
        vertices.insert(vertices.end(), {float(v.x), float(v.y), float(v.z)});
    };
    const CVertexBuffer &built = shape.GetBuiltVertices();
    const float *source = built.GetPointer();
    const int32_t count = built.GetCount() / 3;
    const uint32_t base = uint32_t(vertices.size() / 3);
    // A shape that built nothing leaves the arrays as they were, and its record ends up with zero
    // counts.
    if (!source || count <= 0)
        return;
    if (m_featureType != CFeatureStyle::Sphere) {
        // Written in place: a three-float insert is a library copy each time.
        vertices.resize(vertices.size() + 3 * size_t(count));
        float *out = vertices.data() + 3 * size_t(base);
        for (int32_t i = 0; i < count; ++i, out += 3) {
            const Vector3D v = ToLocal(frame.ToWorld(source + 3 * i));
            out[0] = float(v.x), out[1] = float(v.y), out[2] = float(v.z);
        }
        const CVertexBuffer &built = shape.GetBuiltLineIndices();
        const uint32_t *indices = built.GetUnsignedPointer();
        // Lines come in pairs, so an odd last index is dropped. For an unfilled arc a count of 40
        // then becomes 38.
        int32_t indexCount = built.GetUnsignedCount() & ~1;
        // An unfilled arc is open: its chord, the last segment, is left out.
        if (m_featureType == CFeatureStyle::Arc && (key.fillColor >> 24) == 0)
            indexCount = std::max(indexCount - 2, 0);
        // An index beyond the vertices is replaced by the shape's first one instead of being
        // skipped, which keeps the pairs after it aligned.
        for (int32_t i = 0; i < indexCount && indices; ++i)
            if (indices[i] < uint32_t(count))
                lines.push_back(indices[i] + base);
            else
                lines.push_back(base);
        return;
    }
    // The sphere's strip holds per ring (slices + 1) pairs of vertices; each
    // pair and the next make two triangles, outlined along the meridian and
    // the ring.
    const auto &sphere = static_cast<CSphere &>(shape);
    // A density of 8 gives 20 slices, so 21 pairs or 42 vertices per ring; 420 vertices are then
    // 10 rings. This has to match the layout in which the sphere builds its strip.
    const int32_t slices = 2 * sphere.GetSegmentDensity() + 4;
    const int32_t rings = count / (2 * (slices + 1));
    for (int32_t ring = 0; ring < rings; ++ring) {
        for (int32_t j = 0; j < slices; ++j) {
            // a and b are pair j, c and d are pair j + 1. The extra pair at the end of each ring
            // is why j + 1 stays inside it for the last slice.
            const float *a = source + 3 * (ring * 2 * (slices + 1) + 2 * j);
            const float *b = a + 3, *c = a + 6, *d = a + 9;
            const uint32_t first = uint32_t(vertices.size() / 3);
            append(a);
            append(b);
            append(c);
            // The second triangle starts c, b rather than b, c: a strip flips every other
            // triangle, and this order keeps both facing the same way.
            append(c);
            append(b);
            append(d);
            // The six corners were written as a, b, c, c, b, d, so offsets 0-1 are the side a-b
            // and 4-5 the side b-d. The sides shared with neighbouring quads are drawn by those.
            lines.insert(lines.end(), {first, first + 1, first + 4, first + 5});
        }
    }
}

// The distance window is copied onto the shape because DrawKeptShapes reads it from there, not
// from the look. File, scale and rotation come from the feature's own attributes and may differ
// within a group.
void CFeatureBlockRenderablePrimitive::ApplyTexture(CRenderablePrimitive &shape,
                                                    const GeometryLodInfo &key,
                                                    const CFeatureStyleRenPrim &look,
                                                    StyleAttributeMap &attributes) {
    const RenderablePrimitiveStyle::TextureValues texture =
        RenderablePrimitiveStyle::ReadTexture(look, attributes);
    shape.SetMinVisibilityDistance(key.minDistance);
    shape.SetMaxVisibilityDistance(key.maxDistance);
    shape.SetTextureTilingMethod(TilingMethodCode(look.m_bMetersPerTile));
    shape.SetTextureFileName(texture.file);
    shape.SetTextureScaleX(texture.scaleX);
    shape.SetTextureScaleY(texture.scaleY);
    shape.SetTextureRotateAngle(texture.rotateAngle);
}

kmt::Vector3D CFeatureBlockRenderablePrimitive::GetGeometryPosEP(unsigned featureId) {
    ScopedLock lock(*this);
    if (!m_layer)
        return Vector3D();
    // A draped block has its features in m_overlayShapes and not in the feature records that the
    // base method searches.
    if (m_layer->GetAltitudeMode() == AltitudeClampToGround && m_flat)
        return DrapedFeatureCentre(m_overlayShapes, featureId);
    return CFeatureBlockRenderable::GetGeometryPosEP(featureId);
}

bool CFeatureBlockRenderablePrimitive::IsFocused(unsigned featureId) {
    return m_focusSet.IsInside(featureId);
}

// Drawing.

void CFeatureBlockRenderablePrimitive::Draw() {
    ScopedLock lock(*this);
    if (!m_layer || m_layer->IsReleased())
        return;
    CFeatureBlock::Draw();
    // A clamped block has no shapes in the scene to draw; the base class's part of Draw has still
    // run.
    if (m_altitudeMode == AltitudeClampToGround)
        return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Changes to enables, colour, line and polygon state made below are undone by the matching
    // pop, so both stacks must stay balanced on every way through.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_POLYGON_BIT);
    ApplyTransform();
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    const float viewDistance = GetSortDistance();
    // Faces step back just behind their outlines. An offset growing with the
    // view distance (a tenth of it in depth units) sank whole shapes seen from
    // a few thousand kilometres behind the globe, leaving only their outlines.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
    // A batch can't fade or recolour a single feature. The slower way is taken only while the
    // block touches an edge of its distance window or holds a focused feature.
    if (IntersectTest(m_minVisibleDistance, m_maxVisibleDistance) || m_focusSet.IsSelected())
        DrawFeatureByFeature();
    else
        DrawBatches(viewDistance);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPopAttrib();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Drawn after the matrix is popped: these objects have positions of their own, and the block's
    // transform must not be applied to them.
    if (!m_renderables.empty())
        DrawKeptShapes();
}

void CFeatureBlockRenderablePrimitive::DrawBatches(float viewDistance) {
    if (!m_vertexBuffer.GetPointer())
        return;
    // Opaque groups go first and all others second, so that translucent faces blend over finished
    // ones. A group with fill alpha 128 is passed over in the first round and drawn in the next.
    for (int pass = 0; pass < 2; ++pass) {
        for (const FeatureDrawBatch &batch : m_featureBatches) {
            const GeometryLodInfo &key = m_drawRecords[size_t(batch.group)];
            const bool opaque = (key.fillColor >> 24) == 255;
            if (opaque != (pass == 0) || batch.vertexCount <= 0 || batch.lineIndexCount <= 0)
                continue;
            // One distance stands for the whole block here, so a group is shown or hidden as a
            // whole.
            if (viewDistance < key.minDistance || viewDistance > key.maxDistance)
                continue;
            m_vertexBuffer.Enable(0);
            // A colour word above 0xFFFFFF has some alpha in its top byte. A group with none gets
            // its outline but no faces.
            const bool fill = pass == 0 || key.fillColor > 0xFFFFFFu;
            if (fill) {
                SetColour(key.fillColor);
                // Through a translucent face the back of the shape is seen, and flat or open
                // shapes have no hidden side, so their back faces are drawn as well.
                if (pass == 1 || m_doubleSided)
                    glDisable(GL_CULL_FACE);
                glDrawArrays(GL_TRIANGLES, batch.firstVertex, batch.vertexCount);
                glEnable(GL_CULL_FACE);
            }
            if (key.lineColor > 0xFFFFFFu) {
                LineLook look(key);
                SetColour(key.lineColor);
                const bool object = m_indexBuffer.Enable(0);
                // With a buffer object bound, OpenGL takes the last argument as a byte offset
                // (line index 24 is byte 96); without one it takes a real address.
                const uint32_t *base = object ? nullptr : m_indexBuffer.GetUnsignedPointer();
                glDrawElements(GL_LINES, batch.lineIndexCount, GL_UNSIGNED_INT,
                               base ? static_cast<const void *>(base + batch.firstLineIndex)
                                    : reinterpret_cast<const void *>(
                                          uintptr_t(batch.firstLineIndex) * sizeof(uint32_t)));
                m_indexBuffer.Disable();
            }
            m_vertexBuffer.Disable();
        }
    }
}

// Draws each baked feature with its own fade and focus colours. The arrays are bound once around
// both passes, since all records lie in the same ones.
void CFeatureBlockRenderablePrimitive::DrawFeatureByFeature() {
    if (!m_vertexBuffer.GetPointer())
        return;
    m_vertexBuffer.Enable(0);
    const bool indexObject = m_indexBuffer.Enable(0);
    const uint32_t *indexBase = indexObject ? nullptr : m_indexBuffer.GetUnsignedPointer();
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0)
            glEnable(GL_DEPTH_TEST);
        for (const FeatureDrawRecord &record : m_featureRecords) {
            // This also passes over the textured features, whose counts are 0 because they are
            // drawn as objects.
            if (record.vertexCount <= 0 || record.lineIndexCount <= 0 || record.group < 0)
                continue;
            const GeometryLodInfo &key = m_drawRecords[size_t(record.group)];
            const bool opaque = (key.fillColor >> 24) == 255;
            if (opaque != (pass == 0))
                continue;
            float fade = 1.0f;
            // Cull sets the fade that the next test reads, so it has to stay first; the test
            // against the view comes last.
            if (!Cull(key.minDistance, key.maxDistance, record.worldCenter, record.radius, fade) ||
                fade < kMinimumFade || ClassifySphereInView(record.worldCenter, record.radius) == 0)
                continue;
            // Focus changes the colour but not the pass, which follows the alpha of the feature's
            // style.
            const bool focused = IsFocused(record.featureId);
            if (focused)
                SetColour(FeatureSelectionColor);
            else
                SetColour(key.fillColor, fade);
            bool fill = true;
            // In the second pass a face without alpha is filled only under focus. An Arrow2D of
            // five vertices or fewer is not filled even then.
            if (pass == 1)
                fill = (focused || key.fillColor > 0xFFFFFFu) &&
                       (m_featureType != CFeatureStyle::Arrow2D || record.vertexCount > 5);
            if (fill) {
                // A fading feature is see-through even in the opaque pass, so its back faces are
                // needed too.
                if (pass == 1 || m_doubleSided || fade < 1.0f)
                    glDisable(GL_CULL_FACE);
                glDrawArrays(GL_TRIANGLES, record.firstVertex, record.vertexCount);
                glEnable(GL_CULL_FACE);
            }
            // A focused feature gets a yellow outline at full strength, whatever its line colour
            // or fade.
            if (focused || key.lineColor > 0xFFFFFFu) {
                LineLook look(key);
                if (focused)
                    glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
                else
                    SetColour(key.lineColor, fade);
                glDrawElements(GL_LINES, record.lineIndexCount, GL_UNSIGNED_INT,
                               indexBase ? static_cast<const void *>(indexBase + record.firstLineIndex)
                                         : reinterpret_cast<const void *>(
                                               uintptr_t(record.firstLineIndex) * sizeof(uint32_t)));
            }
        }
    }
    m_indexBuffer.Disable();
    m_vertexBuffer.Disable();
}

void CFeatureBlockRenderablePrimitive::DrawKeptShapes() {
    // The full walk over the records runs on frames 0, 4, 8 and so on, so a shape coming into view
    // may appear up to three frames late. A pass drawn for focus only leaves the list alone and
    // uses the one from before.
    if (g_frameNumber().load() % kVisibilityRefreshFrames == 0 && GetPass() != kFocusOnlyPass) {
        m_visibleShapes.clear();
        for (const FeatureDrawRecord &record : m_featureRecords) {
            auto *shape = dynamic_cast<CRenderablePrimitive *>(record.renderable);
            if (!shape)
                continue;
            shape->UpdateFastBS();
            float fade = 1.0f;
            if (Cull(shape->GetMinVisibilityDistance(), shape->GetMaxVisibilityDistance(),
                     record.worldCenter, record.radius, fade) &&
                fade >= kMinimumFade && ClassifySphereInView(record.worldCenter, record.radius) != 0)
                m_visibleShapes.push_back(record);
        }
    }
    for (const FeatureDrawRecord &record : m_visibleShapes) {
        auto *shape = dynamic_cast<CRenderablePrimitive *>(record.renderable);
        if (!shape || record.group < 0)
            continue;
        const GeometryLodInfo &key = m_drawRecords[size_t(record.group)];
        float fade = 1.0f;
        // The fade changes with distance from frame to frame, so it is worked out again here; the
        // list only narrows down which shapes to ask.
        if (!Cull(shape->GetMinVisibilityDistance(), shape->GetMaxVisibilityDistance(),
                  record.worldCenter, record.radius, fade) ||
            fade < kMinimumFade)
            continue;
        // A shape changed since its last build, by a new position for instance, has its geometry
        // renewed before it is drawn.
        if (shape->GetRenderDataDirty())
            shape->UpdateRenderData();
        const bool focused = IsFocused(record.featureId);
        if (focused) {
            shape->SetFgColor(kFocusLineColor);
            shape->SetFgAlpha(1.0);
            shape->SetBgColor(kFocusFillColor);
            shape->SetBgAlpha(1.0);
            // The mask is shared by all primitives, not held by this shape, so it must be put back
            // right after the draw or later shapes would be tinted too.
            CRenderablePrimitive::SetTextureModulationMask(kFocusTextureMask);
        } else if (fade < 0.95f) {
            // An alpha of 204 (0.8) at a fade of 0.5 is drawn at 0.4. From 0.95 upward the shape
            // keeps its full alpha and needs no restoring.
            shape->SetFgAlpha(double(key.lineColor >> 24) / 255.0 * fade);
            shape->SetBgAlpha(double(key.fillColor >> 24) / 255.0 * fade);
        }
        shape->Draw();
        // Covers exactly the cases that changed the shape above. The object lives on between
        // frames, so a colour or alpha left behind would show the next time it is drawn.
        if (focused || fade < 0.95f) {
            shape->SetFgColor(key.lineColor);
            shape->SetBgColor(key.fillColor);
            shape->SetFgAlpha(double(key.lineColor >> 24) / 255.0);
            shape->SetBgAlpha(double(key.fillColor >> 24) / 255.0);
        }
        if (focused)
            CRenderablePrimitive::SetTextureModulationMask(
                CRenderablePrimitive::kDefaultTextureModulationMask);
    }
}
