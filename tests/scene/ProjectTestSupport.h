#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SceneTestWindow.h"
#include "scene/CInformationTree.h"
#include "scene/ResPacker.h"
#include "support/TempFolder.h"

// The packer is one per process: every test starts and ends with it idle and
// empty.
inline void ResetResPacker() {
    ResPacker &packer = ResPacker::instance();
    packer.Reset();
    packer.ClearLoadInfo();
    packer.SetTQXFilePath(L"");
    packer.SetConfigFileName(L"");
    packer.SetNotifyWindow(nullptr);
}

// A current window, an empty packer and a temporary folder for project and
// group files.
class ProjectTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ResetResPacker();
    }
    void TearDown() override {
        ResetResPacker();
        SceneTest::TearDown();
    }

    std::wstring PathOf(const std::string &name) const { return (temp / name).wstring(); }

    static std::vector<uint8_t> ReadBytes(const std::wstring &path) {
        return test::ReadFileByteVector(path);
    }
    static void WriteBytes(const std::wstring &path, const std::vector<uint8_t> &bytes) {
        test::WriteFileBytes(path, bytes);
    }

    // Items directly below a group, in child order.
    std::vector<CInfoTreeItem *> ChildrenOf(const std::string &groupId) {
        Object *object = groupId == CInformationTree::GetRootID() ? &CInformationTree::GetRoot()
                                                                  : window.registry.Find(groupId);
        auto *group = dynamic_cast<CGroup *>(object);
        return group != nullptr ? group->GetChildren() : std::vector<CInfoTreeItem *>();
    }

    // Every item of the tree, depth first in child order: what a refused load
    // must leave as it was.
    static std::vector<CInfoTreeItem *> AllItems() {
        std::vector<CInfoTreeItem *> all;
        std::function<void(CGroup &)> walk = [&](CGroup &group) {
            for (CInfoTreeItem *child : group.GetChildren()) {
                all.push_back(child);
                if (auto *g = dynamic_cast<CGroup *>(child))
                    walk(*g);
            }
        };
        walk(CInformationTree::GetRoot());
        return all;
    }

    // The group LoadGroup made last below the parent.
    std::string LastChildId(const std::string &parentId) {
        const std::vector<CInfoTreeItem *> children = ChildrenOf(parentId);
        return children.empty() ? std::string() : children.back()->GetID();
    }

    template <class T> T *Add(const std::string &groupId, T *item) {
        EXPECT_TRUE(CInformationTree::InsertInfoTreeItem2Group(groupId, item));
        return item;
    }

    test::TempFolder temp;
};
