/*
 * Looks up, changes, searches and empties the one information tree that hangs below a static root
 * group. Calls that take a window handle run their body through GuardedWindowCall, and ids become
 * pointers through GetGroup or GetInfoTreeItem while the scene lock is held. An inserted item is
 * known in two places, the current window's registry and its group's child list, so both have to
 * change together. Deletion unlinks the item from its parent first and then hands its sub-tree,
 * children before their group, to the registries that index them.
 */
#include "scene/CInformationTree.h"

#include <atomic>
#include <cwctype>

#include "core/CLockable.h"
#include "scene/CInfoTreeItem.h"
#include "scene/CRenderable.h"
#include "scene/EntryGuard.h"
#include "scene/GetVisibleMaskVisitor.h"
#include "scene/GroupNesting.h"
#include "scene/ObjectRegistry.h"
#include "scene/RecordFormat.h"
#include "scene/RootId.h"
#include "scene/SceneLock.h"
#include "scene/SceneWindow.h"
#include "scene/SetVisibleMaskVisitor.h"

CGroup CInformationTree::m_root;
std::wstring CInformationTree::m_startUpObjectID;

namespace {

const std::string kRootIdText = kRootId;

// Atomic because SetReleaseHook and Release touch it without taking the scene lock.
std::atomic<void (*)()> g_releaseHook{nullptr};

bool IsRootId(const std::string &id) {
    return id == kRootIdText;
}

// The id an item is indexed under. A group answers the root id once it has
// left its parent, so its GUID text is read directly.
std::string IndexedId(const CInfoTreeItem &item) {
    // The qualified call bypasses CGroup's override, so the text stays the same whether or not a
    // group has a parent.
    return item.CInfoTreeItem::GetID();
}

// The root is no registry entry: it answers its fixed id in every window.
template <class T> T *FindInCurrentWindow(const std::string &id, CGroup &root) {
    if (IsRootId(id))
        return &root;
    // Callers that go on to use the pointer hold the scene lock themselves, since this one ends on
    // return; the lock is therefore taken twice by one thread and has to be re-entrant.
    ScopedLock lock(&SceneLock());
    ISceneWindow *window = SceneWindows::Current();
    if (!window)
        return nullptr;
    // An id that names an item of another kind gives null just like an unknown id, so GetGroup
    // fails for a layer's id.
    return dynamic_cast<T *>(window->GetObjectRegistry().Find(id));
}

// The item counts as within itself. A null group is never met on the way up, so the answer is then
// false; SetParent relies on this when the moved item is no group.
bool IsWithin(const CInfoTreeItem *item, const CGroup *group) {
    for (const CInfoTreeItem *node = item; node; node = node->GetParentGroup()) {
        if (node == group)
            return true;
    }
    return false;
}

// Items whose mask SetVisibility and GetVisibility reach one by one: the
// renderables and the scene and feature layers. Imagery layers carry a mask
// for the group walks only.
bool IsAddressedByVisibility(const CInfoTreeItem &item) {
    return item.HasVisibleMask() && item.GetType() != RecordFormat::kImageryLayerCode;
}

} // namespace

CGroup &CInformationTree::GetRoot() {
    return m_root;
}

const std::string &CInformationTree::GetRootID() {
    return kRootIdText;
}

std::wstring CInformationTree::GetStartUpObjectID() {
    ScopedLock lock(&SceneLock());
    return m_startUpObjectID;
}

void CInformationTree::SetStartUpObjectID(const std::wstring &id) {
    ScopedLock lock(&SceneLock());
    m_startUpObjectID = id;
}

bool CInformationTree::GetGroup(const std::string &id, CGroup *&group) {
    group = FindInCurrentWindow<CGroup>(id, m_root);
    return group != nullptr;
}

bool CInformationTree::GetInfoTreeItem(const std::string &id, CInfoTreeItem *&item) {
    item = FindInCurrentWindow<CInfoTreeItem>(id, m_root);
    return item != nullptr;
}

