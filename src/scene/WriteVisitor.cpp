/*
 * Serialises tree items as a run of fields, each class's apply calling its base's before adding
 * its own. The item, location and renderable visits first offer the node to WriteAsKind, which
 * passes it to the layer path or to a registered kind's writer. That writer comes back through the
 * same visits for the base part, and m_kindRecord makes them write plain fields this time. The
 * order of the writes and the version checks make up the layout, so a reader has to follow both
 * exactly.
 */
#include "scene/WriteVisitor.h"

#include "core/LogFile.h"
#include "scene/CGroup.h"
#include "scene/CMemoryStream.h"
#include "scene/CRenderable.h"
#include "scene/LayerBlock.h"
#include "scene/LayerRecordCodec.h"
#include "scene/ObjectKind.h"
#include "scene/RecordFormat.h"
#include "scene/RecordWriter.h"
#include "scene/ResPacker.h"

WriteVisitor::WriteVisitor(CMemoryStream &stream, uint32_t version)
    : m_stream(stream), m_version(version) {}

void WriteVisitor::WritePath(const std::wstring &path) {
    m_stream.WriteWString(ResPacker::instance().GetFile(path, L""));
}

bool WriteVisitor::WriteAsKind(CInfoTreeItem &node) {
    // The kind's own writer asks for the part of a base class.
    if (m_kindRecord == &node)
        return false;
    // Saved and put back afterwards, so a writer that visits another item in between does not lose
    // its own mark.
    CInfoTreeItem *const outer = m_kindRecord;
    m_kindRecord = &node;
    bool written = false;
    const uint8_t type = node.GetType();
    if (RecordFormat::IsLayerCode(type)) {
        WriteLayer(node);
        written = true;
    } else if (const ObjectKind *kind = ObjectKinds::Find(type); kind && kind->write) {
        written = kind->write(*this, node);
    }
    m_kindRecord = outer;
    return written;
}

long WriteVisitor::apply(CInfoTreeItem &node) {
    if (WriteAsKind(node))
        return 0;
    ScopedLock lock(node);
    RecordWriter w(m_stream);
    const uint8_t type = node.GetType();
    w.I32(type);
    // Type 0 gets its code and nothing more from this part.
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
    if (WriteAsKind(node))
        return 0;
    ScopedLock lock(node);
    // Takes the same item's lock again, so the lock has to be re-entrant.
    apply(static_cast<CInfoTreeItem &>(node));
    RecordWriter w(m_stream);
    if (RecordFormat::HeightStyleInLocation(m_version))
        w.U8(static_cast<uint8_t>(node.GetHeightStyle()));
    w.Vec3(node.GetPosition());
    w.Vec3(node.GetOritation());
    return 0;
}

long WriteVisitor::apply(CRenderable &node) {
    if (WriteAsKind(node))
        return 0;
    ScopedLock lock(node);
    apply(static_cast<CLocation &>(node));
    RecordWriter w(m_stream);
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
            // While the parent is not resolved to an object, its pending id is written instead, so
            // the link is not lost on saving.
            w.Str8(carrier != nullptr ? carrier->GetID() : node.GetPendingParentId());
        }
    }
    return 0;
}

long WriteVisitor::apply(CGroup &node) {
    // A group not marked for saving leaves no trace, and its subtree is not visited either.
    if ((node.GetAttribute() & GroupSavedToProject) == 0)
        return 0;
    {
        // The group's own record under its lock; the children are written
        // after it is let go (see CGroup::traverse).
        ScopedLock lock(node);
        g_reportLog.Debug("WriteVisitor: %d", static_cast<int>(node.GetType()));
        apply(static_cast<CInfoTreeItem &>(node));
        const std::vector<CInfoTreeItem *> children = node.GetChildren();
        // The count precedes the children's records, so this loop must skip exactly the groups
        // that the check at the top of this method refuses. With three children, one of them an
        // unsaved group, 2 is written.
        int32_t count = 0;
        for (CInfoTreeItem *child : children) {
            if (child->GetType() == CGroup::kType &&
                (static_cast<CGroup *>(child)->GetAttribute() & GroupSavedToProject) == 0)
                continue;
            g_reportLog.Debug("WriteVisitor: %d", static_cast<int>(child->GetType()));
            ++count;
        }
        RecordWriter w(m_stream);
        w.I32(count);
        if (RecordFormat::HasGroupAttribute(m_version))
            w.U8(node.GetAttribute());
    }
    // Visits the unsaved groups too; they return at once without writing, which keeps the records
    // in step with the count.
    node.traverse(*this);
    return 0;
}

void WriteVisitor::WriteLayer(CInfoTreeItem &layer) {
    {
        ScopedLock lock(layer);
        // WriteAsKind has already marked the layer, so this writes only the common item fields.
        apply(layer);
    }
    // The kind's own record is written without the layer's lock: its codec
    // takes the locks its fields live under, and some of those come before
    // an object's lock (the imagery layers' link lock).
    LayerBlockWriter block(m_stream);
    // A layer type without a codec still gets its block, finished with nothing saved into it.
    if (ILayerRecordCodec *codec = LayerRecordCodecs::Find(layer.GetType()))
        codec->Save(layer, m_stream);
    block.Finish();
}
