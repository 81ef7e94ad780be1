#pragma once

#include <cstdint>
#include <string>

#include "scene/NodeVisitor.h"

class CMemoryStream;

// Writes the tree section of a project or group file: applied to an item, it
// appends that item's record and, for a group, the records of its subtree.
// Each class writes its own part after its base's, base first; the item is
// locked for the time of its record, a group while its children are written.
//
// The records of the kinds above the scene are written by the functions each
// kind registers (ObjectKind), found by the item's type code; layers write
// their own part through their LayerRecordCodec.
class WriteVisitor : public NodeVisitor {
public:
    // The stream belongs to the caller; the version gates fields (the writer
    // of this system always gives the current version).
    WriteVisitor(CMemoryStream &stream, uint32_t version);

    using NodeVisitor::apply;
    long apply(CInfoTreeItem &node) override;
    long apply(CLocation &node) override;
    long apply(CRenderable &node) override;
    long apply(CGroup &node) override;

    // For the writers of the kinds.
    CMemoryStream &Stream() { return m_stream; }
    uint32_t Version() const { return m_version; }
    // A resource path as the packer wants it stored.
    void WritePath(const std::wstring &path);

private:
    // Writes the whole record when the item's type code has a registered
    // kind (or is a layer); false leaves it to the visit in progress.
    bool WriteAsKind(CInfoTreeItem &node);
    void WriteLayer(CInfoTreeItem &layer);

    CMemoryStream &m_stream;
    uint32_t m_version;
    // The item whose kind is writing its record right now.
    CInfoTreeItem *m_kindRecord = nullptr;
};
