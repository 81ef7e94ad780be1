/*
 * Checks the identity, parent link and inherited attributes of items and groups without a window
 * or a tree, using objects on the stack. AddChild and RemoveChild maintain both the parent's child
 * list and the child's link to its parent, and the answers about id, group name and attributes
 * follow from that link.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "scene/CGroup.h"
#include "scene/CInfoTreeItem.h"
#include "scene/NodeVisitor.h"

namespace {

class ItemCounter : public NodeVisitor {
public:
    using NodeVisitor::apply;
    long apply(CInfoTreeItem &node) override {
        visited.push_back(&node);
        return 1; // a rejection must not stop the walk
    }
    std::vector<CInfoTreeItem *> visited;
};

TEST(CInfoTreeItemTest, IdIsLowerCaseGuidTextAndACopyKeepsIt) {
    // The text form is 8-4-4-4-12 hex digits: 32 digits and 4 hyphens make 36 characters, with the
    // hyphens at 8, 13, 18 and 23.
    CInfoTreeItem item(L"name");
    const std::string id = item.GetID();
    ASSERT_EQ(36u, id.size());
    EXPECT_EQ(4, std::count(id.begin(), id.end(), '-'));
    for (size_t i : {8u, 13u, 18u, 23u})
        EXPECT_EQ('-', id[i]);
    EXPECT_TRUE(std::none_of(id.begin(), id.end(), [](char c) { return std::isupper(c); }));
    EXPECT_EQ(std::string::npos, id.find_first_of("{}"));

    CInfoTreeItem copy(item);
    EXPECT_EQ(id, copy.GetID());
    EXPECT_EQ(L"name", copy.GetDescription());
    EXPECT_NE(id, CInfoTreeItem().GetID());
    EXPECT_EQ(500.0, item.GetViewingDistance());
    EXPECT_EQ(L"", CInfoTreeItem(static_cast<const wchar_t *>(nullptr)).GetDescription());
}

TEST(CGroupTest, GroupRemovedFromItsParentAnswersTheRootId) {
    CGroup parent, child;
    parent.AddChild(&child);
    EXPECT_EQ(child.GetGUID().ToString(), child.GetID());
    parent.RemoveChild(&child);
    // The missing parent is what makes a group answer the root id; while it had one, it answered
    // its own GUID.
    EXPECT_EQ("__ROOT__", child.GetID());
    EXPECT_EQ(nullptr, child.GetParentGroup());
    EXPECT_EQ(255, CGroup().GetType());
    EXPECT_EQ(255, CGroup().GetAttribute());
}

TEST(CGroupTest, ItemAddedTwiceIsListedAndVisitedTwiceAndRemovedOnceAtATime) {
    CGroup group;
    CInfoTreeItem item, other;
    group.AddChild(&item);
    group.AddChild(&other);
    group.AddChild(&item);

    ItemCounter counter;
    group.traverse(counter);
    EXPECT_EQ((std::vector<CInfoTreeItem *>{&item, &other, &item}), counter.visited);

    // Removal takes the first occurrence, so item, other, item becomes other, item. The parent
    // link is cleared although the item is still listed once.
    group.RemoveChild(&item);
    EXPECT_EQ((std::vector<CInfoTreeItem *>{&other, &item}), group.GetChildren());
    EXPECT_EQ(nullptr, item.GetParentGroup());

    // An item that is not listed keeps its link.
    CGroup elsewhere;
    elsewhere.AddChild(&item);
    group.ClearChildren();
    // The list is empty by now, so nothing is found and the link to the other group must survive.
    group.RemoveChild(&item);
    EXPECT_EQ(&elsewhere, item.GetParentGroup());
    EXPECT_FALSE(group.HasChild());
}

TEST(CInfoTreeItemTest, ParentAttributesAndGroupName) {
    struct Case {
        uint8_t outer, inner, mask;
        bool expected;
    };
    // The result is true only if both groups carry the mask bit: 3 & 2 and 2 & 2 are non-zero,
    // while 1 & 2 is 0 in whichever group it sits.
    const Case cases[] = {
        {255, 255, 2, true}, {255, 1, 2, false}, {1, 255, 2, false},
        {3, 2, 2, true},     {2, 2, 1, false},   {1, 1, 1, true},
    };
    for (const Case &c : cases) {
        CGroup outer, inner;
        CInfoTreeItem item;
        outer.SetAttribute(c.outer);
        inner.SetAttribute(c.inner);
        outer.AddChild(&inner);
        inner.AddChild(&item);
        EXPECT_EQ(c.expected, item.CheckParentAttribute(c.mask))
            << int(c.outer) << " " << int(c.inner) << " " << int(c.mask);
    }
    CInfoTreeItem detached;
    EXPECT_TRUE(detached.CheckParentAttribute(2));
    EXPECT_EQ(L"", detached.GetGroupName());
    CGroup named;
    named.SetDescription(L"roads");
    named.AddChild(&detached);
    EXPECT_EQ(L"roads", detached.GetGroupName());
}

} // namespace
