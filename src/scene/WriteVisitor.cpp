#include "scene/WriteVisitor.h"

#include <cmath>
#include <functional>

#include "FeatureLayer/CFeatureLayer.h"
#include "core/LogFile.h"
#include "core/MathConstants.h"
#include "labels/ImageLabel.h"
#include "labels/Label.h"
#include "labels/OverlayLabel.h"
#include "labels/VideoLabel.h"
#include "models/CDynamicObject.h"
#include "models/CModel.h"
#include "models/CTerrainRoute.h"
#include "models/CTerrainVideo.h"
#include "models/ParticleEffect.h"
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
#include "primitives/CPolyline.h"
#include "primitives/CPyramid.h"
#include "primitives/CRectangle.h"
#include "primitives/CRegularPolygon.h"
#include "primitives/CSphere.h"
#include "primitives/CTerrainModifier.h"
#include "scene/CGroup.h"
#include "scene/CMemoryStream.h"
#include "scene/LayerBlock.h"
#include "scene/LayerRecordCodec.h"
#include "scene/RecordFormat.h"
#include "scene/ResPacker.h"
#include "scenelayer/CSceneLayer.h"
#include "terrain/CImageryLayer.h"

namespace {

constexpr double kEarthRadius = 6378137.0;

// Geodetic (altitude, latitude, longitude in radians) to world coordinates on
// the sphere.
kmt::Vector3D GeodeticToWorld(const kmt::Vector3D &geodetic) {
    const double r = kEarthRadius + geodetic.x;
    return {r * std::cos(geodetic.y) * std::cos(geodetic.z),
            r * std::cos(geodetic.y) * std::sin(geodetic.z), r * std::sin(geodetic.y)};
}

class Writer {
public:
    explicit Writer(CMemoryStream &stream) : m_stream(stream) {}
    void U8(uint8_t v) { m_stream.WriteValue(v); }
    void Flag(bool v) { U8(v ? 1 : 0); }
    void I32(int32_t v) { m_stream.WriteValue(v); }
    void U32(uint32_t v) { m_stream.WriteValue(v); }
    void F32(float v) { m_stream.WriteValue(v); }
    void F64(double v) { m_stream.WriteValue(v); }
    void Vec3(const kmt::Vector3D &v) {
        F64(v.x);
        F64(v.y);
        F64(v.z);
    }
    void Str8(const std::string &s) { m_stream.WriteString8(s); }
    void WStr(const std::wstring &s) { m_stream.WriteWString(s); }

private:
    CMemoryStream &m_stream;
};

} // namespace

WriteVisitor::WriteVisitor(CMemoryStream &stream, uint32_t version)
    : m_stream(stream), m_version(version) {}

void WriteVisitor::WritePath(const std::wstring &path) {
    m_stream.WriteWString(ResPacker::instance().GetFile(path, L""));
}

long WriteVisitor::apply(CInfoTreeItem &node) {
    ScopedLock lock(node);
    Writer w(m_stream);
    const uint8_t type = node.GetType();
    w.I32(type);
    if (type == 0)
        return 0;
    w.Str8(node.GetID());
    w.WStr(node.GetClientData());
    w.WStr(node.GetDescription());
    if (RecordFormat::HasViewingDistance(m_version))
        w.F64(node.GetViewingDistance());
    return 0;
}

long WriteVisitor::apply(CLocation &node) {
    ScopedLock lock(node);
    apply(static_cast<CInfoTreeItem &>(node));
    Writer w(m_stream);
    if (RecordFormat::HeightStyleInLocation(m_version))
        w.U8(static_cast<uint8_t>(node.GetHeightStyle()));
    w.Vec3(node.GetPosition());
    w.Vec3(node.GetOritation());
    return 0;
}

