#include "scene/ReadVisitor.h"

#include <algorithm>

#include "FeatureLayer/CFeatureLayer.h"
#include "core/LogFile.h"
#include "core/MathConstants.h"
#include "labels/ImageLabel.h"
#include "labels/Label.h"
#include "labels/OverlayLabel.h"
#include "labels/VideoLabel.h"
#include "models/CCharacter.h"
#include "models/CDynamicObject.h"
#include "models/CModel.h"
#include "models/CTerrainRoute.h"
#include "models/CTerrainVideo.h"
#include "models/ParticleEffect.h"
#include "platform/sendrik/CommonFunc.h"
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
#include "primitives/CSphere.h"
#include "primitives/CTerrainHole.h"
#include "primitives/CTerrainModifier.h"
#include "scene/CGroup.h"
#include "scene/GroupNesting.h"
#include "scene/LayerBlock.h"
#include "scene/LayerRecordCodec.h"
#include "scene/MyGUID.h"
#include "scene/ObjectRegistry.h"
#include "scene/RecordFormat.h"
#include "scene/ResPacker.h"
#include "scene/RootId.h"
#include "scenelayer/CSceneLayer.h"
#include "terrain/CImageryLayer.h"

namespace {

// Bytes of a vec3.
constexpr int32_t kVec3Bytes = 24;

kmt::Vector3D ReadVec3(RecordReader &r) {
    kmt::Vector3D v;
    v.x = r.F64();
    v.y = r.F64();
    v.z = r.F64();
    return v;
}

// A new, default-filled object for a record type; null for codes that carry
// no object of their own (groups and layers are read elsewhere) or exist in
// no file.
CInfoTreeItem *CreateForCode(uint8_t code) {
    switch (code) {
    case 1:
        return new CPolyline();
    case 2:
        return new C2DPolygon();
    case 3:
        return new CRectangle();
    case 4:
    case 5:
        return new CRegularPolygon();
    case 6:
        return new C3DPolygon();
    case 7:
        return new CBuilding(20.0, HeightAbsolute, nullptr);
    case 8:
        return new CBox();
    case 9:
        return new CPyramid();
    case 10:
        return new CCylinder();
    case 11:
        return new CCone();
    case 12:
        return new CEllipse();
    case 13:
        return new CArc();
    case 14:
        return new CArrow();
    case 15:
        return new C3DArrow();
    case 16:
        return new CSphere();
    case 17:
        return new CModel();
    case 18:
        return new Label();
    case 19:
        return new CLocation();
    case 20:
        return new CPolygonWater();
    case 21:
        return new CTerrainRoute();
    case 22:
        return new VideoLabel();
    case 23:
        return new CDynamicObject();
    case 24:
        return new CCharacter();
    case 25:
        return new CDrawArray();
    case 26:
        return new ImageLabel();
    case 27:
        return new CTerrainVideo();
    case 28:
        return new OverlayLabel();
    case 30:
        return new CTerrainModifier();
    case 31:
        return new CTerrainHole();
    case 32:
        return new CPipeLine();
    case 35:
        return new ParticleEffect();
    case 36:
        return new CEllipsoid();
    default:
        return nullptr;
    }
}

} // namespace

ReadVisitor::ReadVisitor(RecordReader &reader, uint32_t version, const ObjectRegistry *registry,
                         bool replacesTree)
    : m_reader(reader), m_version(version), m_registry(registry), m_replacesTree(replacesTree) {}

bool ReadVisitor::IsTaken(const std::string &id) const {
    if (m_idsOfThisLoad.count(id) != 0)
        return true;
    if (m_registry == nullptr)
        return false;
    // An object deleted in this frame still waits under its id; a second
    // object queued under the same id later could never be released.
    return m_registry->IsDeferred(id) || (!m_replacesTree && m_registry->Find(id) != nullptr);
}

void ReadVisitor::AdoptStoredId(CInfoTreeItem &item, const std::string &storedId) {
    // Only real GUIDs are adopted: text that is no GUID would give every such
    // item the same all-zero id.
    MyGUID guid;
    if (!IsTaken(storedId) && MyGUID::Parse(storedId, guid) && !guid.IsZero())
        item.SetGUID(guid);
    m_idsOfThisLoad.insert(item.GetGUID().ToString());
}

