/*
 * Drives the guard around the viewer's exported calls from four sides: a fault thrown inside a
 * call, a window that is not the current viewer, the frame a body sees, and a callback that keeps
 * calling while the viewer leaves or resets. The fixture enters the viewer with an off-screen
 * window before each test and leaves it afterwards. The fault test installs ThrowInto as the hook
 * and steers it through two globals, which must be set before the call under test. The last two
 * tests let the pass callback run a few times before they start the leave or reset on another
 * thread.
 */
#include "scene/EntryGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "ViewerTestSupport.h"
#include "platform/window/Window.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "viewer/GuardedViewerCall.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

// The call the hook makes throw, and what it throws.
std::string g_throwingCall;
// True throws a std::runtime_error, whose text is expected in the log record; false throws an int,
// which carries no text.
bool g_throwStdException = true;

void ThrowInto(const std::string &call) {
    // The name is compared in full, so a guarded call nested in the one under test goes on
    // undisturbed unless it bears the same name.
    if (call != g_throwingCall)
        return;
    if (g_throwStdException)
        throw std::runtime_error("injected fault");
    // An int does not derive from std::exception, so a handler for std::exception alone would let
    // it through.
    throw 42;
}

// The members are public because the case lambdas reach them through an EntryGuardTest reference,
// which protected access from the derived test classes would not allow.
class EntryGuardTest : public ::testing::Test {
public:
    void SetUp() override {
        test::EventRecorder::Install();
        m_hWnd = test::MakeOffScreenWindow();
        ASSERT_EQ(0, viewer().entry(m_hWnd));
    }
    void TearDown() override {
        // The hook goes first, so that a fault still armed by a test that ended early cannot
        // strike the leave calls below.
        EntryGuard::SetTestHook(nullptr);
        test::EventRecorder::SetOnPass(nullptr);
        // One test has already left with this window by now; the answer of this second leave is
        // ignored.
        viewer().leave(m_hWnd);
        platform::DestroyHostWindow(m_hWnd);
        for (HWND extra : m_extraWindows) {
            viewer().leave(extra);
            platform::DestroyHostWindow(extra);
        }
    }
    TerrainViewer &viewer() { return TerrainViewer::instance(); }

    HWND m_hWnd = nullptr;
    std::vector<HWND> m_extraWindows;
};

struct ThrowingCase {
    // Serves twice: as the name the hook compares and as the start of the expected log record. It
    // must match the guard's own name letter for letter.
    const char *call;
    // Runs the exported call; true when it answered its failure value.
    std::function<bool(EntryGuardTest &, HWND)> answersFailure;
};

TEST_F(EntryGuardTest, ACallThrowingInsideAnswersItsFailureValueAndLogsAnError) {
    const std::string root = CInformationTree::GetRootID();
    const std::vector<ThrowingCase> cases = {
        {"TerrainViewer::entry",
         [](EntryGuardTest &t, HWND) {
             HWND other = test::MakeOffScreenWindow();
             // Remembered before entry is tried, so that TearDown destroys the window whatever
             // entry answers.
             t.m_extraWindows.push_back(other);
             return t.viewer().entry(other) == TerrainViewer::kEntryThreadFailed;
         }},
        {"TerrainViewer::WindowProc",
         [](EntryGuardTest &t, HWND hWnd) {
             return t.viewer().WindowProc(hWnd, platform::WM_SETFOCUS, 0, 0) == 0;
         }},
        {"TerrainViewer_Utils::CaptureScreen",
         [](EntryGuardTest &t, HWND hWnd) {
             int width = 16, height = 16;
             return t.viewer().utils.CaptureScreen(hWnd, width, height) == nullptr;
         }},
        {"TerrainViewer_SpatialAnalysis::Intersect3DSphere",
         [root](EntryGuardTest &t, HWND hWnd) {
             // Filled beforehand to show that a failing call leaves the caller's list as it was,
             // neither cleared nor added to.
             std::vector<std::string> ids{"kept"};
             return !t.viewer().spatialAnalysis.Intersect3DSphere(hWnd, root, 116.0, 40.0, 0.0,
                                                                  100.0, ids) &&
                    ids == std::vector<std::string>{"kept"};
         }},
        {"TerrainViewer_POI::PickPOI",
         [](EntryGuardTest &t, HWND hWnd) { return t.viewer().poi.PickPOI(hWnd, {8, 8}) == 0; }},
        {"TerrainViewer_VisualAnalysis::GetShadowColor",
         [](EntryGuardTest &t, HWND hWnd) {
             return t.viewer().visualAnalysis.GetShadowColor(hWnd) == 0x80000000u;
         }},
        {"TerrainViewer_CoordSys::CreateCS",
         [](EntryGuardTest &t, HWND) { return t.viewer().coordSys.CreateCS("WGS84") == 0; }},
        {"CInformationTree::IsGroup",
         [root](EntryGuardTest &, HWND hWnd) { return !CInformationTree::IsGroup(hWnd, root); }},
        {"CInformationTree::GetGroupVisibility",
         [root](EntryGuardTest &, HWND hWnd) {
             GroupVisibility visibility{};
             return CInformationTree::GetGroupVisibility(hWnd, root, 1, visibility) ==
                    SceneResult::kNotCurrentOrMissing;
         }},
        {"ObjectManager::CreateBox",
         [root](EntryGuardTest &, HWND hWnd) {
             return ObjectManager::CreateBox(hWnd, kmt::Vector3D(116.0, 40.0, 10.0), 10.0, 10.0,
                                             10.0, 0.0, 0xFFu, 1.0, 0xFFu, HeightAbsolute, root,
                                             L"box") == nullptr;
         }},
    };
    // Installed only here, after SetUp has entered the viewer without it.
    EntryGuard::SetTestHook(ThrowInto);
    for (const bool stdException : {true, false}) {
        g_throwStdException = stdException;
        for (const ThrowingCase &c : cases) {
            SCOPED_TRACE(std::string(c.call) + (stdException ? " (std::exception)" : " (int)"));
            g_throwingCall = c.call;
            test::MainLogCursor log;
            // Starts as false, so a call that lets the exception out fails both expectations
            // below.
            bool failed = false;
            EXPECT_NO_THROW(failed = c.answersFailure(*this, m_hWnd));
            EXPECT_TRUE(failed);
            const std::wstring wideCall(c.call, c.call + std::string(c.call).size());
            // For the first case the two forms are "TerrainViewer::entry failed: injected fault"
            // and "TerrainViewer::entry failed."; exactly one such record must be new, so a fault
            // logged twice fails as well.
            const std::wstring record =
                stdException ? wideCall + L" failed: injected fault" : wideCall + L" failed.";
            EXPECT_EQ(1u, test::CountOccurrences(log.NewText(), record)) << log.NewText();
        }
    }
    // Without the fault the same calls work again.
    g_throwingCall.clear();
    // The same question was answered false under the fault, so true here shows that the false came
    // from the fault and not from the root itself.
    EXPECT_TRUE(CInformationTree::IsGroup(m_hWnd, root));
}