long WriteVisitor::apply(CRenderable &node) {
    ScopedLock lock(node);
    apply(static_cast<CLocation &>(node));
    Writer w(m_stream);
    w.U8(node.GetVisibleMask());
    if (RecordFormat::HasToolTip(m_version))
        w.WStr(node.GetToolTipText());
    w.F64(node.GetMaxVisibilityDistance());
    w.F64(node.GetMinVisibilityDistance());
    w.U32(node.GetFgColor());
    w.U32(node.GetBgColor());
    w.F64(node.GetFgAlpha());
    w.F64(node.GetBgAlpha());
    if (RecordFormat::HasAttachment(m_version)) {
        const bool attached = node.GetIsAttached();
        w.Flag(attached);
        w.Flag(node.GetAutoDetach());
        if (attached) {
            w.Vec3(node.GetAttachOffset());
            CRenderable *carrier = node.GetAttachParent();
            w.Str8(carrier != nullptr ? carrier->GetID() : node.GetPendingParentId());
        }
    }
    return 0;
}

long WriteVisitor::apply(CRenderablePrimitive &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    Writer w(m_stream);
    if (!RecordFormat::HeightStyleInLocation(m_version))
        w.U8(static_cast<uint8_t>(node.GetHeightStyle()));
    w.U32(node.GetLineStyle());
    w.F64(node.GetLineWidth());
    w.U32(node.GetLineBackColor());
    w.F64(node.GetLineBackAlpha());
    WritePath(node.GetTextureFileName());
    w.U8(static_cast<uint8_t>(node.GetTextureTilingMethod()));
    w.F64(node.GetTextureScaleX());
    w.F64(node.GetTextureScaleY());
    w.F64(node.GetTextureRotateAngle());
    return 0;
}

long WriteVisitor::apply(CGroup &node) {
    if ((node.GetAttribute() & GroupSavedToProject) == 0)
        return 0;
    ScopedLock lock(node);
    g_reportLog.Debug("WriteVisitor: %d", static_cast<int>(node.GetType()));
    apply(static_cast<CInfoTreeItem &>(node));
    const std::vector<CInfoTreeItem *> children = node.GetChildren();
    int32_t count = 0;
    for (CInfoTreeItem *child : children) {
        if (child->GetType() == CGroup::kType &&
            (static_cast<CGroup *>(child)->GetAttribute() & GroupSavedToProject) == 0)
            continue;
        g_reportLog.Debug("WriteVisitor: %d", static_cast<int>(child->GetType()));
        ++count;
    }
    Writer w(m_stream);
    w.I32(count);
    if (RecordFormat::HasGroupAttribute(m_version))
        w.U8(node.GetAttribute());
    node.traverse(*this);
    return 0;
}

void WriteVisitor::WriteLayer(CInfoTreeItem &layer) {
    ScopedLock lock(layer);
    apply(layer);
    LayerBlockWriter block(m_stream);
    if (ILayerRecordCodec *codec = LayerRecordCodecs::Find(layer.GetType()))
        codec->Save(layer, m_stream);
    block.Finish();
}

long WriteVisitor::apply(CSceneLayer &node) {
    WriteLayer(node);
    return 0;
}

long WriteVisitor::apply(CFeatureLayer &node) {
    WriteLayer(node);
    return 0;
}

long WriteVisitor::apply(CImageryLayer &node) {
    WriteLayer(node);
    return 0;
}

long WriteVisitor::apply(CPolyline &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderablePrimitive &>(node));
    Writer w(m_stream);
    const int32_t count = node.GetNumofVertices();
    const bool spline = node.GetSpline();
    const std::vector<kmt::Vector3D> &world = node.GetVertices();
    const std::vector<kmt::Vector3D> &geodetic = node.GetGeodeticVertices();
    w.I32(count);
    for (int32_t i = 0; i < count; ++i) {
        const size_t k =
            static_cast<size_t>(spline ? RecordFormat::kSplinePointsPerControlPoint * i : i);
        if (k < world.size())
            w.Vec3(world[k]);
        else if (k < geodetic.size())
            w.Vec3(GeodeticToWorld(geodetic[k]));
        else
            w.Vec3(kmt::Vector3D());
    }
    w.Flag(spline);
    return 0;
}