bool ReadVisitor::CheckResource(uint8_t objectType, const std::wstring &path) {
    if (path.empty())
        return false;
    const std::wstring resolved = ResPacker::instance().GetFile(path, L"");
    bool found = !resolved.empty();
    if (found && platform::GetCommonFunc()->ClassifyPath(resolved.c_str()) !=
                     platform::ICommonFunc::kServicePath)
        found = ResourcePath::FileExists(ResPacker::instance().LocateInProject(resolved));
    if (!found)
        ResPacker::instance().AddErrorInfo(objectType, path,
                                           static_cast<int32_t>(SceneResult::kResourceNotFound));
    return found;
}

void ReadVisitor::ReportSetterFailure(uint8_t objectType, const std::wstring &path, long result) {
    if (result != 0)
        ResPacker::instance().AddErrorInfo(objectType, path,
                                           static_cast<int32_t>(SceneResult::kNothingToRead));
}

long ReadVisitor::apply(CGroup &node) {
    ReadRecordInto(node);
    return 0;
}

void ReadVisitor::ReadChildren(CGroup &group) {
    const int32_t count = m_reader.Count(RecordFormat::kMinRecordBytes);
    if (RecordFormat::HasGroupAttribute(m_version)) {
        const uint8_t attribute = m_reader.U8(GroupAllAttributes);
        if (group.GetParentGroup() != nullptr)
            group.SetAttribute(attribute);
    }
    for (int32_t i = 0; i < count && !m_reader.Failed(); ++i)
        ReadRecordInto(group);
}

void ReadVisitor::ReadRecordInto(CGroup &group) {
    // No lock of the group is held while the record is read: an item that
    // fails to read dies here, and an object's destruction takes the scene
    // lock, which comes before every group and object lock. The group locks
    // itself for each child it adopts.
    uint8_t type = static_cast<uint8_t>(m_reader.I32());
    if (m_reader.Failed())
        return;
    const std::string storedId = m_reader.Str8();
    if (RecordFormat::GroupCarriesCode32(m_version) && type == RecordFormat::kOldGroupCode)
        type = RecordFormat::kGroupCode;
    g_reportLog.Debug("ReadVisitor: Type = %d", static_cast<int>(type));

    if (type == RecordFormat::kGroupCode) {
        ReadGroupRecord(group, storedId);
        return;
    }
    if (type == RecordFormat::kSceneLayerCode || type == RecordFormat::kFeatureLayerCode ||
        type == RecordFormat::kImageryLayerCode) {
        ResPacker::instance().IncrementTotalItem();
        ReadLayerRecord(group, type, storedId);
        return;
    }
    std::unique_ptr<CInfoTreeItem> item(CreateForCode(type));
    if (!item) {
        // No writer produces other codes: whatever follows cannot be told
        // apart from noise, so the file is taken as damaged.
        m_reader.Fail();
        return;
    }
    ResPacker::instance().IncrementTotalItem();
    // The visit of the item's own class reads the whole chain, base first.
    item->accept(*this);
    if (m_reader.Failed())
        return;
    AdoptStoredId(*item, storedId);
    group.AddChild(item.release());
}

void ReadVisitor::ReadGroupRecord(CGroup &parent, const std::string &storedId) {
    if (storedId == kRootId) {
        // The root's own record: its children go into the group being read.
        // Writers put it only first; one further down would nest without
        // adding a level.
        if (m_depth != 0 || m_rootPart) {
            m_reader.Fail();
            return;
        }
        m_rootPart = std::make_unique<CInfoTreeItem>();
        apply(*m_rootPart);
        ReadChildren(parent);
        return;
    }
    // Deeper files are damaged: the tree could not hold them, and a hostile
    // file must not exhaust the stack.
    if (m_depth >= GroupNesting::kMaxDepth) {
        m_reader.Fail();
        return;
    }
    std::unique_ptr<CGroup> group = std::make_unique<CGroup>();
    apply(static_cast<CInfoTreeItem &>(*group));
    if (m_reader.Failed())
        return;
    AdoptStoredId(*group, storedId);
    CGroup *added = group.get();
    parent.AddChild(group.release());
    ++m_depth;
    ReadChildren(*added);
    --m_depth;
}

