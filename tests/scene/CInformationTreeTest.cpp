/*
 * Exercises the static information tree through its window-checked calls: creating, naming,
 * finding, moving, deleting and showing items, and inserting scene layers. Items are addressed by
 * id text, and a call is refused when the window, the id or the kind of item does not fit. Some
 * calls answer with a bool and others with a code in which 0 means success, so the expectations
 * differ in form. Deletion takes an item out of the tree and the registry at once, while the
 * object itself waits for ProcessDeferred.
 */
#include <gtest/gtest.h>

#include "SceneTestWindow.h"
#include "primitives/CBox.h"
#include "scene/CInformationTree.h"
#include "scene/CRenderable.h"
#include "scenelayer/CSceneLayer.h"
#include "terrain/CImageryLayer.h"

namespace {

const std::string kRoot = "__ROOT__";

class CInformationTreeTest : public SceneTest {
protected:
    // The box is allocated with new because the tree disposes of it later through the deferred
    // queue. A failed insertion is recorded as a test failure, but the box is still returned.
    CBox *NewBox(const std::string &group, const wchar_t *name = L"box") {
        auto *box =
            new CBox(kmt::Vector3D(6378137, 0, 0), 1, 1, 1, 0, 0, 0, 0, HeightAbsolute, name);
        EXPECT_TRUE(CInformationTree::InsertInfoTreeItem2Group(group, box));
        return box;
    }
    // An invented handle value, used to call the tree on behalf of a window that is not its own.
    HWND Other() const { return reinterpret_cast<HWND>(0x1234); }
};

TEST_F(CInformationTreeTest, TheRootIsAGroupThatCannotBeRenamedOrReattributed) {
    EXPECT_EQ(kRoot, CInformationTree::GetRootID());
    EXPECT_TRUE(CInformationTree::IsGroup(Window(), kRoot));
    EXPECT_FALSE(CInformationTree::RenameGroup(Window(), kRoot, L"x"));
    std::wstring name;
    EXPECT_FALSE(CInformationTree::GetItemName(Window(), kRoot, name));
    // Here 1 reports the refusal; the attribute read next is still 255, so nothing was stored.
    EXPECT_EQ(1, CInformationTree::SetGroupAttribute(Window(), kRoot, 1));
    GroupAttribute attribute{};
    EXPECT_EQ(0, CInformationTree::GetGroupAttribute(Window(), kRoot, attribute));
    EXPECT_EQ(255, attribute);
    EXPECT_TRUE(CInformationTree::SetClientData(Window(), kRoot, L"data"));
    std::wstring data;
    EXPECT_TRUE(CInformationTree::GetClientData(Window(), kRoot, data));
    EXPECT_EQ(L"data", data);
    // The root is static and cannot be deleted, so the data is emptied here rather than left on it
    // for later tests.
    CInformationTree::SetClientData(Window(), kRoot, L"");
}

TEST_F(CInformationTreeTest, WrongWindowChangesNothing) {
    const std::string group = NewGroup(kRoot, L"g");
    std::string id;
    EXPECT_FALSE(CInformationTree::IsGroup(Other(), kRoot));
    EXPECT_FALSE(CInformationTree::CreateGroup(Other(), L"x", kRoot, id));
    EXPECT_FALSE(CInformationTree::RenameGroup(Other(), group, L"renamed"));
    EXPECT_EQ(1, CInformationTree::SetGroupAttribute(Other(), group, 1));
    EXPECT_FALSE(CInformationTree::DeleteItem(Other(), group));
    EXPECT_TRUE(CInformationTree::IsGroup(Window(), group));
    std::wstring name;
    ASSERT_TRUE(CInformationTree::GetItemName(Window(), group, name));
    EXPECT_EQ(L"g", name);
}

TEST_F(CInformationTreeTest, GroupsAreCreatedRenamedAndAttributed) {
    const std::string group = NewGroup(kRoot, L"roads");
    EXPECT_TRUE(CInformationTree::IsGroup(Window(), group));
    EXPECT_FALSE(CInformationTree::IsGroup(Window(), "missing"));
    std::string id;
    EXPECT_FALSE(CInformationTree::CreateGroup(Window(), L"x", "missing", id));
    EXPECT_TRUE(CInformationTree::RenameGroup(Window(), group, L"streets"));
    std::wstring name;
    EXPECT_TRUE(CInformationTree::GetItemName(Window(), group, name));
    EXPECT_EQ(L"streets", name);
    EXPECT_EQ(0, CInformationTree::SetGroupAttribute(Window(), group, 1));
    GroupAttribute attribute{};
    EXPECT_EQ(0, CInformationTree::GetGroupAttribute(Window(), group, attribute));
    EXPECT_EQ(1, attribute);
    // A box is not a group.
    CBox *box = NewBox(group);
    EXPECT_FALSE(CInformationTree::IsGroup(Window(), box->GetID()));
    // The box has no say itself: its group's attribute is now 1, and 1 & 2 is 0.
    EXPECT_FALSE(box->CheckParentAttribute(2));
}

TEST_F(CInformationTreeTest, DeletingTheRootEmptiesItAndKeepsIt) {
    const std::string group = NewGroup();
    CBox *inner = NewBox(group);
    const std::string innerId = inner->GetID();
    NewBox(kRoot);
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), kRoot));
    EXPECT_FALSE(CInformationTree::GetRoot().HasChild());
    EXPECT_TRUE(CInformationTree::IsGroup(Window(), kRoot));
    EXPECT_FALSE(CInformationTree::IsGroup(Window(), group));
    EXPECT_EQ(0u, window.registry.GetObjectCount());
    // The group, the box inside it and the box directly under the root make three. They are out of
    // the registry already but not yet destroyed.
    EXPECT_EQ(3u, window.registry.GetDeferredCount());
    std::string next;
    EXPECT_FALSE(CInformationTree::GetNextItem(Window(), innerId, 15, next));
}

