#include "scene/ReadVisitor.h"

#include <algorithm>

#include "core/CCoordSystem.h"
#include "core/ConnectionStringMask.h"
#include "core/DataPathPolicy.h"
#include "core/LogFile.h"
#include "core/MathConstants.h"
#include "platform/sendrik/CommonFunc.h"
#include "scene/CGroup.h"
#include "scene/CRenderable.h"
#include "scene/GroupNesting.h"
#include "scene/LayerBlock.h"
#include "scene/LayerRecordCodec.h"
#include "scene/MyGUID.h"
#include "scene/ObjectKind.h"
#include "scene/ObjectRegistry.h"
#include "scene/RecordFormat.h"
#include "scene/ResPacker.h"
#include "scene/RootId.h"

kmt::Vector3D ReadVisitor::ReadVec3() {
    kmt::Vector3D v;
    v.x = m_reader.F64();
    v.y = m_reader.F64();
    v.z = m_reader.F64();
    return v;
}

ReadVisitor::ReadVisitor(RecordReader &reader, uint32_t version, const ObjectRegistry *registry,
                         bool replacesTree)
    : m_reader(reader), m_version(version), m_registry(registry), m_replacesTree(replacesTree) {}

bool ReadVisitor::IsTaken(const std::string &storedId, const MyGUID *guid) const {
    // Every item's id is a GUID: text that is none names no item of this load.
    if (guid != nullptr && m_idsOfThisLoad.Contains(*guid))
        return true;
    if (m_registry == nullptr)
        return false;
    // An object deleted in this frame still waits under its id; a second
    // object queued under the same id later could never be released.
    return m_registry->IsDeferred(storedId) ||
           (!m_replacesTree && m_registry->Find(storedId) != nullptr);
}

void ReadVisitor::AdoptStoredId(CInfoTreeItem &item, const std::string &storedId) {
    MyGUID guid;
    AdoptStoredId(item, storedId, MyGUID::Parse(storedId, guid) ? &guid : nullptr);
}

void ReadVisitor::AdoptStoredId(CInfoTreeItem &item, const std::string &storedId,
                                const MyGUID *guid) {
    // Only real GUIDs are adopted: text that is no GUID would give every such
    // item the same all-zero id.
    if (guid != nullptr && !guid->IsZero() && !IsTaken(storedId, guid))
        item.SetGUID(*guid);
    m_idsOfThisLoad.Insert(item.GetGUID());
}

bool ReadVisitor::RefusedByPolicy(uint8_t objectType, const std::wstring &path) {
    if (path.empty() || DataPathPolicy::AdmitsStoredName(path))
        return false;
    g_reportLog.Error(L"Resource \"%s\" is no local file of the project; it is not opened",
                      MaskConnectionPassword(path).c_str());
    ResPacker::instance().AddErrorInfo(objectType, path,
                                       static_cast<int32_t>(SceneResult::kResourceNotFound));
    return true;
}

bool ReadVisitor::CheckResource(uint8_t objectType, const std::wstring &path) {
    if (path.empty() || RefusedByPolicy(objectType, path))
        return false;
    ResPacker::instance().NoteReceivedPath(path);
    const ResPacker::Location where = ResPacker::instance().Locate(path);
    ResPacker::instance().NoteReceivedPath(where.resolved);
    bool found = !where.resolved.empty();
    if (found && platform::GetCommonFunc()->ClassifyPath(where.resolved.c_str()) !=
                     platform::ICommonFunc::kServicePath)
        found = ResourcePath::FileExists(where.located);
    if (!found)
        ResPacker::instance().AddErrorInfo(objectType, path,
                                           static_cast<int32_t>(SceneResult::kResourceNotFound));
    return found;
}

std::wstring ReadVisitor::StoredResource(uint8_t objectType, const std::wstring &path) {
    CheckResource(objectType, path);
    return DataPathPolicy::AdmitsStoredName(path) ? path : std::wstring();
}

std::wstring ReadVisitor::AdmittedName(uint8_t objectType, const std::wstring &path) {
    return RefusedByPolicy(objectType, path) ? std::wstring() : path;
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
    if (RecordFormat::IsLayerCode(type)) {
        ResPacker::instance().IncrementTotalItem();
        ReadLayerRecord(group, type, storedId);
        return;
    }
    // The set of this load's ids is megabytes for a large project, and each
    // lookup a cache miss: the id's slot is fetched while the object is made.
    MyGUID guid;
    const bool isGuid = MyGUID::Parse(storedId, guid);
    if (isGuid)
        m_idsOfThisLoad.Prefetch(guid);
    const ObjectKind *kind = ObjectKinds::Find(type);
    std::unique_ptr<CInfoTreeItem> item(kind && kind->create && kind->read ? kind->create()
                                                                           : nullptr);
    if (!item) {
        // No writer produces other codes: whatever follows cannot be told
        // apart from noise, so the file is taken as damaged.
        m_reader.Fail();
        return;
    }
    ResPacker::instance().IncrementTotalItem();
    // The kind reads the whole chain of its class, base first.
    kind->read(*this, *item);
    if (m_reader.Failed())
        return;
    AdoptStoredId(*item, storedId, isGuid ? &guid : nullptr);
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
    MyGUID storedGuid;
    const bool isGuid = MyGUID::Parse(storedId, storedGuid);
    const bool duplicate = type != RecordFormat::kFeatureLayerCode &&
                           IsTaken(storedId, isGuid ? &storedGuid : nullptr);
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
                m_idsOfThisLoad.Insert(layer->GetGUID());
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
    const kmt::Vector3D position = ReadVec3();
    const kmt::Vector3D angles = ReadVec3();
    // Placed as a host places it, so that whatever follows the location (a
    // label's drawn anchor, a particle emitter, a moving object's parts)
    // follows it here too; the stored altitude is absolute.
    kmt::Vector3D source = position;
    CCoordSystem::WorldToSource(source);
    node.SetPosition(source.x, source.y, source.z, angles.x * kmt::math::kRadToDeg,
                     angles.y * kmt::math::kRadToDeg, angles.z * kmt::math::kRadToDeg,
                     PositionFlags::kAbsoluteAltitude);
    // Then kept as stored, world metres and radians: the conversions round,
    // and a load followed by a save writes the same bytes.
    node.SetPosition(position);
    node.SetOritation(angles);
    // The placing sampled the ground of a terrain that may have no tiles yet:
    // the height above it is taken again from the ground there is when it is
    // next asked for, or a relative object would keep the unloaded ground's
    // difference and climb by it once the tiles arrive.
    node.SetHeightStyle(node.GetHeightStyle());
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
            node.SetAttachOffset(ReadVec3());
            // The carrier may come later in the file: the attachment is made
            // from the id once the tree is in place.
            node.SetPendingParentId(m_reader.Str8());
        }
    }
    return 0;
}