void ReadVisitor::ReadLayerRecord(CGroup &parent, uint8_t type, const std::string &storedId) {
    CInfoTreeItem part;
    apply(part);
    LayerBlockReader block(m_reader);
    if (m_reader.Failed())
        return;
    ILayerRecordCodec *codec = LayerRecordCodecs::Find(type);
    // A scene or imagery layer already in the tree is not loaded twice.
    const bool duplicate = type != RecordFormat::kFeatureLayerCode && IsTaken(storedId);
    if (codec != nullptr && !duplicate) {
        if (type == RecordFormat::kSceneLayerCode)
            g_reportLog.Debug("ReadVisitor: Read SceneLayer Begin");
        if (type == RecordFormat::kImageryLayerCode)
            g_reportLog.Debug("ReadVisitor: Read ImageryLayer Begin");
        CMemoryStream layerBytes(block.Data(), block.Length());
        long error = 0;
        std::unique_ptr<CInfoTreeItem> layer(codec->Load(storedId, layerBytes, error));
        if (layer) {
            layer->SetClientData(part.GetClientData());
            layer->SetDescription(part.GetDescription());
            if (type != RecordFormat::kFeatureLayerCode)
                layer->SetViewingDistance(part.GetViewingDistance());
            if (type == RecordFormat::kFeatureLayerCode)
                AdoptStoredId(*layer, storedId);
            else
                m_idsOfThisLoad.insert(layer->GetID());
            parent.AddChild(layer.release());
        } else if (type == RecordFormat::kImageryLayerCode) {
            g_reportLog.InfoA("ReadVisitor: Read ImageryLayer FAILED!");
        }
        if (type == RecordFormat::kSceneLayerCode)
            g_reportLog.Debug("ReadVisitor: Read SceneLayer End");
        if (type == RecordFormat::kImageryLayerCode)
            g_reportLog.Debug("ReadVisitor: Read ImageryLayer End");
    }
    block.Finish();
}

long ReadVisitor::apply(CInfoTreeItem &node) {
    ScopedLock lock(node);
    const std::wstring clientData = m_reader.WStr();
    if (!clientData.empty())
        node.SetClientData(clientData);
    const std::wstring description = m_reader.WStr();
    if (!description.empty()) {
        node.SetDescription(description);
        g_reportLog.Debug(L"ReadVisitor: Description = \"%s\"", description.c_str());
    }
    if (RecordFormat::HasViewingDistance(m_version))
        node.SetViewingDistance(m_reader.F64(node.GetViewingDistance()));
    return 0;
}

long ReadVisitor::apply(CLocation &node) {
    ScopedLock lock(node);
    apply(static_cast<CInfoTreeItem &>(node));
    if (RecordFormat::HeightStyleInLocation(m_version))
        node.SetHeightStyle(static_cast<HeightStyleCode>(m_reader.U8(HeightAbsolute)));
    const kmt::Vector3D position = ReadVec3(m_reader);
    const kmt::Vector3D angles = ReadVec3(m_reader);
    // Stored as they were: world metres and radians, so a load followed by a
    // save writes the same bytes.
    node.SetPosition(position);
    node.SetOritation(angles);
    return 0;
}

long ReadVisitor::apply(CRenderable &node) {
    ScopedLock lock(node);
    apply(static_cast<CLocation &>(node));
    node.SetVisibleMask(m_reader.U8(node.GetVisibleMask()));
    if (RecordFormat::HasToolTip(m_version))
        node.SetToolTipText(m_reader.WStr());
    node.SetMaxVisibilityDistance(m_reader.F64(node.GetMaxVisibilityDistance()));
    node.SetMinVisibilityDistance(m_reader.F64(node.GetMinVisibilityDistance()));
    const uint32_t fgColor = m_reader.U32();
    const uint32_t bgColor = m_reader.U32();
    const double fgAlpha = m_reader.F64();
    const double bgAlpha = m_reader.F64();
    node.SetFgColor(fgColor);
    node.SetBgColor(bgColor);
    node.SetFgAlpha(fgAlpha);
    node.SetBgAlpha(bgAlpha);
    if (RecordFormat::HasAttachment(m_version)) {
        const bool attached = m_reader.Flag();
        node.SetAutoDetach(m_reader.Flag(node.GetAutoDetach()));
        if (attached) {
            node.SetAttachOffset(ReadVec3(m_reader));
            // The carrier may come later in the file: the attachment is made
            // from the id once the tree is in place.
            node.SetPendingParentId(m_reader.Str8());
        }
    }
    return 0;
}