TEST_F(CInformationTreeTest, FindItemFollowsABackslashPathThroughSameNamedGroups) {
    std::string firstA = NewGroup(kRoot, L"A");
    std::string secondA = NewGroup(kRoot, L"A");
    NewBox(firstA, L"C");
    CBox *target = NewBox(secondA, L"B");
    std::string id;
    // Surrounding blanks and backslashes are trimmed, which leaves A\B. The first group A holds
    // only C, so the search must go on to the second A instead of giving up at the first name that
    // matches.
    EXPECT_TRUE(CInformationTree::FindItem(Window(), L"  \\A\\B\\ \t", id));
    EXPECT_EQ(target->GetID(), id);
    EXPECT_TRUE(CInformationTree::FindItem(Window(), L"A", id));
    // Among equal names the first in child order wins.
    EXPECT_EQ(firstA, id);
    EXPECT_FALSE(CInformationTree::FindItem(Window(), L"A\\D", id));
    // A path starts at the root's children, so a box further down is not found by its bare name.
    EXPECT_FALSE(CInformationTree::FindItem(Window(), L"B", id));
}

TEST_F(CInformationTreeTest, NavigationBetweenItems) {
    const std::string group = NewGroup();
    CBox *first = NewBox(group);
    CBox *second = NewBox(group);
    struct Case {
        std::string from;
        uint8_t code;
        bool ok;
        std::string expected;
    };
    // From a group, 11 answers the first child; 13 and 16 step to the next and previous sibling
    // and fail at the ends; 15 answers the parent and fails for the root. Code 18 answers the root
    // whatever the starting id is, even one that names nothing.
    const Case cases[] = {
        {group, 11, true, first->GetID()}, {first->GetID(), 13, true, second->GetID()},
        {second->GetID(), 13, false, ""},  {second->GetID(), 16, true, first->GetID()},
        {first->GetID(), 16, false, ""},   {first->GetID(), 15, true, group},
        {group, 15, true, kRoot},          {kRoot, 15, false, ""},
        {"anything", 18, true, kRoot},     {first->GetID(), 11, false, ""},
        {first->GetID(), 12, false, ""},
    };
    for (const Case &c : cases) {
        std::string result;
        EXPECT_EQ(c.ok, CInformationTree::GetNextItem(Window(), c.from, c.code, result))
            << int(c.code);
        // The result text is compared only after a success; nothing is promised about it after a
        // failure.
        if (c.ok) {
            EXPECT_EQ(c.expected, result) << int(c.code);
        }
    }
}

TEST_F(CInformationTreeTest, SetParentMovesItemsAndRefusesCycles) {
    const std::string outer = NewGroup();
    const std::string inner = NewGroup(outer);
    CBox *box = NewBox(outer);
    CBox *other = NewBox(outer);
    // Setting the parent an item already has is a success that reorders: inner, box, other becomes
    // inner, other, box, which is why other is at index 1 below.
    EXPECT_TRUE(CInformationTree::SetParent(Window(), box->GetID(), outer));
    CGroup *outerGroup = box->GetParentGroup();
    ASSERT_NE(nullptr, outerGroup);
    EXPECT_EQ(box, outerGroup->GetChildren().back()); // moved to the end
    EXPECT_EQ(other, outerGroup->GetChildren()[1]);

    EXPECT_TRUE(CInformationTree::SetParent(Window(), box->GetID(), inner));
    EXPECT_EQ(inner, box->GetParentGroup()->GetID());
    EXPECT_FALSE(CInformationTree::SetParent(Window(), outer, inner)); // below its child
    EXPECT_FALSE(CInformationTree::SetParent(Window(), outer, outer)); // below itself
    EXPECT_FALSE(CInformationTree::SetParent(Window(), kRoot, inner)); // the root never moves
    // The target exists but is a box, and only groups can be parents.
    EXPECT_FALSE(CInformationTree::SetParent(Window(), box->GetID(), other->GetID()));
    EXPECT_EQ(kRoot, outerGroup->GetParentGroup()->GetID());
}

