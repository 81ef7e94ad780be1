#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "platform/gl/GLWindowPlatform.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

struct Counts {
    int threads;
    int files;
    int contexts;
};

Counts Now() {
    return {test::ThreadCount(), test::OpenFileCount(),
            platform::gl::GLWindowPlatform::LiveContextCount()};
}

// Under the sanitizers each GL start-up costs seconds: the rounds are scaled
// down there (still several rounds of single and of concurrent viewers), so
// that the instrumented runs stay within the CI's time. The uninstrumented
// run counts the leaks over all fifty.
#if defined(__SANITIZE_THREAD__)
constexpr int kRoundScale = 10;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kRoundScale = 5;
#else
constexpr int kRoundScale = 1;
#endif

// Starts and stops `cycles` rounds of `perRound` viewers at once.
void Cycle(int cycles, int perRound) {
    TerrainViewer &viewer = TerrainViewer::instance();
    for (int i = 0; i < cycles; ++i) {
        std::vector<HWND> windows;
        for (int w = 0; w < perRound; ++w) {
            windows.push_back(test::MakeOffScreenWindow(16, 16));
            ASSERT_EQ(0, viewer.entry(windows.back()));
        }
        for (HWND hWnd : windows) {
            ASSERT_TRUE(viewer.leave(hWnd));
            platform::DestroyHostWindow(hWnd);
        }
    }
}

TEST(ViewerLifecycleStress, FiftyStartsAndStopsLeakNothing) {
    test::EventRecorder::Install();
    // A first round opens what lives for the process: logs, the shared
    // word, the GL driver and its threads.
    Cycle(1, 3);
    const Counts before = Now();
    Cycle(50 / kRoundScale, 1);
    const Counts afterSingles = Now();
    Cycle(17 / kRoundScale, 3); // about 50 viewers, three at a time
    const Counts after = Now();
    for (const Counts &c : {afterSingles, after}) {
        EXPECT_EQ(before.threads, c.threads);
        EXPECT_EQ(before.files, c.files);
        EXPECT_EQ(before.contexts, c.contexts);
    }
    EXPECT_EQ(0, before.contexts);
    EXPECT_TRUE(WindowRegistry::Windows().empty());
}

} // namespace