long ReadVisitor::apply(CRenderablePrimitive &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    if (!RecordFormat::HeightStyleInLocation(m_version))
        node.SetHeightStyle(static_cast<HeightStyleCode>(m_reader.U8(HeightAbsolute)));
    node.SetLineStyle(m_reader.U32(node.GetLineStyle()));
    node.SetLineWidth(m_reader.F64(node.GetLineWidth()));
    node.SetLineBackColor(m_reader.U32(node.GetLineBackColor()));
    node.SetLineBackAlpha(m_reader.F64(node.GetLineBackAlpha()));
    const std::wstring texture = m_reader.WStr();
    if (CheckResource(node.GetType(), texture))
        ReportSetterFailure(node.GetType(), texture, node.SetTextureFileName(texture));
    node.SetTextureTilingMethod(static_cast<TilingMethodCode>(m_reader.U8()));
    node.SetTextureScaleX(m_reader.F64(node.GetTextureScaleX()));
    node.SetTextureScaleY(m_reader.F64(node.GetTextureScaleY()));
    node.SetTextureRotateAngle(m_reader.F64(node.GetTextureRotateAngle()));
    return 0;
}

long ReadVisitor::apply(CPolyline &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderablePrimitive &>(node));
    const int32_t count = m_reader.Count(kVec3Bytes);
    std::vector<kmt::Vector3D> vertices;
    vertices.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i)
        vertices.push_back(ReadVec3(m_reader));
    node.AppendWorldVertices(vertices);
    node.SetSpline(m_reader.Flag(node.GetSpline()));
    return 0;
}

long ReadVisitor::apply(C3DPolygon &node) {
    ScopedLock lock(node);
    apply(static_cast<CPolyline &>(node));
    node.SetHeight(m_reader.F64(node.GetHeight()));
    return 0;
}

long ReadVisitor::apply(CBuilding &node) {
    ScopedLock lock(node);
    apply(static_cast<C3DPolygon &>(node));
    const uint8_t type = node.GetType();
    node.SetBuildingStyle(static_cast<BuildingStyleCode>(m_reader.U8()));
    const std::wstring roof = m_reader.WStr();
    if (!roof.empty()) {
        // Buildings keep the name even when the file is missing.
        CheckResource(type, roof);
        node.SetRoofTexture(roof);
    }
    node.SetRoofScaleX(m_reader.F64(node.GetRoofScaleX()));
    node.SetRoofScaleY(m_reader.F64(node.GetRoofScaleY()));
    node.SetRoofRotateAngle(m_reader.F64(node.GetRoofRotateAngle()));
    node.SetRoofTilingMethod(static_cast<TilingMethodCode>(m_reader.U8()));
    node.SetRoofStyle(static_cast<RoofStyleCode>(m_reader.U8()));
    node.SetRooftopDeltaHeight(m_reader.F64(node.GetRooftopDeltaHeight()));
    node.SetRoofFillType(static_cast<FaceFillTypeCode>(m_reader.U8(FillDOM)));
    const int32_t sides = node.GetNumofVertices();
    for (int32_t i = 0; i < sides && !m_reader.Failed(); ++i) {
        CBuilding::CBuildingFace &face = node.GetSideFace(i);
        face.m_fillType = static_cast<FaceFillTypeCode>(m_reader.U8(FillDOM));
        face.m_color = m_reader.U32(face.m_color);
        const std::wstring texture = m_reader.WStr();
        if (!texture.empty()) {
            CheckResource(type, texture);
            node.SetNSideTexture(i, texture);
        }
        face.m_tilingMethod = static_cast<TilingMethodCode>(m_reader.U8());
        face.m_scaleX = m_reader.F64(face.m_scaleX);
        face.m_scaleY = m_reader.F64(face.m_scaleY);
    }
    const double offsetX = m_reader.F64();
    const double offsetY = m_reader.F64();
    node.SetTerrainTextureOffset(offsetX, offsetY);
    return 0;
}

long ReadVisitor::apply(CTerrainModifier &node) {
    ScopedLock lock(node);
    if (RecordFormat::ModifierHasPolylineParts(m_version))
        apply(static_cast<CPolyline &>(node));
    else
        apply(static_cast<CRenderable &>(node));
    node.SetElevationBehavior(static_cast<ElevationBehaviorMode>(m_reader.U8()));
    node.SetFlat(m_reader.Flag(true));
    node.SetFeather(m_reader.F64(node.GetFeather()));
    return 0;
}

long ReadVisitor::apply(CRectangle &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderablePrimitive &>(node));
    node.SetObjectWidth(m_reader.F64(node.GetObjectWidth()));
    node.SetObjectDepth(m_reader.F64(node.GetObjectDepth()));
    return 0;
}

long ReadVisitor::apply(CBox &node) {
    ScopedLock lock(node);
    apply(static_cast<CRectangle &>(node));
    node.SetHeight(m_reader.F64(node.GetHeight()));
    return 0;
}

