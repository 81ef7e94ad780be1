/*
 * Moves the tree section of a project or group file between the scene and a byte stream. Writing
 * measures the group nesting first, then sends a second visitor over the same item. Reading fills
 * a private staging group, which owns its items until they are committed to a target group and
 * registered by id. A load therefore runs Read, then any queries on the staged items, then Commit;
 * destroying the object without Commit frees what was staged.
 */
#include "scene/ProjectTree.h"

#include <algorithm>

#include "scene/CInformationTree.h"
#include "scene/GroupNesting.h"
#include "scene/ObjectRegistry.h"
#include "scene/ProjectFile.h"
#include "scene/ReadVisitor.h"
#include "scene/RootId.h"
#include "scene/SceneLock.h"
#include "scene/SceneTypes.h"
#include "scene/WriteVisitor.h"

namespace {

void DeleteSubtree(CInfoTreeItem *item) {
    if (item->GetType() == CGroup::kType) {
        auto *group = static_cast<CGroup *>(item);
        for (CInfoTreeItem *child : group->GetChildren())
            DeleteSubtree(child);
        // The child pointers are already freed here, so the list is emptied before the group
        // itself is deleted.
        group->ClearChildren();
    }
    delete item;
}

void RegisterSubtree(CInfoTreeItem *item, ObjectRegistry &registry) {
    registry.Register(item->GetID(), item);
    if (item->GetType() == CGroup::kType)
        for (CInfoTreeItem *child : static_cast<CGroup *>(item)->GetChildren())
            RegisterSubtree(child, registry);
}

size_t CountSubtree(const CInfoTreeItem *item) {
    size_t count = 1;
    if (item->GetType() == CGroup::kType)
        for (const CInfoTreeItem *child : static_cast<const CGroup *>(item)->GetChildren())
            count += CountSubtree(child);
    return count;
}

// Levels of groups a file holding the visited item would nest: the root's
// own record adds none (its children go straight below the root).
class SavedNestingProbe : public NodeVisitor {
public:
    explicit SavedNestingProbe(bool isRoot) : m_isRoot(isRoot) {}
    using NodeVisitor::apply;
    long apply(CGroup &node) override {
        // For a root holding group A, which holds group B, three levels less the root's own gives
        // 2.
        levels = GroupNesting::LevelsOf(node) - (m_isRoot ? 1 : 0);
        return 0;
    }
    // An item that is no group leaves levels at 0 and so passes the depth check.
    long apply(CInfoTreeItem &) override { return 0; }
    int levels = 0;

private:
    bool m_isRoot;
};

} // namespace

long ProjectTree::Write(CMemoryStream &stream, const std::string &itemId) {
    // One hold over the check and the write: the tree cannot deepen between.
    ScopedLock lock(&SceneLock());
    SavedNestingProbe probe(itemId == kRootId);
    if (CInformationTree::AcceptVisitor(probe, itemId) == 1)
        return SceneResult::kNotCurrentOrMissing;
    // A file no reader would accept is not written; the old one stays.
    if (probe.levels > GroupNesting::kMaxDepth)
        return SceneResult::kCannotWrite;
    WriteVisitor visitor(stream, ProjectFormat::kCurrentVersion);
    CInformationTree::AcceptVisitor(visitor, itemId);
    return SceneResult::kOk;
}

ProjectTree::ProjectTree(uint32_t version, const ObjectRegistry *registry, bool replacesTree)
    : m_version(version), m_registry(registry), m_replacesTree(replacesTree) {}

ProjectTree::~ProjectTree() {
    for (CInfoTreeItem *child : m_staging.GetChildren())
        DeleteSubtree(child);
    m_staging.ClearChildren();
}

bool ProjectTree::Read(RecordReader &reader) {
    ReadVisitor visitor(reader, m_version, m_registry, m_replacesTree);
    m_staging.accept(visitor);
    // A group joins its parent before its own children are read, so a failure can leave
    // half-filled groups in staging; they are freed here.
    if (reader.Failed()) {
        for (CInfoTreeItem *child : m_staging.GetChildren())
            DeleteSubtree(child);
        m_staging.ClearChildren();
        return false;
    }
    // The visitor owns the root part and dies with this call, so its values are copied out.
    if (const CInfoTreeItem *rootPart = visitor.GetRootItemPart()) {
        m_rootPart.SetClientData(rootPart->GetClientData());
        m_rootPart.SetDescription(rootPart->GetDescription());
        m_rootPart.SetViewingDistance(rootPart->GetViewingDistance());
        m_hasRootPart = true;
    }
    return true;
}

void ProjectTree::Commit(CGroup &target, ObjectRegistry &registry, CInfoTreeItem *rootPartTarget) {
    platform::CriticalSection &sceneLock = SceneLock();
    sceneLock.Enter();
    for (CInfoTreeItem *child : m_staging.GetChildren()) {
        target.AddChild(child);
        RegisterSubtree(child, registry);
    }
    // The target holds these items now; left in staging, they would be deleted by the destructor.
    m_staging.ClearChildren();
    if (m_hasRootPart && rootPartTarget != nullptr) {
        rootPartTarget->SetClientData(m_rootPart.GetClientData());
        rootPartTarget->SetDescription(m_rootPart.GetDescription());
        rootPartTarget->SetViewingDistance(m_rootPart.GetViewingDistance());
    }
    // The lock is released by hand, so an early return added above must also leave it.
    sceneLock.Leave();
}

// Counts staged items only, so it gives 0 after Commit. A group with two labels counts 3.
size_t ProjectTree::GetItemCount() const {
    size_t count = 0;
    for (const CInfoTreeItem *child : m_staging.GetChildren())
        count += CountSubtree(child);
    return count;
}

int ProjectTree::GetGroupLevels() const {
    int levels = 0;
    // Siblings don't add up: a label beside a group that holds another group gives max(0, 2) = 2.
    for (const CInfoTreeItem *child : m_staging.GetChildren())
        levels = std::max(levels, GroupNesting::LevelsOf(*child));
    return levels;
}