TEST_F(CInformationTreeTest, InsertionRefusesAnItemThatIsInAGroupAlready) {
    CBox *box = NewBox(kRoot);
    EXPECT_FALSE(CInformationTree::InsertInfoTreeItem2Group(NewGroup(), box));
    EXPECT_EQ(1u, CInformationTree::GetRoot().GetChildren().size() - 1); // the group and the box
    // A stack object works here only because the insertion is refused. An accepted item would
    // later be queued for deletion by the tree.
    CBox loose(kmt::Vector3D(), 1, 1, 1, 0, 0, 0, 0, HeightAbsolute, L"");
    EXPECT_FALSE(CInformationTree::InsertInfoTreeItem2Group("missing", &loose));
}

TEST_F(CInformationTreeTest, VisibilityByKindAndGroupSurveys) {
    const std::string group = NewGroup();
    const std::string nested = NewGroup(group);
    CBox *a = NewBox(group);
    CBox *b = NewBox(nested);

    GroupVisibility visibility{};
    const std::string empty = NewGroup();
    // With no items there is neither an all-hidden nor an all-visible group, so an empty one
    // reports mixed.
    EXPECT_EQ(0, CInformationTree::GetGroupVisibility(Window(), empty, 1, visibility));
    EXPECT_EQ(GroupMixedVisibility, visibility);

    EXPECT_EQ(0, CInformationTree::SetGroupVisibility(Window(), group, 0));
    EXPECT_EQ(0, b->GetVisibleMask()); // nested groups are reached
    EXPECT_EQ(0, CInformationTree::GetGroupVisibility(Window(), group, 1, visibility));
    EXPECT_EQ(GroupAllHidden, visibility);

    // Now a is shown and the nested b is still hidden, so the survey must look into nested groups
    // to answer mixed.
    EXPECT_TRUE(CInformationTree::SetVisibility(Window(), a->GetID(), 1));
    EXPECT_EQ(0, CInformationTree::GetGroupVisibility(Window(), group, 1, visibility));
    EXPECT_EQ(GroupMixedVisibility, visibility);
    // The mask 3 contains the bit 1 that is asked about, so b counts as visible although its mask
    // is not equal to 1.
    EXPECT_TRUE(CInformationTree::SetVisibility(Window(), b->GetID(), 3));
    EXPECT_EQ(0, CInformationTree::GetGroupVisibility(Window(), group, 1, visibility));
    EXPECT_EQ(GroupAllVisible, visibility);

    uint8_t mask = 0;
    EXPECT_TRUE(CInformationTree::GetVisibility(Window(), b->GetID(), mask));
    EXPECT_EQ(3, mask);
    // Items have a mask of their own to read, but a group does not and is refused; the group
    // survey is the call for that.
    EXPECT_FALSE(CInformationTree::GetVisibility(Window(), group, mask));
    EXPECT_EQ(1, CInformationTree::GetGroupVisibility(Window(), "missing", 1, visibility));
}

TEST_F(CInformationTreeTest, SceneLayerIntoAMissingGroupOrTwiceIsRefused) {
    const MyGUID guid = MyGUID::Create();
    long code = 0;
    // The caller keeps no pointer to the refused layer: the call takes it over either way and
    // queues it for destruction when it is not inserted.
    EXPECT_EQ(nullptr,
              CInformationTree::InsertSceneLayer(Window(), code, new CSceneLayer(guid), "missing"));
    // The literal is unsigned and too large for a 32-bit signed long, so it is cast to the type of
    // the code before comparing.
    EXPECT_EQ(static_cast<long>(0x800403EC), code);

    CSceneLayer *first = new CSceneLayer(guid);
    first->SetVisibleMask(7);
    EXPECT_EQ(first, CInformationTree::InsertSceneLayer(Window(), code, first, kRoot));
    EXPECT_EQ(0, code);
    window.registry.ProcessDeferred(); // the refused one dies, not the first

    EXPECT_EQ(nullptr,
              CInformationTree::InsertSceneLayer(Window(), code, new CSceneLayer(guid), kRoot));
    EXPECT_EQ(static_cast<long>(0x800403ED), code);
    // The destroyed duplicate has the same GUID as the first layer. Its end must not unregister
    // that id, which the checks below prove by the mask 7 and the pointer.
    window.registry.ProcessDeferred();
    uint8_t mask = 0;
    EXPECT_TRUE(CInformationTree::GetVisibility(Window(), guid.ToString(), mask));
    EXPECT_EQ(7, mask);
    EXPECT_EQ(first, window.registry.Find(guid.ToString()));
}

} // namespace
