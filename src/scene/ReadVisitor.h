#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Vector3D.h"
#include "scene/CInfoTreeItem.h"
#include "scene/GuidSet.h"
#include "scene/NodeVisitor.h"
#include "scene/RecordReader.h"

class CMemoryStream;
class ObjectRegistry;

// Reads the tree section of a project or group file. Applied to a group, it
// reads exactly one record and creates the item it describes as a child of
// that group (a group record with its whole subtree); a stored root record
// puts its children into the group itself.
//
// The reader never touches the live tree: the caller applies it to a group
// that is not part of the tree, and moves the result into place only when the
// whole file was read without damage (see ProjectTree). Items are neither
// registered nor visible to other threads while they are read.
//
// The record type code names the kind (ObjectKind) that creates the item and
// reads its record; layers read theirs through their LayerRecordCodec.
class ReadVisitor : public NodeVisitor {
public:
    // Reads through reader. registry: the window's id map; its ids count as
    // taken (a stored id that is taken is not reused) unless the load replaces
    // the whole tree. Ids still queued for deferred release are always taken.
    ReadVisitor(RecordReader &reader, uint32_t version, const ObjectRegistry *registry,
                bool replacesTree);

    using NodeVisitor::apply;
    // Reads one record into node.
    long apply(CGroup &node) override;

    long apply(CInfoTreeItem &node) override;
    long apply(CLocation &node) override;
    long apply(CRenderable &node) override;

    bool Failed() const { return m_reader.Failed(); }

    // For the readers of the kinds.
    RecordReader &Reader() { return m_reader; }
    uint32_t Version() const { return m_version; }
    kmt::Vector3D ReadVec3();
    // Checks a stored resource path; a path that cannot be found, or that the
    // data-path policy refuses (a URL, a "/vsi…" name, a driver prefix, a
    // relative path leaving the project's folder), is listed as a failed
    // resource of the object type. False for none, not found or refused.
    bool CheckResource(uint8_t objectType, const std::wstring &path);
    // For names a record keeps as stored even when the file is missing: the
    // path after CheckResource, or empty when the policy refuses it, so that
    // no object is ever handed a name the file may not make it open.
    std::wstring StoredResource(uint8_t objectType, const std::wstring &path);
    // For names a record keeps unchecked: the path, or empty (listed as a
    // failed resource) when the policy refuses it.
    std::wstring AdmittedName(uint8_t objectType, const std::wstring &path);
    void ReportSetterFailure(uint8_t objectType, const std::wstring &path, long result);
    // The item part of a stored root record, when one was read: its client
    // data, description and viewing distance belong to the root group.
    const CInfoTreeItem *GetRootItemPart() const { return m_rootPart.get(); }

private:
    // True, logged and listed as a failed resource, for a name the data-path
    // policy refuses.
    static bool RefusedByPolicy(uint8_t objectType, const std::wstring &path);
    void ReadRecordInto(CGroup &group);
    void ReadGroupRecord(CGroup &parent, const std::string &storedId);
    void ReadLayerRecord(CGroup &parent, uint8_t type, const std::string &storedId);
    void ReadChildren(CGroup &group);
    // Gives the item the stored id unless that id is taken or no GUID.
    void AdoptStoredId(CInfoTreeItem &item, const std::string &storedId);
    // The same with the id parsed already: guid is null when the text is no
    // GUID.
    void AdoptStoredId(CInfoTreeItem &item, const std::string &storedId, const MyGUID *guid);
    // storedId: the id's text as the file holds it; guid: its value when the
    // text is a GUID.
    bool IsTaken(const std::string &storedId, const MyGUID *guid) const;

    RecordReader &m_reader;
    uint32_t m_version;
    const ObjectRegistry *m_registry;
    bool m_replacesTree;
    GuidSet m_idsOfThisLoad;
    std::unique_ptr<CInfoTreeItem> m_rootPart;
    int m_depth = 0;
};
