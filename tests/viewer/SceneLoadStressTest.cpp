/*
 * Sets a host thread that loads, saves and deletes against an off-screen window that keeps drawing
 * the same tree, to bring out deadlocks between the two. A small tree is built and written to a
 * project file and a group file, and the loop then reads both back again and again. Failed steps
 * end the test through the assertions, while a deadlock is caught by a timer thread that aborts
 * the process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "ViewerTestSupport.h"
#include "primitives/CBox.h"
#include "scene/CInformationTree.h"
#include "scene/ProjectDocument.h"
#include "scene/ResPacker.h"
#include "support/TempFolder.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

// A hang cannot fail a test by itself: past the limit the process stops with
// a message naming what hung.
class HangWatchdog {
public:
    HangWatchdog(std::chrono::seconds limit, const char *what)
        : m_thread([this, limit, what] {
              std::unique_lock<std::mutex> lock(m_mutex);
              // The predicate form ignores spurious wakeups and returns at once if the flag was
              // set before the wait began; it gives false only when the limit passes with the flag
              // still unset.
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  std::fprintf(stderr, "hung: %s\n", what);
                  std::abort();
              }
          }) {}
    ~HangWatchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set under the mutex, so the change cannot fall between the thread's test of the flag
            // and its sleep, where the notify would be lost.
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    // Declared last: the thread starts in the constructor and uses the three members above, which
    // must exist by then.
    std::thread m_thread;
};

// A viewer draws without pause while the host replaces the whole tree from a
// project file, saves, adds group files and deletes objects: every lock the
// host takes comes in the order the render thread takes them.
TEST(SceneLoadStress, HostLoadsSavesAndDeletesWhileAViewerRenders) {
    constexpr int kLoads = 2000;
    constexpr int kOtherStepsEvery = 50;
    test::EventRecorder::Install();
    test::TempFolder temp;
    const std::wstring project = (temp / "p.tqx").wstring();
    const std::wstring resaved = (temp / "resaved.tqx").wstring();
    const std::wstring groupFile = (temp / "g.tqx").wstring();

    HWND hWnd = test::MakeOffScreenWindow(32, 24);
    TerrainViewer &viewer = TerrainViewer::instance();
    ASSERT_EQ(0, viewer.entry(hWnd));
    // A failed ASSERT returns from the test body, so the cleanup sits in a destructor. The tree is
    // released before the window leaves.
    struct Leave {
        HWND hWnd;
        ~Leave() {
            CInformationTree::Release();
            TerrainViewer::instance().leave(hWnd);
            platform::DestroyHostWindow(hWnd);
        }
    } leave{hWnd};

    const std::string root = CInformationTree::GetRootID();
    std::string group;
    ASSERT_TRUE(CInformationTree::CreateGroup(hWnd, L"boxes", root, group));
    std::string inner;
    ASSERT_TRUE(CInformationTree::CreateGroup(hWnd, L"inner", group, inner));
    // Even indices go to the inner group and odd ones to the outer, three boxes each.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group(
            i % 2 ? group : inner, new CBox(kmt::Vector3D(6378137.0 + i, 0, 0), 10, 10, 10, 0, 0, 0,
                                            0, HeightAbsolute, L"box")));
    ASSERT_EQ(0, ProjectDocument::Save(project, ProjectSaveInput{}));
    ASSERT_TRUE(CInformationTree::SaveGroup(hWnd, groupFile, L"", group));

    // Built after the leave guard and so destroyed before it: the limit covers the loop and the
    // last wait, not the teardown.
    HangWatchdog watchdog(std::chrono::seconds(300), "project loads while a viewer renders");
    const int passesBefore = test::EventRecorder::passes.load();
    for (int i = 0; i < kLoads; ++i) {
        ASSERT_EQ(0, ProjectDocument::Load(project, L"", nullptr)) << "load " << i;
        // The steps below run at i = 0, 50, 100 up to 1950, 40 times in 2000 loads.
        if (i % kOtherStepsEvery != 0)
            continue;
        ASSERT_EQ(0, ProjectDocument::Save(resaved, ProjectSaveInput{})) << i;
        ASSERT_TRUE(CInformationTree::LoadGroup(hWnd, groupFile, L"", root)) << i;
        std::string loaded;
        ASSERT_TRUE(CInformationTree::GetNextItem(hWnd, root, 11, loaded));
        std::string firstChild;
        ASSERT_TRUE(CInformationTree::GetNextItem(hWnd, loaded, 11, firstChild));
        // The child is deleted before the item it was found under, while both IDs still name
        // something in the tree.
        ASSERT_TRUE(CInformationTree::DeleteItem(hWnd, firstChild)) << i;
        ASSERT_TRUE(CInformationTree::DeleteItem(hWnd, loaded)) << i;
    }
    ResPacker::instance().SetTQXFilePath(L"");
    EXPECT_TRUE(test::WaitFor([&] { return test::EventRecorder::passes.load() > passesBefore; }))
        << "the viewer kept drawing";
}

} // namespace