long WriteVisitor::apply(C3DPolygon &node) {
    ScopedLock lock(node);
    apply(static_cast<CPolyline &>(node));
    Writer(m_stream).F64(node.GetHeight());
    return 0;
}

long WriteVisitor::apply(CBuilding &node) {
    ScopedLock lock(node);
    apply(static_cast<C3DPolygon &>(node));
    Writer w(m_stream);
    w.U8(static_cast<uint8_t>(node.GetBuildingStyle()));
    WritePath(node.GetRoofTexture());
    w.F64(node.GetRoofScaleX());
    w.F64(node.GetRoofScaleY());
    w.F64(node.GetRoofRotateAngle());
    w.U8(static_cast<uint8_t>(node.GetRoofTilingMethod()));
    w.U8(static_cast<uint8_t>(node.GetRoofStyle()));
    w.F64(node.GetRooftopDeltaHeight());
    w.U8(static_cast<uint8_t>(node.GetRoofFillType()));
    // One side per vertex; the reader takes the count from the polyline part.
    const int32_t sides = node.GetNumofVertices();
    const CBuilding::CBuildingFace unset;
    for (int32_t i = 0; i < sides; ++i) {
        const CBuilding::CBuildingFace &face =
            static_cast<size_t>(i) < node.GetSideFaces().size() ? node.GetSideFaces()[i] : unset;
        w.U8(static_cast<uint8_t>(face.m_fillType));
        w.U32(face.m_color);
        WritePath(face.m_textureFile);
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

long WriteVisitor::apply(CTerrainModifier &node) {
    ScopedLock lock(node);
    if (RecordFormat::ModifierHasPolylineParts(m_version))
        apply(static_cast<CPolyline &>(node));
    else
        apply(static_cast<CRenderable &>(node));
    Writer w(m_stream);
    w.U8(static_cast<uint8_t>(node.GetElevationBehavior()));
    w.Flag(node.GetFlat());
    w.F64(node.GetFeather());
    return 0;
}

long WriteVisitor::apply(CRectangle &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderablePrimitive &>(node));
    Writer w(m_stream);
    w.F64(node.GetObjectWidth());
    w.F64(node.GetObjectDepth());
    return 0;
}

long WriteVisitor::apply(CBox &node) {
    ScopedLock lock(node);
    apply(static_cast<CRectangle &>(node));
    Writer(m_stream).F64(node.GetHeight());
    return 0;
}

long WriteVisitor::apply(CPyramid &node) {
    ScopedLock lock(node);
    apply(static_cast<CRectangle &>(node));
    Writer(m_stream).F64(node.GetHeight());
    return 0;
}

long WriteVisitor::apply(CRegularPolygon &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderablePrimitive &>(node));
    Writer w(m_stream);
    w.F64(node.GetRadius());
    w.I32(node.GetNumberofSegments());
    w.Flag(node.GetIsCircle());
    return 0;
}

long WriteVisitor::apply(CCylinder &node) {
    ScopedLock lock(node);
    apply(static_cast<CRegularPolygon &>(node));
    Writer(m_stream).F64(node.GetHeight());
    return 0;
}

long WriteVisitor::apply(CCone &node) {
    ScopedLock lock(node);
    apply(static_cast<CRegularPolygon &>(node));
    Writer(m_stream).F64(node.GetHeight());
    return 0;
}

long WriteVisitor::apply(CEllipse &node) {
    ScopedLock lock(node);
    apply(static_cast<CRegularPolygon &>(node));
    Writer(m_stream).F64(node.GetRadius2());
    return 0;
}

long WriteVisitor::apply(CArc &node) {
    ScopedLock lock(node);
    apply(static_cast<CEllipse &>(node));
    Writer w(m_stream);
    w.F64(node.GetStartAngle());
    w.F64(node.GetEndAngle());
    return 0;
}