long ReadVisitor::apply(CPyramid &node) {
    ScopedLock lock(node);
    apply(static_cast<CRectangle &>(node));
    node.SetHeight(m_reader.F64(node.GetHeight()));
    return 0;
}

long ReadVisitor::apply(CRegularPolygon &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderablePrimitive &>(node));
    node.SetRadius(m_reader.F64(node.GetRadius()));
    node.SetNumberofSegments(m_reader.I32(node.GetNumberofSegments()));
    if (m_reader.Flag())
        node.SetIsCircle();
    return 0;
}

long ReadVisitor::apply(CCylinder &node) {
    ScopedLock lock(node);
    apply(static_cast<CRegularPolygon &>(node));
    node.SetHeight(m_reader.F64(node.GetHeight()));
    return 0;
}

long ReadVisitor::apply(CCone &node) {
    ScopedLock lock(node);
    apply(static_cast<CRegularPolygon &>(node));
    node.SetHeight(m_reader.F64(node.GetHeight()));
    return 0;
}

long ReadVisitor::apply(CEllipse &node) {
    ScopedLock lock(node);
    apply(static_cast<CRegularPolygon &>(node));
    node.SetRadius2(m_reader.F64(node.GetRadius2()));
    return 0;
}

long ReadVisitor::apply(CArc &node) {
    ScopedLock lock(node);
    apply(static_cast<CEllipse &>(node));
    node.SetStartAngle(m_reader.F64(node.GetStartAngle()));
    node.SetEndAngle(m_reader.F64(node.GetEndAngle()));
    return 0;
}

long ReadVisitor::apply(CPipeLine &node) {
    ScopedLock lock(node);
    apply(static_cast<CRegularPolygon &>(node));
    node.SetEndEP(ReadVec3(m_reader));
    node.SetStartOffset(m_reader.F64(node.GetStartOffset()));
    node.SetEndOffset(m_reader.F64(node.GetEndOffset()));
    return 0;
}

long ReadVisitor::apply(CArrow &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderablePrimitive &>(node));
    const uint8_t style = m_reader.U8(static_cast<uint8_t>(node.GetStyle()));
    // The length goes first: the style's shape is built for it.
    node.SetLength(m_reader.F64(node.GetLength()));
    node.SetStyle(style);
    return 0;
}

long ReadVisitor::apply(C3DArrow &node) {
    ScopedLock lock(node);
    apply(static_cast<CArrow &>(node));
    node.SetHeight(m_reader.F64(node.GetHeight()));
    return 0;
}

long ReadVisitor::apply(CSphere &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderablePrimitive &>(node));
    node.SetRadius(m_reader.F64(node.GetRadius()));
    node.SetSegmentDensity(m_reader.I32(node.GetSegmentDensity()));
    node.SetSphereStyle(static_cast<SphereStyle>(m_reader.U8()));
    return 0;
}

long ReadVisitor::apply(CEllipsoid &node) {
    ScopedLock lock(node);
    apply(static_cast<CSphere &>(node));
    node.SetRadius2(m_reader.F64(node.GetRadius2()));
    node.SetRadius3(m_reader.F64(node.GetRadius3()));
    return 0;
}

long ReadVisitor::apply(CModel &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    const std::wstring file = m_reader.WStr();
    if (CheckResource(node.GetType(), file))
        ReportSetterFailure(node.GetType(), file, node.SetModelFileName(file));
    node.SetScaleFactor(m_reader.F64(node.GetScaleFactor()));
    node.SetFlipTexture(m_reader.Flag());
    node.SetModelType(static_cast<ModelTypeCode>(m_reader.U8()));
    return 0;
}

