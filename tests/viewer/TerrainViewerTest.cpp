/*
 * Drives the viewer through its host calls (entry, leave, window messages, resets, event callback)
 * on off-screen windows and checks results, process-wide flags and log text. Most tests share a
 * fixture that installs the event recorder, remembers the windows made and leaves them afterwards.
 * Render threads raise the recorder's pass count, and the test thread waits on that count to know
 * frames were drawn. The window limit, current window, render settings and callback belong to the
 * process, so tests must put back what they change. Checks that need a second process run a
 * disabled test in a child and read its exit code.
 */
#include "viewer/TerrainViewer.h"
#include "viewer/RenderSettings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cpl_conv.h>
#include <cpl_string.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "ViewerTestSupport.h"
#include "core/LogFile.h"
#include "platform/gl/GLWindowPlatform.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectRegistry.h"
#include "viewer/CGLWindow.h"
#include "viewer/ViewerGlobals.h"
#include "viewer/WindowRegistry.h"

namespace {

using platform::MakeLParam;

// Starts viewers and makes sure each test ends with none left running.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EventRecorder::Install();
        WindowRegistry::SetMaxWindowCount(3);
    }
    void TearDown() override {
        // Cleared before the windows leave, because their render threads may still run passes
        // until then.
        test::EventRecorder::SetOnPass(nullptr);
        // Covers windows a test never entered or has already left: leave on a window without a
        // viewer just logs and returns true.
        for (HWND hWnd : m_windows) {
            viewer().leave(hWnd);
            platform::DestroyHostWindow(hWnd);
        }
        // These are process-wide, so they go back to fixed values here; a test that set the limit
        // to 0 would otherwise affect the next one.
        WindowRegistry::SetMaxWindowCount(3);
        g_hardwareAntialiasMode = 1;
        platform::gl::GLWindowPlatform::SetMultisampleAvailable(true);
    }
    TerrainViewer &viewer() { return TerrainViewer::instance(); }
    HWND NewWindow() {
        HWND hWnd = test::MakeOffScreenWindow();
        m_windows.push_back(hWnd);
        return hWnd;
    }
    int PassesNow() const { return test::EventRecorder::passes.load(); }
    // The target counts from the moment of the call: at 40 passes, a count of 3 waits for 43. The
    // counter is shared by the process, so with two windows open the passes may come from either,
    // and the first may belong to a frame already under way.
    bool WaitForPasses(int count) {
        const int target = PassesNow() + count;
        return test::WaitFor([&] { return PassesNow() >= target; });
    }

    std::vector<HWND> m_windows;
};

TEST_F(ViewerTest, EntryAndLeaveLogTheLifecycleInOrder) {
    test::MainLogCursor log;
    HWND hWnd = NewWindow();
    ASSERT_EQ(0, viewer().entry(hWnd));
    // The render thread's start and its GL setup are expected between the host's "start" and
    // "succeed" lines, so entry must not report success before the thread is up. "failed to get
    // resource." is part of a normal start here.
    EXPECT_TRUE(test::ContainsInOrder(
        log.NewText(),
        {L"TerrainViewer::entry() start.", L"CGLWindow::CreateRenderThread start.", L"vm: f=",
         L"InitScene: g_bRunning=1", L"render thread start", L"CGLWindow::InitGL start.",
         L"CGLWindow::InitGL() end.", L"request resource.", L"failed to get resource.",
         L"CGLWindow::CreateRenderThread succeed.", L"TerrainViewer::entry() end."}))
        << log.NewText();

    ASSERT_TRUE(WaitForPasses(3));
    EXPECT_TRUE(test::EventRecorder::passOnOtherThread) << "event 1 comes from the render thread";
    EXPECT_TRUE(viewer().leave(hWnd));
    EXPECT_TRUE(
        test::ContainsInOrder(log.NewText(), {L"TerrainViewer::leave().", L"CScene::Destroy end.",
                                              L"render thread exit."}));

    // The performance log has no record prefix: each line starts with its name.
    const std::wstring perf = test::ReadPerfLog();
    // Searching from the end picks the latest record, as the log may hold earlier ones; the
    // leading line break ties the name to the start of a line.
    const size_t frameTime = perf.rfind(L"\r\nFrameTime: ");
    ASSERT_NE(std::wstring::npos, frameTime) << perf;
    int frames = 0;
    double fps = 0.0;
    ASSERT_EQ(
        1, swscanf(perf.c_str() + perf.rfind(L"\r\nFrameCount: "), L"\r\nFrameCount: %d", &frames));
    ASSERT_EQ(
        1, swscanf(perf.c_str() + perf.rfind(L"\r\nAverage FPS: "), L"\r\nAverage FPS: %lf", &fps));
    EXPECT_GE(frames, 1);
    EXPECT_GT(fps, 0.0);
    EXPECT_FALSE(g_bRunning);
}