long WriteVisitor::apply(CPipeLine &node) {
    ScopedLock lock(node);
    apply(static_cast<CRegularPolygon &>(node));
    Writer w(m_stream);
    w.Vec3(node.GetEndEP());
    w.F64(node.GetStartOffset());
    w.F64(node.GetEndOffset());
    return 0;
}

long WriteVisitor::apply(CArrow &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderablePrimitive &>(node));
    Writer w(m_stream);
    w.U8(static_cast<uint8_t>(node.GetStyle()));
    w.F64(node.GetLength());
    return 0;
}

long WriteVisitor::apply(C3DArrow &node) {
    ScopedLock lock(node);
    apply(static_cast<CArrow &>(node));
    Writer(m_stream).F64(node.GetHeight());
    return 0;
}

long WriteVisitor::apply(CSphere &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderablePrimitive &>(node));
    Writer w(m_stream);
    w.F64(node.GetRadius());
    w.I32(node.GetSegmentDensity());
    w.U8(static_cast<uint8_t>(node.GetSphereStyle()));
    return 0;
}

long WriteVisitor::apply(CEllipsoid &node) {
    ScopedLock lock(node);
    apply(static_cast<CSphere &>(node));
    Writer w(m_stream);
    w.F64(node.GetRadius2());
    w.F64(node.GetRadius3());
    return 0;
}

long WriteVisitor::apply(CModel &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    Writer w(m_stream);
    WritePath(node.GetModelFileName());
    w.F64(node.GetScaleFactor());
    w.Flag(node.GetFlipTexture());
    w.U8(static_cast<uint8_t>(node.GetModelType()));
    return 0;
}

long WriteVisitor::apply(CDynamicObject &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    Writer w(m_stream);
    w.U8(static_cast<uint8_t>(node.GetMotionStyle()));
    w.U8(static_cast<uint8_t>(node.GetDynamicType()));
    WritePath(node.GetFileName());
    w.WStr(node.GetText());
    w.WStr(node.GetFontName());
    w.I32(node.GetFontSize());
    w.I32(node.GetFontStyle());
    w.F64(node.GetScaleFactor());
    w.Flag(node.GetFlipTexture());
    if (!RecordFormat::HeightStyleInLocation(m_version))
        w.U8(static_cast<uint8_t>(node.GetHeightStyle()));
    w.F64(node.GetTurnSpeed() * kmt::math::kDegToRad);
    w.Flag(node.GetCircularRout());
    const std::vector<DynamicWaypoint> &waypoints = node.GetWaypoints();
    w.I32(static_cast<int32_t>(waypoints.size()));
    for (const DynamicWaypoint &waypoint : waypoints) {
        w.Vec3(waypoint.position);
        w.F64(waypoint.speed);
    }
    return 0;
}

namespace {

template <class ImageRecord>
void WriteImageLabelRecord(Writer &w, const ImageRecord &info, uint32_t version,
                           const std::function<void(const std::wstring &)> &writePath) {
    w.U32(info.leaderMode);
    w.U32(info.leaderColor);
    w.F64(info.leaderLength);
    w.F64(info.alpha);
    writePath(info.imageFileName);
    w.F64(info.scaleFactor);
    w.U8(info.keepScreenSize);
    w.F64(info.minViewAltitude);
    w.I32(info.fadePixelHeight);
    w.I32(info.anchorHorizontal);
    w.I32(info.anchorVertical);
    if (RecordFormat::HasLabelLastMember(version))
        w.I32(info.orientationMode);
}

} // namespace

