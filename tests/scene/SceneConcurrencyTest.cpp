/*
 * Runs a host thread that creates and deletes boxes against a render thread that culls and draws
 * the same shared tree, to show that no box is visited or left queued once its release has run.
 * Each frame culls, sorts and reads the opaque queue under the view-layout lock, then updates
 * objects and runs the deferred releases outside it. Violations are only counted in atomics while
 * the threads run. The test checks the counts after the join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "SceneTestWindow.h"
#include "WideView.h"
#include "primitives/CBox.h"
#include "scene/CInformationTree.h"
#include "scene/CullVisitor.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLock.h"

namespace {

// A box that knows when the deferred release reached it.
class WatchedBox : public CBox {
public:
    WatchedBox()
        : CBox(kmt::Vector3D(6378137.0, 0.0, 0.0), 1, 1, 1, 0, 0, 0, 0, HeightAbsolute, L"") {}
    // Sets the flag without calling the base, so a stale pointer met later can be counted through
    // it.
    void Release() override { released = true; }
    std::atomic<bool> released{false};
};

// The render thread's cull visitor, checking every object it meets.
class CheckingCullVisitor : public CullVisitor {
public:
    using CullVisitor::apply;
    using CullVisitor::CullVisitor;
    long apply(CRenderablePrimitive &node) override {
        if (auto *watched = dynamic_cast<WatchedBox *>(&node); watched && watched->released)
            ++visitsAfterRelease;
        ++visits;
        return CullVisitor::apply(node);
    }
    std::atomic<int> visitsAfterRelease{0};
    std::atomic<long> visits{0};
};

class SceneConcurrencyTest : public SceneTest {};

TEST_F(SceneConcurrencyTest, HostCreatesAndDeletesWhileTheRenderThreadCulls) {
    constexpr int kObjects = 10000;
    constexpr int kFrames = 10000;
    CheckingCullVisitor cull{&window};
    // The eye sits 100 m further out on the x axis than the watched boxes (6378237 - 6378137).
    WideView view{kmt::Vector3D(6378237.0, 0.0, 0.0)};
    // Where a real window empties its views' queues when a drawable leaves.
    window.onDrawableRemoved = [&cull](IDrawable &) { cull.Reset(); };
    std::atomic<int> queuedAfterRelease{0};
    // The render thread keeps drawing until the host is done, so the two
    // always overlap however the threads are scheduled.
    std::atomic<bool> hostDone{false};

    std::thread render([&] {
        for (int frame = 0; frame < kFrames || !hostDone; ++frame) {
            {
                ScopedLock layoutLock(&window.GetViewLayoutLock());
                g_cullingView() = &view;
                cull.Reset();
                CInformationTree::AcceptVisitor(cull, "__ROOT__");
                cull.SortRenderQueues();
                g_cullingView() = nullptr;
                // Drawing reads every queued entry.
                for (IDrawable *entry : cull.GetOpaqueQueue()) {
                    auto *watched = dynamic_cast<WatchedBox *>(static_cast<CRenderable *>(entry));
                    if (watched && watched->released)
                        ++queuedAfterRelease;
                }
            }
            window.registry.UpdateObjects();
            window.registry.ProcessDeferred();
        }
    });

    // Stops and joins the render thread on every way out, failed assertions included.
    struct RenderThreadStop {
        std::atomic<bool> &done;
        std::thread &thread;
        ~RenderThreadStop() {
            done = true;
            if (thread.joinable())
                thread.join();
        }
    } stop{hostDone, render};

    const std::string group = NewGroup();
    std::deque<std::string> live;
    for (int i = 0; i < kObjects; ++i) {
        std::string id;
        // Even turns insert a WatchedBox directly; odd turns take the factory path and get a plain
        // CBox, which the release checks skip.
        if (i % 2 == 0) {
            auto *box = new WatchedBox;
            ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group(group, box));
            id = box->GetID();
        } else {
            CBox *box = ObjectManager::CreateBox(Window(), kmt::Vector3D(0, 0, 0), 1, 1, 1, 0, 0, 0,
                                                 0, HeightAbsolute, group, L"");
            ASSERT_NE(nullptr, box);
            id = box->GetID();
        }
        live.push_back(id);
        // Keeps a sliding window: at i = 16 the 17th id arrives and the box from i = 0 goes, so 16
        // remain for the group's deletion.
        if (live.size() > 16) {
            ASSERT_TRUE(CInformationTree::DeleteItem(Window(), live.front()));
            live.pop_front();
        }
    }
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), group));
    hostDone = true;
    render.join();
    // The render thread's last pass may have come before the group was deleted, so what that
    // queued is drained here.
    window.registry.ProcessDeferred();

    EXPECT_EQ(0, cull.visitsAfterRelease.load());
    EXPECT_EQ(0, queuedAfterRelease.load());
    // Without any visits the zero counts above would prove nothing.
    EXPECT_GT(cull.visits.load(), 0);
    EXPECT_EQ(0u, window.registry.GetDeferredCount());
    EXPECT_EQ(0u, window.registry.GetObjectCount());
}

} // namespace