bool CInformationTree::IsGroup(const HWND &hWnd, const std::string &id) {
    return GuardedWindowCall(hWnd, false, [&](ISceneWindow &) {
        ScopedLock lock(&SceneLock());
        CGroup *group;
        return GetGroup(id, group);
    });
}

bool CInformationTree::InsertInfoTreeItem2Group(const std::string &groupId, CInfoTreeItem *item) {
    if (!item)
        return false;
    ScopedLock lock(&SceneLock());
    ISceneWindow *window = SceneWindows::Current();
    CGroup *group;
    // Without a window the item could never be found again to be deleted; an
    // item in a group already would be listed (and later queued) twice. A
    // tree nested deeper than a file can hold could be saved but never read.
    if (!window || item->GetParentGroup() || item == &m_root || !GetGroup(groupId, group) ||
        !GroupNesting::FitsBelow(*group, *item))
        return false;
    // The item has no parent yet, so a group's GetID would answer the root id here; the GUID text
    // is what later lookups pass in. When the insertion is refused, nothing has been registered
    // and the caller still owns the item.
    window->GetObjectRegistry().Register(IndexedId(*item), item);
    group->AddChild(item);
    return true;
}

long CInformationTree::AcceptVisitor(NodeVisitor &visitor, const std::string &id) {
    // Held for the whole visit: CGroup::traverse walks copied child lists and counts on this lock
    // to keep the children alive.
    ScopedLock lock(&SceneLock());
    CInfoTreeItem *item;
    if (!GetInfoTreeItem(id, item))
        return 1;
    return item->accept(visitor);
}

bool CInformationTree::CreateGroup(const HWND &hWnd, const std::wstring &name,
                                   const std::string &parentId, std::string &newId) {
    return GuardedWindowCall(hWnd, false, [&](ISceneWindow &) {
        ScopedLock lock(&SceneLock());
        CGroup *parent;
        if (!GetGroup(parentId, parent))
            return false;
        auto *group = new CGroup();
        group->SetDescription(name);
        if (!InsertInfoTreeItem2Group(parentId, group)) {
            // A refused group is in neither the registry nor a child list, so it can be deleted
            // directly instead of going through the deferred release.
            delete group;
            return false;
        }
        // Read only after the insertion, because a group without a parent answers the root id
        // instead of its own.
        newId = group->GetID();
        return true;
    });
}

bool CInformationTree::RenameGroup(const HWND &hWnd, const std::string &id,
                                   const std::wstring &name) {
    return GuardedWindowCall(hWnd, false, [&](ISceneWindow &) {
        // The root id would resolve to the root group, so it has to be turned away before the
        // lookup for the root's description to stay as it is.
        if (IsRootId(id))
            return false;
        ScopedLock lock(&SceneLock());
        CGroup *group;
        if (!GetGroup(id, group))
            return false;
        group->SetDescription(name);
        return true;
    });
}

bool CInformationTree::GetItemName(const HWND &hWnd, const std::string &id, std::wstring &name) {
    return GuardedWindowCall(hWnd, false, [&](ISceneWindow &) {
        if (IsRootId(id))
            return false;
        ScopedLock lock(&SceneLock());
        CInfoTreeItem *item;
        if (!GetInfoTreeItem(id, item))
            return false;
        name = item->GetDescription();
        return true;
    });
}

bool CInformationTree::SetParent(const HWND &hWnd, const std::string &itemId,
                                 const std::string &groupId) {
    return GuardedWindowCall(hWnd, false, [&](ISceneWindow &) {
        ScopedLock lock(&SceneLock());
        CInfoTreeItem *item;
        CGroup *group;
        if (!GetInfoTreeItem(itemId, item) || !GetGroup(groupId, group))
            return false;
        // The tree must stay a tree: the root never moves, and a group cannot go
        // below itself or one of its descendants.
        if (item == &m_root || IsWithin(group, dynamic_cast<CGroup *>(item)) ||
            !GroupNesting::FitsBelow(*group, *item))
            return false;
        // The old parent must let go first: RemoveChild clears the parent link that AddChild then
        // sets, and the other order would leave the item listed but without a parent. Moving A
        // within its own group turns A, B, C into B, C, A. The registry needs no change, as the id
        // stays the same.
        if (CGroup *current = item->GetParentGroup())
            current->RemoveChild(item);
        group->AddChild(item);
        return true;
    });
}