long WriteVisitor::apply(Label &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    Writer w(m_stream);
    const _LabelStruct info = node.GetLabelInfo();
    w.U32(info.leaderMode);
    w.U32(info.leaderColor);
    w.F64(info.leaderLength);
    w.WStr(info.text);
    w.U32(info.textColor);
    w.U32(info.outlineColor);
    w.F64(info.alpha);
    w.WStr(info.fontName);
    w.I32(info.fontSize);
    w.I32(info.fontStyle);
    WritePath(info.iconFileName);
    WritePath(info.extraFileName);
    w.I32(info.extraValue1);
    w.F64(info.scaleFactor);
    w.U8(info.keepScreenSize);
    w.F64(info.minViewAltitude);
    w.I32(info.fadePixelHeight);
    w.U8(info.textOverIcon);
    w.I32(info.horizontalAlign);
    w.I32(info.verticalAlign);
    w.I32(info.extraValue2);
    w.I32(info.anchorHorizontal);
    w.I32(info.anchorVertical);
    if (RecordFormat::HasLabelLastMember(m_version))
        w.I32(info.orientationMode);
    double x = 0, y = 0, z = 0;
    HeightStyleCode style = HeightAbsolute;
    node.GetBasicData(x, y, z, style);
    w.U8(static_cast<uint8_t>(style));
    return 0;
}

long WriteVisitor::apply(ImageLabel &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    Writer w(m_stream);
    WriteImageLabelRecord(w, node.GetLabelInfo(), m_version,
                          [this](const std::wstring &path) { WritePath(path); });
    double x = 0, y = 0, z = 0;
    HeightStyleCode style = HeightAbsolute;
    node.GetBasicData(x, y, z, style);
    w.U8(static_cast<uint8_t>(style));
    return 0;
}

long WriteVisitor::apply(VideoLabel &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    Writer w(m_stream);
    WriteImageLabelRecord(w, node.GetLabelInfo(), m_version,
                          [this](const std::wstring &path) { WritePath(path); });
    double x = 0, y = 0, z = 0;
    HeightStyleCode style = HeightAbsolute;
    node.GetBasicData(x, y, z, style);
    w.U8(static_cast<uint8_t>(style));
    w.I32(node.GetVolume());
    w.Flag(node.GetMute());
    w.Flag(node.GetPlayVideoOnStartup());
    return 0;
}

long WriteVisitor::apply(OverlayLabel &node) {
    ScopedLock lock(node);
    apply(static_cast<CInfoTreeItem &>(node));
    Writer w(m_stream);
    w.WStr(node.getText());
    w.WStr(node.getFontName());
    w.I32(node.getFontSize());
    w.I32(node.getTextLayout());
    // Kept exactly as given, even while a project is packed.
    w.WStr(node.getImageFileName());
    w.U32(node.getColor());
    w.F32(node.getAlpha());
    w.I32(node.getSizeMode());
    w.F32(node.getWidth());
    w.F32(node.getHeight());
    w.F32(node.getScreenOrgPtX());
    w.F32(node.getScreenOrgPtY());
    w.F32(node.getX());
    w.F32(node.getY());
    w.F32(node.getRealDepth());
    w.F32(node.getRotation());
    return 0;
}

long WriteVisitor::apply(CTerrainRoute &node) {
    ScopedLock lock(node);
    apply(static_cast<CInfoTreeItem &>(node));
    Writer w(m_stream);
    w.Flag(node.GetHeightRelativeToGround());
    w.I32(node.GetAutoRepeate());
    w.Flag(node.GetUseElevation());
    w.Flag(node.GetUseSpeed());
    w.Flag(node.GetUseCameraOffset());
    const std::vector<CRouteWaypoint> &waypoints = node.GetWaypoints();
    w.I32(static_cast<int32_t>(waypoints.size()));
    w.I32(node.GetCurrentWaypoint());
    const Spline &spline = node.GetTangentSpline();
    const std::vector<kmt::Vector3D> &tangents = spline.GetTangents();
    for (size_t i = 0; i < waypoints.size(); ++i) {
        const CRouteWaypoint &waypoint = waypoints[i];
        w.Vec3(waypoint.position);
        w.Vec3(tangents.size() >= waypoints.size() ? tangents[i] : kmt::Vector3D());
        for (double value : waypoint.values)
            w.F64(value);
        w.WStr(waypoint.name);
    }
    return 0;
}

