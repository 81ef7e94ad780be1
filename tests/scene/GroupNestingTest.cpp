#include <gtest/gtest.h>

#include <vector>

#include "ProjectTestSupport.h"
#include "primitives/CBox.h"
#include "scene/GroupNesting.h"
#include "scene/ProjectDocument.h"

namespace {

class GroupNestingTest : public ProjectTest {
protected:
    // Groups created one inside the other below the parent; the ids from the
    // top down. Stops at the first refusal.
    std::vector<std::string> NestGroups(int levels, std::string parent = "__ROOT__") {
        std::vector<std::string> ids;
        for (int i = 0; i < levels; ++i) {
            std::string id;
            if (!CInformationTree::CreateGroup(Window(), L"level", parent, id))
                break;
            ids.push_back(id);
            parent = id;
        }
        return ids;
    }

    // Levels of groups below the root of the live tree.
    static int TreeLevels() { return GroupNesting::LevelsOf(CInformationTree::GetRoot()) - 1; }

    // A chain of detached groups `levels` deep, for what the tree must refuse.
    static CGroup *DetachedChain(int levels) {
        auto *top = new CGroup();
        CGroup *bottom = top;
        for (int i = 1; i < levels; ++i) {
            auto *next = new CGroup();
            bottom->AddChild(next);
            bottom = next;
        }
        return top;
    }
    // Frees a chain that never entered the tree, without recursion.
    static void FreeChain(CGroup *top) {
        while (top != nullptr) {
            const std::vector<CInfoTreeItem *> children = top->GetChildren();
            top->ClearChildren();
            delete top;
            top = children.empty() ? nullptr : static_cast<CGroup *>(children.front());
        }
    }
};

TEST_F(GroupNestingTest, TheDeepestTreeTheLimitAllowsSavesAndReloads) {
    const std::vector<std::string> ids = NestGroups(GroupNesting::kMaxDepth);
    ASSERT_EQ(ids.size(), 255u);
    Add(ids.back(), new CBox());
    ASSERT_EQ(ProjectDocument::Save(PathOf("deep.tqx"), ProjectSaveInput{}), 0);
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("group.tqx"), L"", ids.front()));

    CInformationTree::Release();
    window.registry.ProcessDeferred();
    ASSERT_EQ(ProjectDocument::Load(PathOf("deep.tqx"), L"", nullptr), 0);
    EXPECT_EQ(TreeLevels(), 255);
    EXPECT_EQ(window.registry.GetObjectCount(), 256u);

    // The saved group reloads as a group file where it still fits: below the root.
    CInformationTree::Release();
    window.registry.ProcessDeferred();
    ASSERT_FALSE(CInformationTree::LoadGroup(Window(), PathOf("group.tqx"), L"", "__ROOT__"))
        << "the file's 255 levels and the group named after it make 256";
    const std::vector<std::string> one = NestGroups(1);
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("one.tqx"), L"", one.front()));
    EXPECT_TRUE(CInformationTree::LoadGroup(Window(), PathOf("one.tqx"), L"", "__ROOT__"));
}

TEST_F(GroupNestingTest, EveryWayIntoTheTreeRefusesTheLevelBeyondTheLimit) {
    const std::vector<std::string> ids = NestGroups(GroupNesting::kMaxDepth + 1);
    ASSERT_EQ(ids.size(), 255u) << "creating the 256th level is refused";
    std::string id;
    EXPECT_FALSE(CInformationTree::CreateGroup(Window(), L"", ids.back(), id));
    // Items that are no groups still go in at the deepest level.
    EXPECT_TRUE(CInformationTree::InsertInfoTreeItem2Group(ids.back(), new CBox()));

    // A prepared pair of groups fits at level 253 but not at level 254.
    CGroup *pair = DetachedChain(2);
    EXPECT_FALSE(CInformationTree::InsertInfoTreeItem2Group(ids[253], pair));
    EXPECT_EQ(pair->GetParentGroup(), nullptr);
    EXPECT_TRUE(CInformationTree::InsertInfoTreeItem2Group(ids[252], pair));

    // Moving a group with a sub-group to the deepest level is refused as well.
    const std::vector<std::string> side = NestGroups(2);
    EXPECT_FALSE(CInformationTree::SetParent(Window(), side.front(), ids[254]));
    EXPECT_TRUE(CInformationTree::SetParent(Window(), side.back(), ids[253]));

    // A group file of one group cannot be loaded where its own group and the
    // group named after the file would pass the limit.
    const std::vector<std::string> lone = NestGroups(1);
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("lone.tqx"), L"", lone.front()));
    const size_t before = window.registry.GetObjectCount();
    EXPECT_FALSE(CInformationTree::LoadGroup(Window(), PathOf("lone.tqx"), L"", ids[253]));
    EXPECT_EQ(window.registry.GetObjectCount(), before);
    EXPECT_TRUE(CInformationTree::LoadGroup(Window(), PathOf("lone.tqx"), L"", ids[252]));
    EXPECT_EQ(TreeLevels(), 255);
}

TEST_F(GroupNestingTest, AChainFarTooDeepIsRefusedWithoutRecursion) {
    CGroup *chain = DetachedChain(50000);
    EXPECT_FALSE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", chain));
    FreeChain(chain);
}

TEST_F(GroupNestingTest, ASaveOfATreeTooDeepIsRefusedAndTheOldFileStays) {
    const std::vector<std::string> ids = NestGroups(3);
    ASSERT_EQ(ProjectDocument::Save(PathOf("p.tqx"), ProjectSaveInput{}), 0);
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("g.tqx"), L"", ids.front()));
    const std::vector<uint8_t> project = ReadBytes(PathOf("p.tqx"));
    const std::vector<uint8_t> group = ReadBytes(PathOf("g.tqx"));

    // Linked in past every check (the group's own list is public).
    CGroup *parent = nullptr;
    ASSERT_TRUE((parent = dynamic_cast<CGroup *>(window.registry.Find(ids.back()))));
    CGroup *chain = DetachedChain(GroupNesting::kMaxDepth);
    parent->AddChild(chain);

    EXPECT_EQ(ProjectDocument::Save(PathOf("p.tqx"), ProjectSaveInput{}),
              SceneResult::kCannotWrite);
    EXPECT_FALSE(CInformationTree::SaveGroup(Window(), PathOf("g.tqx"), L"", ids.front()));
    EXPECT_EQ(ReadBytes(PathOf("p.tqx")), project);
    EXPECT_EQ(ReadBytes(PathOf("g.tqx")), group);

    parent->RemoveChild(chain);
    FreeChain(chain);
}

} // namespace