TEST_F(ViewerTest, EntryRefusalsReturnTheirCodesAndLogTheirTexts) {
    HWND first = NewWindow();
    HWND second = NewWindow();
    HWND third = NewWindow();
    HWND fourth = NewWindow();
    ASSERT_EQ(0, viewer().entry(first));
    ASSERT_EQ(0, viewer().entry(second));
    ASSERT_EQ(0, viewer().entry(third));

    struct Case {
        HWND hWnd;
        int result;
        const wchar_t *text;
    };
    // The limit of 3 is already reached, yet entering the second window again must give 2, not 3:
    // the duplicate check comes before the limit check.
    const Case cases[] = {
        {nullptr, 1, L"entry() hWnd==NULL"},
        {second, 2, L"hWnd already exist,can not entry twice."},
        {fourth, 3, L"tow many activex window in one process."},
    };
    for (const Case &c : cases) {
        // A fresh cursor for each case, so the text of an earlier refusal can't satisfy a later
        // one.
        test::MainLogCursor log;
        EXPECT_EQ(c.result, viewer().entry(c.hWnd)) << c.result;
        EXPECT_TRUE(
            test::ContainsInOrder(log.NewText(), {L"TerrainViewer::entry() start.", c.text}))
            << log.NewText();
        EXPECT_EQ(std::wstring::npos, log.NewText().find(L"TerrainViewer::entry() end."));
    }
    EXPECT_EQ(3u, WindowRegistry::Windows().size());
}

TEST_F(ViewerTest, LeaveOfAWindowWithoutViewerOnlyLogs) {
    HWND stranger = NewWindow();
    test::MainLogCursor log;
    EXPECT_TRUE(viewer().leave(stranger));
    const std::wstring text = log.NewText();
    EXPECT_EQ(1u, test::CountOccurrences(text, L"TerrainViewer::leave()."));
    // One line break means one record: nothing beyond the leave line may be logged.
    EXPECT_EQ(1u, test::CountOccurrences(text, L"\r\n")) << text;
}

TEST_F(ViewerTest, MessagesMakeTheirWindowCurrentByTheActivationRule) {
    HWND a = NewWindow();
    HWND b = NewWindow();
    ASSERT_EQ(0, viewer().entry(a));
    ASSERT_EQ(0, viewer().entry(b));
    EXPECT_EQ(b, WindowRegistry::CurrentHandle());

    struct Case {
        HWND hWnd;
        unsigned message;
        long lParam;
        HWND currentAfter;
    };
    // The rows run in order, each starting from the window the previous one left current. The
    // first three address a while b is current and must leave b so; the fourth, with both width
    // and height above zero, is the first to switch to a.
    const Case cases[] = {
        {a, platform::WM_SIZE, 0, b},                     // empty size: no activation
        {a, platform::WM_SIZE, MakeLParam(640, 0), b},    // zero height: none either
        {a, platform::WM_MOUSEMOVE, MakeLParam(5, 5), b}, // plain motion never activates
        {a, platform::WM_SIZE, MakeLParam(640, 480), a},
        {b, platform::WM_LBUTTONDOWN, MakeLParam(1, 1), b},
        {a, platform::WM_RBUTTONDOWN, MakeLParam(1, 1), a},
        {b, platform::WM_MBUTTONDOWN, MakeLParam(1, 1), b},
        {a, platform::WM_MOUSEWHEEL, 0, a},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(0, viewer().WindowProc(c.hWnd, c.message, 0, c.lParam));
        EXPECT_EQ(c.currentAfter, WindowRegistry::CurrentHandle()) << c.message;
        EXPECT_TRUE(WindowRegistry::IsCurrentViewer(c.currentAfter));
    }
}