long ReadVisitor::apply(CDynamicObject &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    const uint8_t type = node.GetType();
    node.SetMotionStyle(static_cast<DynamicMotionStyle>(m_reader.U8()));
    node.SetDynamicType(static_cast<DynamicObjectType>(m_reader.U8()));
    const std::wstring file = m_reader.WStr();
    if (CheckResource(type, file))
        ReportSetterFailure(type, file, node.SetFileName(file));
    const std::wstring text = m_reader.WStr();
    if (!text.empty())
        node.SetText(text);
    const std::wstring fontName = m_reader.WStr();
    if (!fontName.empty())
        node.SetFontName(fontName);
    node.SetFontSize(m_reader.I32(node.GetFontSize()));
    node.SetFontStyle(m_reader.I32(node.GetFontStyle()));
    node.SetScaleFactor(m_reader.F64(node.GetScaleFactor()));
    node.SetFlipTexture(m_reader.Flag());
    if (!RecordFormat::HeightStyleInLocation(m_version))
        node.SetHeightStyle(static_cast<HeightStyleCode>(m_reader.U8(HeightAbsolute)));
    node.SetTurnSpeedRadians(m_reader.F64());
    node.SetCircularRout(m_reader.Flag());
    const int32_t count = m_reader.Count(kVec3Bytes + 8);
    for (int32_t i = 0; i < count; ++i) {
        DynamicWaypoint waypoint;
        waypoint.position = ReadVec3(m_reader);
        waypoint.speed = m_reader.F64();
        node.AppendWaypoint(waypoint);
    }
    const kmt::Vector3D orientation = node.GetOritation();
    node.RestartRoute(0);
    node.SetOritation(orientation);
    return 0;
}

namespace {

template <class ImageRecord> ImageRecord ReadImageLabelRecord(RecordReader &r, uint32_t version) {
    ImageRecord info;
    info.leaderMode = r.U32(info.leaderMode);
    info.leaderColor = r.U32(info.leaderColor);
    info.leaderLength = r.F64(info.leaderLength);
    info.alpha = r.F64(info.alpha);
    info.imageFileName = r.WStr();
    info.scaleFactor = r.F64(info.scaleFactor);
    info.keepScreenSize = r.U8(info.keepScreenSize);
    info.minViewAltitude = r.F64(info.minViewAltitude);
    info.fadePixelHeight = r.I32(info.fadePixelHeight);
    info.anchorHorizontal = r.I32(info.anchorHorizontal);
    info.anchorVertical = r.I32(info.anchorVertical);
    if (RecordFormat::HasLabelLastMember(version))
        info.orientationMode = r.I32(info.orientationMode);
    return info;
}

template <class LabelClass> void ApplyPlacementStyle(LabelClass &node, uint8_t style) {
    double x = 0, y = 0, z = 0;
    HeightStyleCode current = HeightAbsolute;
    node.GetBasicData(x, y, z, current);
    node.SetBasicData(x, y, z, static_cast<HeightStyleCode>(style));
}

} // namespace

long ReadVisitor::apply(Label &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    const uint8_t type = node.GetType();
    _LabelStruct info;
    info.leaderMode = m_reader.U32(info.leaderMode);
    info.leaderColor = m_reader.U32(info.leaderColor);
    info.leaderLength = m_reader.F64(info.leaderLength);
    info.text = m_reader.WStr();
    info.textColor = m_reader.U32(info.textColor);
    info.outlineColor = m_reader.U32(info.outlineColor);
    info.alpha = m_reader.F64(info.alpha);
    // An empty stored font name keeps the default face.
    const std::wstring fontName = m_reader.WStr();
    if (!fontName.empty())
        info.fontName = fontName;
    info.fontSize = m_reader.I32(info.fontSize);
    info.fontStyle = m_reader.I32(info.fontStyle);
    const std::wstring icon = m_reader.WStr();
    if (CheckResource(type, icon))
        info.iconFileName = icon;
    info.extraFileName = m_reader.WStr();
    CheckResource(type, info.extraFileName);
    info.extraValue1 = m_reader.I32(info.extraValue1);
    info.scaleFactor = m_reader.F64(info.scaleFactor);
    info.keepScreenSize = m_reader.U8(info.keepScreenSize);
    info.minViewAltitude = m_reader.F64(info.minViewAltitude);
    info.fadePixelHeight = m_reader.I32(info.fadePixelHeight);
    info.textOverIcon = m_reader.U8(info.textOverIcon);
    info.horizontalAlign = m_reader.I32(info.horizontalAlign);
    info.verticalAlign = m_reader.I32(info.verticalAlign);
    info.extraValue2 = m_reader.I32(info.extraValue2);
    info.anchorHorizontal = m_reader.I32(info.anchorHorizontal);
    info.anchorVertical = m_reader.I32(info.anchorVertical);
    if (RecordFormat::HasLabelLastMember(m_version))
        info.orientationMode = m_reader.I32(info.orientationMode);
    const uint8_t style = m_reader.U8(HeightAbsolute);
    node.SetLabelInfo(info);
    ApplyPlacementStyle(node, style);
    return 0;
}