bool CInformationTree::SetClientData(const HWND &hWnd, const std::string &id, std::wstring data) {
    return GuardedWindowCall(hWnd, false, [&](ISceneWindow &) {
        ScopedLock lock(&SceneLock());
        CInfoTreeItem *item;
        if (!GetInfoTreeItem(id, item))
            return false;
        item->SetClientData(data);
        return true;
    });
}

bool CInformationTree::GetClientData(const HWND &hWnd, const std::string &id, std::wstring &data) {
    return GuardedWindowCall(hWnd, false, [&](ISceneWindow &) {
        ScopedLock lock(&SceneLock());
        CInfoTreeItem *item;
        if (!GetInfoTreeItem(id, item))
            return false;
        data = item->GetClientData();
        return true;
    });
}

bool CInformationTree::SetVisibility(const HWND &hWnd, const std::string &id, uint8_t mask) {
    return GuardedWindowCall(hWnd, false, [&](ISceneWindow &) {
        ScopedLock lock(&SceneLock());
        CInfoTreeItem *item;
        if (!GetInfoTreeItem(id, item))
            return false;
        // A group or an imagery layer is refused even though its id was found; groups are changed
        // through SetGroupVisibility.
        if (!IsAddressedByVisibility(*item))
            return false;
        item->SetVisibleMask(mask);
        return true;
    });
}

bool CInformationTree::GetVisibility(const HWND &hWnd, const std::string &id, uint8_t &mask) {
    return GuardedWindowCall(hWnd, false, [&](ISceneWindow &) {
        ScopedLock lock(&SceneLock());
        CInfoTreeItem *item;
        if (!GetInfoTreeItem(id, item))
            return false;
        if (!IsAddressedByVisibility(*item))
            return false;
        mask = item->GetVisibleMask();
        return true;
    });
}

long CInformationTree::SetGroupVisibility(const HWND &hWnd, const std::string &groupId,
                                          uint8_t mask) {
    return GuardedWindowCall(hWnd, SceneResult::kNotCurrentOrMissing, [&](ISceneWindow &) -> long {
        ScopedLock lock(&SceneLock());
        CGroup *group;
        if (!GetGroup(groupId, group))
            return SceneResult::kNotCurrentOrMissing;
        SetVisibleMaskVisitor visitor(mask);
        return group->accept(visitor);
    });
}

long CInformationTree::GetGroupVisibility(const HWND &hWnd, const std::string &groupId,
                                          uint8_t mask, GroupVisibility &visibility) {
    return GuardedWindowCall(hWnd, SceneResult::kNotCurrentOrMissing, [&](ISceneWindow &) -> long {
        ScopedLock lock(&SceneLock());
        CGroup *group;
        if (!GetGroup(groupId, group))
            return SceneResult::kNotCurrentOrMissing;
        GetVisibleMaskVisitor visitor(mask);
        // The accept result is not used, since the answer collects in the visitor. The caller's
        // variable is written only once the group was found.
        group->accept(visitor);
        visibility = visitor.GetResult();
        return SceneResult::kOk;
    });
}

long CInformationTree::SetGroupAttribute(const HWND &hWnd, const std::string &groupId,
                                         uint8_t attribute) {
    return GuardedWindowCall(hWnd, SceneResult::kNotCurrentOrMissing, [&](ISceneWindow &) -> long {
        // CheckParentAttribute climbs up to the root, so a bit cleared there would count against
        // every item in the tree. Reading the root's attribute is allowed.
        if (IsRootId(groupId))
            return SceneResult::kNotCurrentOrMissing;
        ScopedLock lock(&SceneLock());
        CGroup *group;
        if (!GetGroup(groupId, group))
            return SceneResult::kNotCurrentOrMissing;
        group->SetAttribute(attribute);
        return SceneResult::kOk;
    });
}