TEST_F(ViewerTest, LeavingOneWindowKeepsTheOtherRunning) {
    HWND a = NewWindow();
    HWND b = NewWindow();
    ASSERT_EQ(0, viewer().entry(a));
    ASSERT_EQ(0, viewer().entry(b));
    CGLWindow *other = WindowRegistry::Find(b);
    ASSERT_TRUE(viewer().leave(a));
    EXPECT_TRUE(other->IsRunning());
    EXPECT_TRUE(g_bRunning);
    EXPECT_TRUE(WaitForPasses(5)) << "the remaining window still renders";
    // b was entered last and so was already current; leaving a must not disturb that.
    EXPECT_EQ(b, WindowRegistry::CurrentHandle());

    ASSERT_TRUE(viewer().leave(b));
    EXPECT_EQ(nullptr, WindowRegistry::CurrentHandle());
    EXPECT_EQ(nullptr, WindowRegistry::CurrentWindow());
    EXPECT_FALSE(g_bRunning);
    EXPECT_TRUE(g_bQuit);
}

TEST_F(ViewerTest, ResetCompletesWhileRenderingIsDisabled) {
    HWND hWnd = NewWindow();
    ASSERT_EQ(0, viewer().entry(hWnd));
    CGLWindow *window = WindowRegistry::Find(hWnd);
    ASSERT_TRUE(WaitForPasses(1));
    window->EnableRender(false);
    // Read after the disabling, so that at most the one frame in progress can still add to it.
    const int atDisable = PassesNow();
    // A frame already under way may still finish (frames are slow in
    // sanitizer builds and on a busy machine), but no frame starts after it:
    // once the count has stayed put for a second it has grown by one at most.
    int before = atDisable;
    // Ends after ten unchanged readings in a row, 100 ms apart; a change sets quiet back to 0. The
    // cap of 300 rounds bounds the wait to about 30 seconds, and the check below then decides.
    for (int quiet = 0, i = 0; quiet < 10 && i < 300; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int now = PassesNow();
        quiet = now == before ? quiet + 1 : 0;
        before = now;
    }
    EXPECT_LE(PassesNow(), atDisable + 1) << "no event 1 while rendering is disabled";

    test::MainLogCursor log;
    // A non-zero value set beforehand, so that the reset's clearing of it can be seen.
    g_renderSettings.weatherType = 3;
    // Requested from another thread, since the call blocks until the reset is served and the test
    // wants to bound that wait.
    auto reset = std::async(std::launch::async, [window] { window->RequestReset(); });
    ASSERT_EQ(std::future_status::ready, reset.wait_for(std::chrono::seconds(10)));
    EXPECT_TRUE(
        test::ContainsInOrder(log.NewText(), {L"CScene::Reset start.", L"CScene::Reset end."}));
    EXPECT_EQ(g_renderSettings.weatherType, 0) << "the reset clears the weather";
    window->EnableRender(true);
    EXPECT_TRUE(WaitForPasses(1));
}

TEST_F(ViewerTest, ResetRequestedInsideTheCallbackIsServedRightAfterIt) {
    HWND hWnd = NewWindow();
    ASSERT_EQ(0, viewer().entry(hWnd));
    CGLWindow *window = WindowRegistry::Find(hWnd);
    test::MainLogCursor log;
    std::atomic<int> stage{0};
    std::atomic<bool> servedBeforeNextPass{false};
    // Stage 0 requests the reset in one pass, stage 1 looks at the outcome in the next, and stage
    // 2 ends the wait. The hook is declared after the locals it captures by reference, so it is
    // destroyed before them.
    test::ScopedPassHook hook([&] {
        if (stage == 0) {
            window->RequestReset(); // on the render thread: must not wait for itself
            stage = 1;
        } else if (stage == 1) {
            servedBeforeNextPass = !window->IsResetRequested() &&
                                   log.NewText().find(L"CScene::Reset end.") != std::wstring::npos;
            stage = 2;
        }
    });
    ASSERT_TRUE(test::WaitFor([&] { return stage == 2; }));
    EXPECT_TRUE(servedBeforeNextPass);
}