long ReadVisitor::apply(ImageLabel &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    const _ImageLabelStruct info = ReadImageLabelRecord<_ImageLabelStruct>(m_reader, m_version);
    CheckResource(node.GetType(), info.imageFileName);
    const uint8_t style = m_reader.U8(HeightAbsolute);
    node.SetLabelInfo(info);
    ApplyPlacementStyle(node, style);
    return 0;
}

long ReadVisitor::apply(VideoLabel &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    const _VideoLabelStruct info = ReadImageLabelRecord<_VideoLabelStruct>(m_reader, m_version);
    CheckResource(node.GetType(), info.imageFileName);
    const uint8_t style = m_reader.U8(HeightAbsolute);
    node.SetLabelInfo(info);
    ApplyPlacementStyle(node, style);
    node.SetVolume(m_reader.I32(node.GetVolume()));
    node.SetMute(m_reader.Flag(node.GetMute()));
    node.SetPlayVideoOnStartup(m_reader.Flag(node.GetPlayVideoOnStartup()));
    return 0;
}

long ReadVisitor::apply(OverlayLabel &node) {
    ScopedLock lock(node);
    apply(static_cast<CInfoTreeItem &>(node));
    node.setText(m_reader.WStr());
    node.setFontName(m_reader.WStr());
    node.setFontSize(m_reader.I32(node.getFontSize()));
    node.setTextLayout(m_reader.I32(node.getTextLayout()));
    node.setImageFileName(m_reader.WStr());
    node.setColor(m_reader.U32(node.getColor()));
    node.setAlpha(m_reader.F32(node.getAlpha()));
    node.setSizeMode(m_reader.I32(node.getSizeMode()));
    node.setWidth(m_reader.F32(node.getWidth()));
    node.setHeight(m_reader.F32(node.getHeight()));
    node.setScreenOrgPtX(m_reader.F32(node.getScreenOrgPtX()));
    node.setScreenOrgPtY(m_reader.F32(node.getScreenOrgPtY()));
    node.setX(m_reader.F32(node.getX()));
    node.setY(m_reader.F32(node.getY()));
    node.setRealDepth(m_reader.F32(node.getRealDepth()));
    node.setRotation(m_reader.F32(node.getRotation()));
    return 0;
}

long ReadVisitor::apply(CTerrainRoute &node) {
    ScopedLock lock(node);
    apply(static_cast<CInfoTreeItem &>(node));
    node.SetHeightRelativeToGround(m_reader.Flag());
    node.SetAutoRepeate(m_reader.I32(node.GetAutoRepeate()));
    node.SetUseElevation(m_reader.Flag());
    node.SetUseSpeed(m_reader.Flag());
    node.SetUseCameraOffset(m_reader.Flag());
    // Position, tangent, six values and at least the name's count.
    const int32_t count = m_reader.Count(2 * kVec3Bytes + 6 * 8 + 4);
    node.SetCurrentWaypoint(m_reader.I32(node.GetCurrentWaypoint()));
    for (int32_t i = 0; i < count && !m_reader.Failed(); ++i) {
        CRouteWaypoint waypoint;
        waypoint.position = ReadVec3(m_reader);
        const kmt::Vector3D tangent = ReadVec3(m_reader);
        for (double &value : waypoint.values)
            value = m_reader.F64();
        waypoint.name = m_reader.WStr();
        node.AppendStoredWaypoint(waypoint, tangent);
    }
    return 0;
}

long ReadVisitor::apply(CTerrainVideo &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    const uint8_t type = node.GetType();
    const std::wstring video = m_reader.WStr();
    if (CheckResource(type, video) && !node.SetVideoFileName(video))
        ReportSetterFailure(type, video, 1);
    const std::wstring telemetry = m_reader.WStr();
    if (CheckResource(type, telemetry) && !node.SetTelemetryFileName(telemetry))
        ReportSetterFailure(type, telemetry, 1);
    node.SetUseTelemetry(m_reader.Flag());
    node.SetProjectionFieldOfView(m_reader.F64(node.GetProjectionFieldOfView()));
    node.SetShowProjectionLines(m_reader.Flag());
    node.SetVideoOpacity(m_reader.F64(node.GetVideoOpacity()));
    node.SetShowProjector(m_reader.Flag());
    node.SetProjectorLength(m_reader.F64(node.GetProjectorLength()));
    node.SetVolume(m_reader.I32(node.GetVolume()));
    node.SetMute(m_reader.Flag());
    node.SetPlayVideoOnStartup(m_reader.Flag());
    return 0;
}