long CInformationTree::GetGroupAttribute(const HWND &hWnd, const std::string &groupId,
                                         GroupAttribute &attribute) {
    return GuardedWindowCall(hWnd, SceneResult::kNotCurrentOrMissing, [&](ISceneWindow &) -> long {
        ScopedLock lock(&SceneLock());
        CGroup *group;
        if (!GetGroup(groupId, group))
            return SceneResult::kNotCurrentOrMissing;
        attribute = static_cast<GroupAttribute>(group->GetAttribute());
        return SceneResult::kOk;
    });
}

bool CInformationTree::DeleteItem(const HWND &hWnd, const std::string &id) {
    return GuardedWindowCall(hWnd, false, [&](ISceneWindow &window) {
        // The sub-tree may hold items another window indexed.
        TreeRemovalLocks locks(&window);
        if (IsRootId(id)) {
            // The list is read afresh on each pass because deleting the first child shortens it:
            // A, B becomes B, then empty. Each pass must take the first child out, or the loop
            // would not end, which is why a failed DeleteItem is followed by an explicit removal.
            // The nested call takes the same locks again on this thread.
            while (m_root.HasChild()) {
                CInfoTreeItem *first = m_root.GetChildren().front();
                // The lookup asks only the current window's registry, so a child indexed by
                // another window also fails here; DeleteSubTree then finds its owner.
                if (!DeleteItem(hWnd, IndexedId(*first))) {
                    // Not indexed (linked in directly): it still leaves the tree.
                    m_root.RemoveChild(first);
                    DeleteSubTree(window, first);
                }
            }
            return true;
        }
        CInfoTreeItem *item;
        if (!GetInfoTreeItem(id, item))
            return false;
        if (CGroup *parent = item->GetParentGroup())
            parent->RemoveChild(item);
        DeleteSubTree(window, item);
        return true;
    });
}

// Works from the leaves up: for a group G holding A and B, A and B are handed over first, then G's
// list is emptied, then G itself follows. The item's own entry in its parent's list is not touched
// here, so callers unlink it beforehand or, in the recursion, the parent's ClearChildren does it.
bool CInformationTree::DeleteSubTree(ISceneWindow &window, CInfoTreeItem *item) {
    ScopedLock lock(&SceneLock());
    if (auto *group = dynamic_cast<CGroup *>(item)) {
        for (CInfoTreeItem *child : group->GetChildren())
            DeleteSubTree(window, child);
        group->ClearChildren();
    }
    // The root is a static object and must not reach a release queue; it is only emptied.
    if (item == &m_root)
        return true;
    // The tree is shared but each registry releases only what it indexes: the
    // window whose id map holds the item queues it, so no other registry is
    // left pointing at a destroyed object. An item no window indexes (linked
    // in directly, or its window has closed) goes to the acting window.
    const std::string id = IndexedId(*item);
    if (ISceneWindow *owner = SceneWindows::FindOwner(*item, id, &window))
        RemoveSceneObject(*owner, id);
    else {
        SceneWindows::ForgetDrawable(window, *item);
        window.GetObjectRegistry().DeferRelease(id, item);
    }
    return true;
}

void CInformationTree::SetReleaseHook(void (*hook)()) {
    g_releaseHook = hook;
}

// The hook is loaded once into a local, so the pointer tested is the pointer called even if
// SetReleaseHook runs in between. It runs before this function takes a lock, and also when there
// is no window.
void CInformationTree::Release(ISceneWindow *window) {
    // The loaders' queued requests name layers and items about to go.
    if (void (*hook)() = g_releaseHook.load())
        hook();
    if (!window)
        window = SceneWindows::Current();
    if (!window) {
        ScopedLock lock(&SceneLock());
        m_startUpObjectID.clear();
        return;
    }
    TreeRemovalLocks locks(window);
    // Runs before the registry is cleared, while the id maps can still tell which window owns each
    // item. The root survives with an empty list, ready for new items.
    DeleteSubTree(*window, &m_root);
    window->GetObjectRegistry().Clear();
    m_startUpObjectID.clear();
}