TEST_F(ViewerTest, HostResetWaitsForACallbackInProgressThenIsServed) {
    HWND hWnd = NewWindow();
    ASSERT_EQ(0, viewer().entry(hWnd));
    CGLWindow *window = WindowRegistry::Find(hWnd);
    std::promise<void> inCallback;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> once{false};
    test::ScopedPassHook hook([&] {
        // Later passes must skip this block: setting a promise's value twice throws.
        if (!once.exchange(true)) {
            inCallback.set_value();
            released.wait();
        }
    });
    // Makes sure the render thread is inside the callback before the reset is requested; otherwise
    // the request could be served at once.
    inCallback.get_future().wait();
    auto reset = std::async(std::launch::async, [window] { window->RequestReset(); });
    // EXPECT rather than ASSERT, because the test must go on to release the callback: returning
    // here would destroy the future first, and its destructor waits for a request that is itself
    // waiting for the callback.
    EXPECT_EQ(std::future_status::timeout, reset.wait_for(std::chrono::milliseconds(50)));
    release.set_value();
    EXPECT_EQ(std::future_status::ready, reset.wait_for(std::chrono::seconds(10)));
}

TEST_F(ViewerTest, GdalIsSetUpWithTheEngineOptions) {
    // Called for its effect: the options must be in place once the instance exists, without a
    // window being entered.
    viewer();
    struct Case {
        const char *key;
        const char *value;
    };
    const Case cases[] = {
        {"OGR_SDE_GETLAYERTYPE", "YES"}, {"WFS_DATA_CACHE", "TRUE"},
        {"HFA_USE_RRD", "YES"},          {"USE_RRD", "YES"},
    };
    for (const Case &c : cases) {
        // The null default tells an option that was never set from one with a wrong value.
        const char *value = CPLGetConfigOption(c.key, nullptr);
        ASSERT_NE(nullptr, value) << c.key;
        EXPECT_STREQ(c.value, value) << c.key;
    }
    // GDAL's debug log is the host's to turn on.
    EXPECT_EQ(nullptr, CPLGetConfigOption("CPL_LOG", nullptr));
    EXPECT_FALSE(CPLTestBool(CPLGetConfigOption("CPL_DEBUG", "NO")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(LogFile::GetLogDirectory()) /
                                         "gdal.log"));
    // GDAL finds its own installed data: a file of its data folder resolves.
    const char *data = CPLGetConfigOption("GDAL_DATA", nullptr);
    if (data) {
        EXPECT_TRUE(std::filesystem::is_directory(data)) << data;
    }
    EXPECT_NE(nullptr, CPLFindFile("gdal", "gdalvrt.xsd"));
}

TEST_F(ViewerTest, CallbackWithoutRegistrationAnswersFalse) {
    // Removes the callback the recorder installed in SetUp; the next test's SetUp installs it
    // again.
    viewer().setEventCallback(nullptr);
    EXPECT_FALSE(viewer().callback(PELLUCOR_RENDER_PASS_DONE, nullptr));
    HWND unknown = NewWindow();
    EXPECT_EQ(nullptr, viewer().getKelvoran(unknown));
}

// Runs in a second process started by the test below; its exit code is the
// entry result plus 100 when the refusal text was logged.
TEST(ViewerChildProcess, DISABLED_EntryUnderTheSharedLimit) {
    // The limit is a value of each process, so the child has to set its own.
    WindowRegistry::SetMaxWindowCount(0);
    HWND hWnd = test::MakeOffScreenWindow();
    test::MainLogCursor log;
    const int result = TerrainViewer::instance().entry(hWnd);
    const bool refusalLogged =
        log.NewText().find(L"only support one activex window.") != std::wstring::npos;
    if (result == 0)
        TerrainViewer::instance().leave(hWnd);
    // _Exit skips static destructors and exit handlers, so shutdown can't alter the code: refusal
    // 3 with its text gives 103, acceptance without it gives 0.
    std::_Exit(result + (refusalLogged ? 100 : 0));
}