long ReadVisitor::apply(CDrawArray &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    std::vector<kmt::Vector3D> vertices(static_cast<size_t>(m_reader.Count(kVec3Bytes)));
    for (kmt::Vector3D &v : vertices)
        v = ReadVec3(m_reader);
    std::vector<unsigned int> indices(static_cast<size_t>(m_reader.Count(4)));
    for (unsigned int &index : indices)
        index = m_reader.U32();
    std::vector<float> third(static_cast<size_t>(m_reader.Count(kVec3Bytes)) * 3);
    for (float &value : third)
        value = static_cast<float>(m_reader.F64());
    const uint8_t style = m_reader.U8(static_cast<uint8_t>(node.GetStyle()));
    node.AppendArrays(vertices, indices, third);
    node.SetStyle(style);
    return 0;
}

long ReadVisitor::apply(ParticleEffect &node) {
    ScopedLock lock(node);
    apply(static_cast<CRenderable &>(node));
    const std::wstring texture = m_reader.WStr();
    if (!texture.empty()) {
        CheckResource(node.GetType(), texture);
        node.setTextureFileName(texture);
    }
    node.setWindDirection(m_reader.F64(node.getWindDirection()));
    node.setWindForce(m_reader.F64(node.getWindForce()));
    const int32_t emitterKind = m_reader.I32();
    if (emitterKind == 1)
        node.setEmitterType(EmitterPoint);
    else if (emitterKind == 2)
        node.setEmitterType(EmitterEllipsoid);
    const double halfWidth = m_reader.F64(node.getEmitterHalfWidth());
    const double halfDepth = m_reader.F64(node.getEmitterHalfDepth());
    const double halfHeight = m_reader.F64(node.getEmitterHalfHeight());
    node.setEmitterHalfWidth(halfWidth);
    node.setEmitterHalfHeight(halfHeight);
    node.setEmitterHalfDepth(halfDepth);
    node.setEmittionRate(m_reader.F64(node.getEmittionRate()));
    node.setEmittionAngle(m_reader.F64(node.getEmittionAngle()));
    node.setParticleColorBirth(m_reader.U32(node.getParticleColorBirth()));
    node.setParticleColorDeath(m_reader.U32(node.getParticleColorDeath()));
    const double startTime = m_reader.F64();
    m_reader.F64(); // the run time: a restarted emitter begins at 0
    node.emitterStart(startTime);
    node.setEmittionVelocityMin(m_reader.F64(node.getEmittionVelocityMin()));
    node.setEmittionVelocityMax(m_reader.F64(node.getEmittionVelocityMax()));
    const double heading = m_reader.F64();
    const double pitch = m_reader.F64();
    node.setEmitterOrientation(heading, pitch);
    for (ParticleAffector &affector : node.getAffectors()) {
        const int32_t kind = m_reader.I32(-1);
        affector.firstFlag = m_reader.I32() == 1;
        affector.secondFlag = m_reader.I32() == 1;
        double parameters[3];
        for (double &parameter : parameters)
            parameter = m_reader.F64();
        // Each record restores its own affector. (Handing the wind's values
        // to the force affector would overwrite the force read before it.)
        if (kind == 0) {
            node.enableAffector(AffectorForce);
            node.setForceAffectorParameter(parameters[0], parameters[1], parameters[2]);
        } else if (kind == 10) {
            node.enableAffector(AffectorAcceleration);
            node.setAccelAffectorParameter(parameters[0], parameters[1], parameters[2]);
        } else if (kind == 50) {
            node.enableAffector(AffectorWind);
            std::copy(parameters, parameters + 3, affector.parameters);
        }
    }
    ParticleSystemValues &system = node.getParticleSystemValues();
    system.density = m_reader.F32(system.density);
    system.lifeTimeMin = m_reader.F32(system.lifeTimeMin);
    system.lifeTimeMax = m_reader.F32(system.lifeTimeMax);
    system.secondRangeMin = m_reader.F32(system.secondRangeMin);
    system.secondRangeMax = m_reader.F32(system.secondRangeMax);
    system.widthMin = m_reader.F64(system.widthMin);
    system.heightMin = m_reader.F64(system.heightMin);
    system.widthMax = m_reader.F64(system.widthMax);
    system.heightMax = m_reader.F64(system.heightMax);
    system.sizeScale = m_reader.F32(system.sizeScale);
    // Read and not applied: the attachment is made by the host again.
    m_reader.I32();
    m_reader.Str8();
    ReadVec3(m_reader);
    return 0;
}