TEST_F(EntryGuardTest, ACallForAWindowThatIsNotTheCurrentViewerRunsNothing) {
    HWND stranger = test::MakeOffScreenWindow();
    m_extraWindows.push_back(stranger);
    bool ran = false;
    // The fallback -1 and the body's 7 differ, so the answer alone tells which path was taken.
    const int answer = GuardedViewerCall(stranger, -1, [&](CGLWindow &) {
        ran = true;
        return 7;
    });
    EXPECT_EQ(-1, answer);
    EXPECT_FALSE(ran);
    EXPECT_EQ(7, GuardedViewerCall(m_hWnd, -1, [](CGLWindow &) { return 7; }));
}

TEST_F(EntryGuardTest, TheBodyRunsWithTheWindowsFrameValues) {
    CGLWindow *window = WindowRegistry::Find(m_hWnd);
    ASSERT_NE(window, nullptr);
    const FrameContext *seen = nullptr;
    GuardedViewerCall(m_hWnd, [&](CGLWindow &) { seen = &CurrentFrame(); });
    // Addresses are compared, not values: the body must see the window's own frame context, not an
    // equal copy. Had the body not run, seen would still be null.
    EXPECT_EQ(seen, &window->GetFrameContext());
    EXPECT_NE(&CurrentFrame(), &window->GetFrameContext()) << "only for the call";
}

TEST_F(EntryGuardTest, LeaveEndsWhileTheEventCallbackKeepsMakingExportedCalls) {
    // The host holds the registry lock while the render thread ends; calls from
    // the window's own callback must give up instead of waiting for it.
    const std::string root = CInformationTree::GetRootID();
    // Atomic because the callback counts while the test's thread reads.
    std::atomic<int> calls{0};
    const HWND hWnd = m_hWnd;
    test::ScopedPassHook hook([&] {
        CInformationTree::IsGroup(hWnd, root);
        ++calls;
    });
    // A window's first frames are slow in instrumented builds on a busy machine.
    ASSERT_TRUE(test::WaitFor([&] { return calls.load() >= 3; }, 120000));
    // Run on a thread of its own, so that the test can give up after 30 seconds and say why.
    auto left = std::async(std::launch::async, [&] { return viewer().leave(hWnd); });
    ASSERT_EQ(std::future_status::ready, left.wait_for(std::chrono::seconds(30)))
        << "leave waits for a callback that waits for leave";
    EXPECT_TRUE(left.get());
}

TEST_F(EntryGuardTest, ResetEndsWhileTheEventCallbackKeepsMakingExportedCalls) {
    const std::string root = CInformationTree::GetRootID();
    std::atomic<int> calls{0};
    const HWND hWnd = m_hWnd;
    test::ScopedPassHook hook([&] {
        CInformationTree::IsGroup(hWnd, root);
        ++calls;
    });
    // A window's first frames are slow in instrumented builds on a busy machine.
    ASSERT_TRUE(test::WaitFor([&] { return calls.load() >= 3; }, 120000));
    CGLWindow *window = WindowRegistry::Find(hWnd);
    ASSERT_NE(window, nullptr);
    // A reset asked for inside a guarded call holds the registry lock while
    // it waits for the render thread.
    auto reset = std::async(std::launch::async, [&] {
        GuardedViewerCall(hWnd, [](CGLWindow &w) { w.RequestReset(); });
    });
    ASSERT_EQ(std::future_status::ready, reset.wait_for(std::chrono::seconds(30)));
}

} // namespace