// A host that exits without leaving: the unload stops the viewer before
// GDAL and the logs go away.
TEST(ViewerChildProcess, DISABLED_ExitWithoutLeave) {
    HWND hWnd = test::MakeOffScreenWindow();
    const int result = TerrainViewer::instance().entry(hWnd);
    // Unlike _Exit, std::exit runs static destructors and exit handlers, which is the shutdown
    // under test.
    std::exit(result == 0 ? 0 : 1);
}

int RunChild(const char *testName) {
    const int status = test::RunTestInChildProcess(std::string("ViewerChildProcess.") + testName);
    // A child ended by a signal has no exit status; -1 keeps a crash from matching an expected 0
    // or 103.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunChildEntry() {
    return RunChild("DISABLED_EntryUnderTheSharedLimit");
}

TEST(ViewerShutdown, ExitWithoutLeaveStopsTheViewerCleanly) {
    EXPECT_EQ(0, RunChild("DISABLED_ExitWithoutLeave"));
}

TEST(ViewerOpenGLCheck, AcceptsThisMachinesOpenGLAndAnswersRepeatsAtOnce) {
    test::MainLogCursor log;
    EXPECT_TRUE(TerrainViewer::instance().CheckOpenglVersion());
    EXPECT_TRUE(TerrainViewer::instance().CheckOpenglVersion());
    const std::wstring text = log.NewText();
    // Two calls but one start line: the second call must answer without repeating the check.
    EXPECT_EQ(1u, test::CountOccurrences(text, L"TerrainViewer::CheckOpenglVersion start"));
    EXPECT_EQ(std::wstring::npos, text.find(L"software rendering"));
    // Passes where Mesa's llvmpipe renderer is in use; another driver would log a different name.
    EXPECT_NE(std::wstring::npos, text.find(L"llvmpipe")) << "the renderer is logged";
}

TEST_F(ViewerTest, MaximumZeroRefusesASecondProcessWhileAViewerShows) {
    WindowRegistry::SetMaxWindowCount(0);
    HWND hWnd = NewWindow();
    ASSERT_EQ(0, viewer().entry(hWnd));
    // With a maximum of 0 this process still got its viewer; the limit shows in the child, which
    // is refused while that viewer is open.
    EXPECT_EQ(103, RunChildEntry()) << "refused with code 3 and its log text";
    ASSERT_TRUE(viewer().leave(hWnd));
    EXPECT_EQ(0, RunChildEntry()) << "accepted once the first viewer has left";
}

} // namespace

namespace {

TEST_F(ViewerTest, DeletedTreeItemsAreReleasedByTheRenderThread) {
    HWND hWnd = NewWindow();
    ASSERT_EQ(0, viewer().entry(hWnd));
    ASSERT_TRUE(WindowRegistry::IsCurrentViewer(hWnd));
    std::string id;
    ASSERT_TRUE(CInformationTree::CreateGroup(hWnd, L"doomed", CInformationTree::GetRootID(), id));
    ObjectRegistry &registry = WindowRegistry::Find(hWnd)->GetObjectRegistry();
    ASSERT_NE(nullptr, registry.Find(id));
    ASSERT_TRUE(CInformationTree::DeleteItem(hWnd, id));
    // The id must stop resolving at once, although the object itself may still wait in the
    // deferred list for the render thread.
    EXPECT_EQ(nullptr, registry.Find(id));
    EXPECT_TRUE(test::WaitFor([&] { return registry.GetDeferredCount() == 0; }))
        << "the frame after the deletion releases the group";
}

} // namespace

namespace {

TEST_F(ViewerTest, LeaveFromTheWindowsOwnCallbackIsRefusedWithoutHarm) {
    HWND hWnd = NewWindow();
    ASSERT_EQ(0, viewer().entry(hWnd));
    std::atomic<bool> answered{false};
    test::ScopedPassHook hook([&] {
        // leave answers true even when it refuses, so the result alone proves nothing; the checks
        // below look for further passes and for the window still being registered. A false answer
        // would be asked again on the next pass.
        if (!answered)
            answered = viewer().leave(hWnd);
    });
    ASSERT_TRUE(test::WaitFor([&] { return answered.load(); }));
    EXPECT_TRUE(WaitForPasses(2)) << "the viewer keeps running";
    EXPECT_NE(nullptr, WindowRegistry::Find(hWnd));
}

} // namespace