namespace {

// Both loops stop where begin meets end, so text made only of stripped characters gives an empty
// string: three blanks leave begin and end at 3, and substr(3, 0) is valid at the end of the text.
std::wstring Trim(const std::wstring &text, bool (*strip)(wchar_t)) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && strip(text[begin]))
        ++begin;
    while (end > begin && strip(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool IsBlank(wchar_t c) {
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}
bool IsBackslash(wchar_t c) {
    return c == L'\\';
}

} // namespace

// Matches the path against the children of start, never against start itself. For "A\B" the head
// is "A" and the search goes on with "B" below each child named A. A leaf in the middle of a path
// gives null, and the next sibling of that name is tried.
CInfoTreeItem *CInformationTree::FindSubTree(const std::wstring &path, CInfoTreeItem *start) {
    auto *group = dynamic_cast<CGroup *>(start);
    if (!group)
        return nullptr;
    const size_t separator = path.find(L'\\');
    // Without a separator the count is npos and the head is the whole remaining path. The
    // comparison is exact, including case.
    const std::wstring head = path.substr(0, separator);
    for (CInfoTreeItem *child : group->GetChildren()) {
        if (child->GetDescription() != head)
            continue;
        if (separator == std::wstring::npos)
            return child;
        // Every sibling of that name is tried: the path may continue in any.
        if (CInfoTreeItem *hit = FindSubTree(path.substr(separator + 1), child))
            return hit;
    }
    return nullptr;
}

bool CInformationTree::FindItem(const HWND &hWnd, std::wstring path, std::string &id) {
    return GuardedWindowCall(hWnd, false, [&](ISceneWindow &) {
        ScopedLock lock(&SceneLock());
        path = Trim(Trim(path, IsBlank), IsBackslash);
        CInfoTreeItem *item = FindSubTree(path, &m_root);
        if (!item)
            return false;
        id = item->GetID();
        return true;
    });
}

bool CInformationTree::GetNextItem(const HWND &hWnd, const std::string &id, uint8_t code,
                                   std::string &result) {
    return GuardedWindowCall(hWnd, false, [&](ISceneWindow &) {
        constexpr uint8_t kFirstChild = 11;
        constexpr uint8_t kNextSibling = 13;
        constexpr uint8_t kParent = 15;
        constexpr uint8_t kPreviousSibling = 16;
        constexpr uint8_t kRoot = 18;
        ScopedLock lock(&SceneLock());
        // Answered before any lookup, so the id passed in does not matter for this code.
        if (code == kRoot) {
            result = kRootIdText;
            return true;
        }
        if (code == kFirstChild) {
            CGroup *group;
            if (!GetGroup(id, group) || !group->HasChild())
                return false;
            result = group->GetChildren().front()->GetID();
            return true;
        }
        if (code != kNextSibling && code != kParent && code != kPreviousSibling)
            return false;
        CInfoTreeItem *item;
        if (!GetInfoTreeItem(id, item))
            return false;
        // The root has no parent, so asking for its parent or a sibling fails. For a direct child
        // of the root, the parent's GetID gives the fixed root id.
        CGroup *parent = item->GetParentGroup();
        if (!parent)
            return false;
        if (code == kParent) {
            result = parent->GetID();
            return true;
        }
        const std::vector<CInfoTreeItem *> siblings = parent->GetChildren();
        // In A, B, C the item B has index 1, so next gives C and previous gives A. There is no
        // wrap-around: next of C and previous of A fail and leave the result untouched. The test
        // for index 0 also keeps the unsigned i - 1 from wrapping.
        for (size_t i = 0; i < siblings.size(); ++i) {
            if (siblings[i] != item)
                continue;
            if (code == kNextSibling) {
                if (i + 1 >= siblings.size())
                    return false;
                result = siblings[i + 1]->GetID();
            } else {
                if (i == 0)
                    return false;
                result = siblings[i - 1]->GetID();
            }
            return true;
        }
        // Reached when the item's parent link names a group whose list does not hold it.
        return false;
    });
}
