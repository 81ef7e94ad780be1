// Memory given back when the last viewer leaves: a host that opens, draws
// and closes viewers again and again (a viewer per document, say) must come
// back to about the memory it had before the first one, and must not grow
// from one cycle to the next.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ViewerTestSupport.h"
#include "support/ResidentMemory.h"

namespace {

void OpenDrawClose() {
    test::RunningViewer viewer;
    ASSERT_TRUE(viewer.Start(nullptr, 320, 240));
    ASSERT_TRUE(viewer.WaitForPasses(3));
    viewer.Stop();
}

// What the first viewer leaves for the process's life: the GL driver's own
// state (its shader compiler, its screen), the logs, the fonts. Measured at
// about 4 MB on llvmpipe once the share group goes with the last viewer
// (8 MB while it stayed); a viewer's frames, tiles and buffers, freed but
// kept by the allocator, came to some 300 MB.
constexpr long kFirstViewerKb = 8 * 1024;
// Cycle to cycle the figure moves by a few hundred kB as the allocator
// places the process's long-lived blocks. The top of one thread's arena left
// unreturned is several MB (it showed as 7 to 30 MB spikes, now and then,
// when only the main heap was trimmed).
constexpr long kCycleNoiseKb = 2 * 1024;
constexpr int kCycles = 10;

TEST(ViewerMemoryPlateau, ClosingTheLastViewerGivesItsMemoryBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers bring an allocator of their own, which keeps freed
    // blocks in quarantine and shadow pages beside them: the figures say
    // nothing about the process's allocator there.
    GTEST_SKIP() << "measured without a sanitizer's allocator";
#endif
    const long before = test::ResidentAnonymousKb();
    ASSERT_GT(before, 0);
    std::vector<long> after;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        OpenDrawClose();
        if (HasFatalFailure())
            return;
        after.push_back(test::ResidentAnonymousKb());
    }
    std::string figures;
    for (long kb : after)
        figures += " " + std::to_string(kb);
    RecordProperty("residentKbBefore", std::to_string(before));
    RecordProperty("residentKbAfterEachClose", figures);
    EXPECT_LE(after.back(), before + kFirstViewerKb)
        << "before " << before << " kB, after:" << figures;
    // No growth over the later cycles: the last ones stay where the early
    // ones (past the first) were.
    const long early = *std::max_element(after.begin() + 1, after.begin() + 1 + kCycles / 3);
    const long late = *std::max_element(after.end() - kCycles / 3, after.end());
    EXPECT_LE(late, early + kCycleNoiseKb) << "after:" << figures;
}

} // namespace
