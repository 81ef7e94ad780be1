#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "ProjectTestSupport.h"
#include "primitives/CBox.h"
#include "scene/ProjectDocument.h"
#include "scene/SceneLock.h"

namespace {

CBox *MakeBox(const std::wstring &name) {
    return new CBox(kmt::Vector3D(6378137.0, 0.0, 0.0), 1, 1, 1, 0, 0, 0, 0, HeightAbsolute,
                    name.c_str());
}

// Every item below the root (scene lock held by the caller).
std::set<const Object *> TreeItems() {
    std::set<const Object *> items;
    std::function<void(CGroup &)> walk = [&](CGroup &group) {
        for (CInfoTreeItem *child : group.GetChildren()) {
            items.insert(child);
            if (auto *g = dynamic_cast<CGroup *>(child))
                walk(*g);
        }
    };
    walk(CInformationTree::GetRoot());
    return items;
}

// Two viewer windows over the one tree, each with its own registry, and a
// "render thread" per window doing what a frame does with the registry: walk
// the indexed objects under the view-layout and scene locks, update them, and
// destroy what was deleted.
class TwoWindowTreeStress : public ProjectTest {
protected:
    void MakeCurrent(SceneTestWindow &w) { SceneWindows::SetRule(&w); }
    std::string NewGroupOf(SceneTestWindow &w, const std::wstring &name) {
        std::string id;
        EXPECT_TRUE(CInformationTree::CreateGroup(w.Handle(), name, "__ROOT__", id));
        return id;
    }

    void StartFrames(SceneTestWindow &w) {
        m_frames.emplace_back([this, &w] {
            while (!m_stop) {
                {
                    ScopedLock layoutLock(&w.GetViewLayoutLock());
                    ScopedLock lock(&SceneLock());
                    for (Object *object : w.registry.GetObjects())
                        if (auto *item = dynamic_cast<CInfoTreeItem *>(object))
                            m_touched += item->GetDescription().size();
                }
                w.registry.UpdateObjects();
                w.registry.ProcessDeferred();
                std::this_thread::yield();
            }
        });
    }

    void StopFrames() {
        m_stop = true;
        for (std::thread &thread : m_frames)
            thread.join();
        m_frames.clear();
    }

    // No window's id map may point at an object the tree no longer holds:
    // such an entry is what a later frame or release would touch after free.
    void ExpectEveryIndexedObjectInTheTree(SceneTestWindow &w) {
        ScopedLock lock(&SceneLock());
        const std::set<const Object *> items = TreeItems();
        for (Object *object : w.registry.GetObjects())
            EXPECT_TRUE(items.count(object)) << "an id map holds an object outside the tree";
    }

    SceneTestWindow other;
    std::vector<std::thread> m_frames;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_touched{0};
};

TEST_F(TwoWindowTreeStress, LoadsDeletesAndSavesOnAlternatingCurrentWindows) {
    constexpr int kRounds = 200;
    // The project every round loads: two groups of boxes.
    for (int g = 0; g < 2; ++g) {
        const std::string group = NewGroup("__ROOT__", L"group");
        for (int i = 0; i < 5; ++i)
            Add(group, MakeBox(L"box"));
    }
    const std::wstring project = PathOf("project.tqx");
    ASSERT_EQ(0, ProjectDocument::Save(project, ProjectSaveInput{}));

    std::array<SceneTestWindow *, 2> windows = {&window, &other};
    StartFrames(window);
    StartFrames(other);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        SceneTestWindow &current = *windows[size_t(round % 2)];
        MakeCurrent(current);
        ASSERT_EQ(0, ProjectDocument::Load(project, L"", nullptr));
        // Items of this window beside the loaded ones; one loaded group goes.
        const std::string group = NewGroupOf(current, L"added");
        Add(group, MakeBox(L"added box"));
        std::string first;
        ASSERT_TRUE(CInformationTree::GetNextItem(current.Handle(), "__ROOT__", 11, first));
        EXPECT_TRUE(CInformationTree::DeleteItem(current.Handle(), first));
        if (round % 3 == 0) {
            // The other window's items go too when the root is emptied.
            MakeCurrent(*windows[size_t((round + 1) % 2)]);
            EXPECT_TRUE(CInformationTree::DeleteItem(windows[size_t((round + 1) % 2)]->Handle(),
                                                     "__ROOT__"));
            MakeCurrent(current);
            NewGroupOf(current, L"refilled");
        }
        EXPECT_EQ(0, ProjectDocument::Save(PathOf("saved.tqx"), ProjectSaveInput{}));
    }
    StopFrames();
    for (SceneTestWindow *w : windows)
        ExpectEveryIndexedObjectInTheTree(*w);
    EXPECT_GT(m_touched.load(), 0u);

    // Each window releases what it still indexes.
    for (SceneTestWindow *w : windows) {
        MakeCurrent(*w);
        CInformationTree::Release();
    }
    for (SceneTestWindow *w : windows) {
        w->registry.ProcessDeferred();
        EXPECT_EQ(0u, w->registry.GetObjectCount());
        EXPECT_EQ(0u, w->registry.GetDeferredCount());
    }
    EXPECT_FALSE(CInformationTree::GetRoot().HasChild());
    MakeCurrent(window);
}

// The fault in its smallest form: a release on one window must leave the
// other window's objects to the other window's registry.
TEST_F(TwoWindowTreeStress, ReleaseOnOneWindowQueuesTheOtherWindowsItemsInItsOwnRegistry) {
    const std::string mine = Add("__ROOT__", MakeBox(L"mine"))->GetID();
    MakeCurrent(other);
    const std::string theirs = Add("__ROOT__", MakeBox(L"theirs"))->GetID();
    MakeCurrent(window);
    CInformationTree::Release();
    EXPECT_FALSE(CInformationTree::GetRoot().HasChild());
    EXPECT_EQ(0u, window.registry.GetObjectCount());
    EXPECT_EQ(0u, other.registry.GetObjectCount());
    // Window's own item died with its registry's clear; the other's waits for
    // the other window's end of frame.
    EXPECT_TRUE(other.registry.IsDeferred(theirs));
    EXPECT_FALSE(window.registry.IsDeferred(mine));
    other.registry.ProcessDeferred();
    EXPECT_EQ(0u, other.registry.GetDeferredCount());
}

} // namespace