long WriteVisitor::apply(CTerrainVideo &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    Writer w(m_stream);
    WritePath(node.GetVideoFileName());
    WritePath(node.GetTelemetryFileName());
    w.Flag(node.GetUseTelemetry());
    w.F64(node.GetProjectionFieldOfView());
    w.Flag(node.GetShowProjectionLines());
    w.F64(node.GetVideoOpacity());
    w.Flag(node.GetShowProjector());
    w.F64(node.GetProjectorLength());
    w.I32(node.GetVolume());
    w.Flag(node.GetMute());
    w.Flag(node.GetPlayVideoOnStartup());
    return 0;
}

long WriteVisitor::apply(CDrawArray &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    Writer w(m_stream);
    const std::vector<kmt::Vector3D> &vertices = node.GetVertexArray();
    w.I32(static_cast<int32_t>(vertices.size()));
    for (const kmt::Vector3D &v : vertices)
        w.Vec3(v);
    const std::vector<unsigned int> &indices = node.GetIndexArray();
    w.I32(static_cast<int32_t>(indices.size()));
    for (unsigned int index : indices)
        w.U32(static_cast<uint32_t>(index));
    const std::vector<float> &third = node.GetThirdArray();
    const size_t triples = third.size() / 3;
    w.I32(static_cast<int32_t>(triples));
    for (size_t i = 0; i < triples * 3; ++i)
        w.F64(static_cast<double>(third[i]));
    w.U8(static_cast<uint8_t>(node.GetStyle()));
    return 0;
}

long WriteVisitor::apply(ParticleEffect &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    Writer w(m_stream);
    WritePath(node.getTextureFileName());
    w.F64(node.getWindDirection());
    w.F64(node.getWindForce());
    int32_t emitterKind = 0;
    if (node.getEmitterType() == EmitterPoint)
        emitterKind = 1;
    else if (node.getEmitterType() == EmitterEllipsoid)
        emitterKind = 2;
    w.I32(emitterKind);
    w.F64(node.getEmitterHalfWidth());
    w.F64(node.getEmitterHalfDepth());
    w.F64(node.getEmitterHalfHeight());
    w.F64(node.getEmittionRate());
    w.F64(node.getEmittionAngle());
    w.U32(node.getParticleColorBirth());
    w.U32(node.getParticleColorDeath());
    w.F64(node.getEmitterStartTime());
    w.F64(node.getEmitterRunTime());
    w.F64(node.getEmittionVelocityMin());
    w.F64(node.getEmittionVelocityMax());
    w.F64(node.getEmitterHeading());
    w.F64(node.getEmitterPitch());
    for (const ParticleAffector &affector : node.getAffectors()) {
        int32_t kind = 0;
        if (affector.id == AffectorAcceleration)
            kind = 10;
        else if (affector.id == AffectorWind)
            kind = 50;
        w.I32(kind);
        w.I32(affector.firstFlag ? 1 : 0);
        w.I32(affector.secondFlag ? 1 : 0);
        for (double parameter : affector.parameters)
            w.F64(parameter);
    }
    const ParticleSystemValues &system = node.getParticleSystemValues();
    w.F32(system.density);
    w.F32(system.lifeTimeMin);
    w.F32(system.lifeTimeMax);
    w.F32(system.secondRangeMin);
    w.F32(system.secondRangeMax);
    w.F64(system.widthMin);
    w.F64(system.heightMin);
    w.F64(system.widthMax);
    w.F64(system.heightMax);
    w.F32(system.sizeScale);
    w.I32(system.attachmentCode == 1 || system.attachmentCode == 2 ? system.attachmentCode : 0);
    w.Str8(system.attachedObjectId);
    w.Vec3(system.attachmentVector);
    return 0;
}
