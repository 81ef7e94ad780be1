#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "ViewerTestSupport.h"
#include "core/FrameValues.h"
#include "render/LoaderScene.h"
#include "render/LoaderThreads.h"
#include "platform/module/HostModule.h"
#include "platform/text/Utf16.h"
#include "support/TempFolder.h"
#include "viewer/TerrainViewer.h"

namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_keepRecursing{true};

constexpr const char *kReportFolderEnv = "ORBELUNE_TEST_CRASH_REPORT_FOLDER";

// Recurses until the stack runs out; the sanitizers stay out of the way so
// that the fault is the processor's.
__attribute__((noinline, no_sanitize("address", "undefined"))) int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (!g_keepRecursing.load())
        return frame[0];
    return Recurse(depth + 1) + frame[0];
}

// Runs in a second process started by the test below: the render thread's
// event callback overflows its stack. Never returns normally.
TEST(RenderThreadCrashChild, DISABLED_StackOverflowInTheEventCallback) {
    alarm(30); // a child that hangs instead of faulting ends all the same
    test::EventRecorder::Install();
    // The folder the parent looks in for the report, in place of this
    // process's own test folder.
    if (const char *folder = std::getenv(kReportFolderEnv))
        platform::SetHostModuleDirectory(platform::Utf8ToWide(folder));
    HWND hWnd = test::MakeOffScreenWindow(16, 16);
    ASSERT_EQ(0, TerrainViewer::instance().entry(hWnd));
    test::ScopedPassHook hook([] { Recurse(0); });
    for (;;)
        pause();
}

// A loader scene that keeps its loaders working; only the item loader has
// work, which overflows its stack.
class OverflowingLoaderScene final : public ILoaderScene {
public:
    Kelvoran *GetKelvoran() override { return nullptr; }
    bool IsLoading() const override { return true; }
    bool IsQuitting() const override { return false; }
    void ServeTerrainRequests() override {}
    bool IsCapturing() const override { return false; }
    FrameContext &GetFrameContext() override { return m_frame; }

private:
    FrameContext m_frame;
};

class IdleWork final : public LoaderWork {
public:
    void Step(ILoaderScene &) override { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }
};

class OverflowingWork final : public LoaderWork {
public:
    void Step(ILoaderScene &) override { Recurse(0); }
};

// Runs in a second process started by the test below: a loader thread
// overflows its stack. Never returns normally.
TEST(LoaderThreadCrashChild, DISABLED_StackOverflowInALoaderThread) {
    alarm(30);
    test::EventRecorder::Install();
    if (const char *folder = std::getenv(kReportFolderEnv))
        platform::SetHostModuleDirectory(platform::Utf8ToWide(folder));
    // The viewer's entry installs the engine's crash handling.
    HWND hWnd = test::MakeOffScreenWindow(16, 16);
    ASSERT_EQ(0, TerrainViewer::instance().entry(hWnd));
    OverflowingLoaderScene scene;
    LoaderThreads threads(scene);
    for (int i = 0; i < LoaderThreads::kCount; ++i)
        threads.SetWork(LoaderThreads::Index(i), std::make_unique<IdleWork>());
    threads.SetWork(LoaderThreads::Item, std::make_unique<OverflowingWork>());
    threads.Start(std::chrono::milliseconds(0));
    for (;;)
        pause();
}

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// AddressSanitizer would take the overflow itself and end the child before
// the engine's handler runs: the child starts with its fault handling off.
class ChildWithoutSanitizerFaultHandler {
public:
    ChildWithoutSanitizerFaultHandler() {
        const char *old = std::getenv(kAsanOptions);
        if (old)
            m_saved = old;
        m_hadValue = old != nullptr;
        const std::string options = m_saved + (m_saved.empty() ? "" : ":") + "handle_segv=0";
        setenv(kAsanOptions, options.c_str(), 1);
    }
    ~ChildWithoutSanitizerFaultHandler() {
        if (m_hadValue)
            setenv(kAsanOptions, m_saved.c_str(), 1);
        else
            unsetenv(kAsanOptions);
    }

private:
    static constexpr const char *kAsanOptions = "ASAN_OPTIONS";
    std::string m_saved;
    bool m_hadValue = false;
};

// The child test overflows a thread of the engine; both report files must be
// written all the same (a thread without an alternate signal stack dies
// without any).
void ExpectBothReportFilesFromChild(const std::string &childTest) {
    test::TempFolder host;
    ChildWithoutSanitizerFaultHandler sanitizerOff;
    const int status =
        test::RunTestInChildProcess(childTest, kReportFolderEnv, host.Path().c_str());
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const fs::path logs = host.Path() / "logs";
    const fs::path report = logs / ("Pellucor-ERROR." + Today() + ".log");
    const fs::path dump = logs / ("Pellucor-CRASH." + Today() + ".DMP");
    ASSERT_TRUE(fs::exists(report));
    ASSERT_TRUE(fs::exists(dump));
    EXPECT_GT(fs::file_size(report), 100u);
    EXPECT_GT(fs::file_size(dump), 100u);
}

TEST(RenderThreadCrash, StackOverflowOnTheRenderThreadWritesBothReportFiles) {
    ExpectBothReportFilesFromChild(
        "RenderThreadCrashChild.DISABLED_StackOverflowInTheEventCallback");
}

TEST(LoaderThreadCrash, StackOverflowOnALoaderThreadWritesBothReportFiles) {
    ExpectBothReportFilesFromChild("LoaderThreadCrashChild.DISABLED_StackOverflowInALoaderThread");
}

} // namespace
