/*
 * Runs viewers on off-screen windows for tests and lets the host thread wait for what the render
 * thread has done. RecordEvent, installed as the viewer's event callback, counts finished passes
 * in EventRecorder, and RunningViewer polls that count to know when frames were drawn. The
 * recorder is shared by the whole process and each Start resets it, hook included, so a hook has
 * to be set after Start. A global test environment gives the process its log folder and shared
 * word before any test runs. The remaining helpers read logs, build terrain stores, place the
 * camera, count resources and read back glyph pixels.
 */
#include "ViewerTestSupport.h"

#include <GL/glew.h>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "core/LogFile.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "platform/dataengine/ZipArchive.h"
#include "platform/font/FontFolder.h"
#include "platform/module/EngineModule.h"
#include "platform/module/HostModule.h"
#include "platform/shm/SharedWord.h"
#include "platform/text/Utf16.h"
#include "scene/SceneTypes.h"
#include "support/ImageFixture.h"
#include "support/OffscreenTarget.h"
#include "support/TempFolder.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "viewer/ScreenText.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace test {
namespace {

std::wstring ReadUtf16File(const std::filesystem::path &path) {
    const std::string bytes = ReadFileBytes(path);
    return platform::DecodeUtf16Le(bytes.data(), bytes.size());
}

// Guards onPass, which the render thread calls while the host may replace it. A hook must not call
// SetOnPass or Reset itself: they take this same non-recursive mutex.
std::mutex g_hookMutex;

bool RecordEvent(PellucorCallbackType type, void *) {
    if (type != PELLUCOR_RENDER_PASS_DONE)
        return true;
    // The flag latches: one pass on another thread keeps it true until the next Reset.
    if (std::this_thread::get_id() != EventRecorder::hostThread)
        EventRecorder::passOnOtherThread = true;
    {
        // Held while the hook runs, so removing a hook waits for its last call.
        std::lock_guard lock(g_hookMutex);
        if (EventRecorder::onPass)
            EventRecorder::onPass();
    }
    // Counted after the hook returns, so a waiter that sees the new count knows the hook has
    // finished for that pass.
    ++EventRecorder::passes;
    return true;
}

// Every test process gets its own host folder (logs) and its own shared
// current-viewer word, so parallel test processes do not see each other's
// viewers. A forked child keeps its parent's word to test the shared limit.
class ViewerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // A child process inherits the variable and keeps the parent's word. Its m_prefix then
        // stays empty, which tells TearDown to leave the word to the process that set it.
        if (!std::getenv("ORBELUNE_SHARED_WORD_PREFIX")) {
            m_prefix = "orbelune-test-" + std::to_string(getpid());
            setenv("ORBELUNE_SHARED_WORD_PREFIX", m_prefix.c_str(), 1);
        }
        m_folder = std::make_unique<TempFolder>();
        platform::SetHostModuleDirectory(m_folder->WidePath());
    }
    void TearDown() override {
        if (!m_prefix.empty())
            platform::SharedWord::Unlink(WindowRegistry::kSharedWordName);
    }

private:
    std::string m_prefix;
    // Kept until the process ends: the singleton's logs stay open in it.
    std::unique_ptr<TempFolder> m_folder;
};

// Registered during static initialisation, ahead of the test run. GoogleTest owns the object and
// deletes it.
const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new ViewerEnvironment);

} // namespace

std::atomic<int> EventRecorder::passes{0};
std::atomic<bool> EventRecorder::passOnOtherThread{false};
std::thread::id EventRecorder::hostThread;
std::function<void()> EventRecorder::onPass;

void EventRecorder::Install() {
    // Reset comes first so that the counters are zero and hostThread is set before the callback
    // can deliver an event.
    Reset();
    TerrainViewer::instance().setEventCallback(&RecordEvent);
}

// The calling thread becomes the host thread that later passes are compared with.
void EventRecorder::Reset() {
    std::lock_guard lock(g_hookMutex);
    passes = 0;
    passOnOtherThread = false;
    hostThread = std::this_thread::get_id();
    onPass = nullptr;
}

void EventRecorder::SetOnPass(std::function<void()> hook) {
    std::lock_guard lock(g_hookMutex);
    onPass = std::move(hook);
}

std::wstring ReadMainLog() {
    TerrainViewer::instance();
    return ReadUtf16File(g_reportLog.GetFileName());
}

std::wstring ReadPerfLog() {
    for (const auto &entry : std::filesystem::directory_iterator(LogFile::GetLogDirectory())) {
        // Searching backwards from position 0 can only match at the start of the name, which makes
        // this a prefix test.
        if (entry.path().filename().string().rfind("Pellucor-Perf.", 0) == 0)
            return ReadUtf16File(entry.path());
    }
    return {};
}

MainLogCursor::MainLogCursor() : m_offset(ReadMainLog().size()) {}

std::wstring MainLogCursor::NewText() const {
    const std::wstring all = ReadMainLog();
    // The check keeps substr from throwing when the log is now shorter than it was when the cursor
    // was made.
    return m_offset < all.size() ? all.substr(m_offset) : std::wstring();
}

// The search resumes past the end of each match, so matches cannot overlap: "aba" does not contain
// "ab" then "ba". An empty list gives true.
bool ContainsInOrder(const std::wstring &text, const std::vector<std::wstring> &needles) {
    size_t at = 0;
    for (const auto &needle : needles) {
        at = text.find(needle, at);
        if (at == std::wstring::npos)
            return false;
        at += needle.size();
    }
    return true;
}

// Counts matches that do not overlap: "aa" occurs once in "aaa". The needle must not be empty, or
// the position would never advance.
size_t CountOccurrences(const std::wstring &text, const std::wstring &needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::wstring::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

HWND MakeOffScreenWindow(int width, int height) {
    platform::WindowOptions options;
    options.width = width;
    options.height = height;
    options.kind = platform::WindowKind::OffScreen;
    return platform::CreateHostWindow(options);
}

// The predicate runs on the calling thread, at least once even with a time-out of 0, and again
// after the last sleep before the wait gives up.
bool WaitFor(const std::function<bool()> &predicate, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

namespace {
int CountEntries(const char *folder) {
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}
} // namespace

int ThreadCount() {
    return CountEntries("/proc/self/task");
}
// The listing holds a descriptor of its own while it runs, and that one is counted too. It is
// there in every call, so compare two counts rather than rely on one.
int OpenFileCount() {
    return CountEntries("/proc/self/fd");
}

// The variable is set after the fork, so the parent's environment stays as it was. Exec then
// replaces the copied process, and the test starts without the parent's viewers or threads.
int RunTestInChildProcess(const std::string &testName, const char *envName, const char *envValue) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (envName != nullptr)
            setenv(envName, envValue, 1);
        std::string filterArg = "--gtest_filter=" + testName;
        char disabled[] = "--gtest_also_run_disabled_tests";
        char self[] = "/proc/self/exe";
        char *argv[] = {self, filterArg.data(), disabled, nullptr};
        execv("/proc/self/exe", argv);
        // Reached only when execv fails. _Exit skips the exit handlers and static destructors
        // copied from the parent.
        std::_Exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // This is the raw wait status, to be read with WIFEXITED and WEXITSTATUS: on Linux, exit code
    // 99 arrives as 99 * 256 = 25344.
    return status;
}

RunningViewer::~RunningViewer() {
    Stop();
}

// The engine is set before entry so that the viewer starts with it. If a later step fails, hWnd
// stays set, and Stop or the destructor still cleans up.
bool RunningViewer::Start(Kelvoran *engine, int width, int height) {
    EventRecorder::Install();
    hWnd = MakeOffScreenWindow(width, height);
    EXPECT_NE(nullptr, hWnd);
    if (!hWnd)
        return false;
    TerrainViewer::instance().setKelvoran(hWnd, engine);
    EXPECT_EQ(0, TerrainViewer::instance().entry(hWnd));
    window = WindowRegistry::Find(hWnd);
    EXPECT_NE(nullptr, window);
    return window != nullptr && WaitForPasses(2);
}

bool RunningViewer::WaitForPasses(int count) {
    // The target is relative: with 7 passes done and a count of 2 it waits for 9. Passes of all
    // viewers in the process count, and the first one may already be under way.
    const int target = EventRecorder::passes + count;
    const bool passed = WaitFor([&] { return EventRecorder::passes >= target; });
    EXPECT_TRUE(passed) << "the render thread drew no frames";
    return passed;
}

void RunningViewer::Stop() {
    if (!hWnd)
        return;
    // The viewer leaves before its engine pointer is cleared, and the window goes last because
    // both calls need its handle. The engine is not owned here and must outlive this call.
    TerrainViewer::instance().leave(hWnd);
    TerrainViewer::instance().setKelvoran(hWnd, nullptr);
    platform::DestroyHostWindow(hWnd);
    // A null handle turns a second Stop into a no-op, so the destructor may follow an explicit
    // call.
    hWnd = nullptr;
    window = nullptr;
}

std::unique_ptr<Kelvoran> MakeTerrainStore(const TempFolder &folder, bool askForWorldImage) {
    const std::wstring path = (folder / "terrain.store").wstring();
    long code = 0;
    {
        // The inner scope destroys the writer before the store is opened again at the end.
        KelvoranOpenOptions options;
        options.create = true;
        auto writer = OpenKelvoranWriter(path, options, code);
        if (!writer)
            return nullptr;
        int32_t id = 0;
        if (writer->AddTerrainLayer(L"dem.tqt", L"secret", nullptr, 0, id) != 0)
            return nullptr;
        if (askForWorldImage) {
            // Entry 0 of "ui" only needs to be there: the image itself is
            // the file in the engine's folder.
            ZipArchiveWriter zip;
            const uint8_t marker = 1;
            std::vector<uint8_t> archive;
            // The order matters: Finish fills the archive that PutFile then stores, and the first
            // failure ends the chain.
            if (!zip.AddEntry("world", &marker, 1) || !zip.Finish(archive) ||
                !writer->PutFile("ui", archive.data(), archive.size()))
                return nullptr;
        }
    }
    return OpenKelvoran(path, {}, code);
}

void StartOnTerrain(RunningViewer &viewer, const std::unique_ptr<Kelvoran> &store, int width,
                    int height) {
    ASSERT_NE(nullptr, store);
    ASSERT_TRUE(viewer.Start(store.get(), width, height));
    // Load takes no window argument, so the viewer's window is made the active one first.
    ASSERT_TRUE(WindowRegistry::Activate(viewer.hWnd));
    ASSERT_EQ(SceneResult::kOk, TerrainViewer::instance().terrain.Load(L"dem.tqt", L"secret"));
}

ScopedWorldImage::ScopedWorldImage(uint8_t red, uint8_t green, uint8_t blue)
    : m_folder(std::make_unique<TempFolder>()) {
    constexpr int kWidth = 64, kHeight = 32;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < kWidth * kHeight; ++i)
        pixels.insert(pixels.end(), {red, green, blue});
    std::vector<uint8_t> file;
    // JPEG is lossy even at quality 95, so compare drawn colours with some tolerance.
    stbi_write_jpg_to_func(AppendBytes, &file, kWidth, kHeight, 3, pixels.data(), 95);
    WriteFileBytes(*m_folder / "Navigation.jpg", file);
    for (const char *name : {platform::kFontsDirEnv, platform::kEngineModuleDirEnv}) {
        const char *value = std::getenv(name);
        // An empty optional records that the variable was unset, which differs from set to an
        // empty string; the destructor needs to tell them apart.
        m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // The fonts' folder is found through the engine's folder: keep it.
    setenv(platform::kFontsDirEnv, platform::FontsFolderPath().c_str(), 1);
    // Set only after the fonts' folder was looked up; the other way round, the lookup would go
    // through the temporary folder.
    setenv(platform::kEngineModuleDirEnv, m_folder->Path().string().c_str(), 1);
}

// This body runs before m_folder is destroyed, so the environment no longer names the folder when
// it goes.
ScopedWorldImage::~ScopedWorldImage() {
    for (const auto &[name, value] : m_saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

void LookStraightDown(CGLWindow &window, double altitude, double latitude, double longitude) {
    constexpr double kDegree = 3.14159265358979323846 / 180.0;
    // The vector holds altitude, latitude and longitude in that order, angles in radians, until
    // GeodeticToWorld converts it in place.
    kmt::Vector3D eye(altitude, latitude * kDegree, longitude * kDegree);
    GeodeticToWorld(eye);
    // Held until the function returns, so a thread that takes this lock never sees the new eye
    // with the old tilt, heading or unclamped altitude.
    ScopedLock navigation(&window.NavigationLock());
    window.Scene().SetEye(eye);
    window.Scene().tilt = 0.0;
    window.Scene().heading = 0.0;
    window.ResetCameraFrame();
    window.ClampCameraAltitude();
}

// The old value is saved before the body overwrites it, so nested objects unwind to the setting
// that held before the outermost one.
ReliefShown::ReliefShown() : m_saved(g_renderSettings.showDEM) {
    g_renderSettings.showDEM = true;
}

ReliefShown::~ReliefShown() {
    g_renderSettings.showDEM = m_saved;
}

int GlyphListLitPixels(uint16_t c) {
    constexpr int kSide = 32;
    const ScopedColourTarget target(kSide, kSide);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, kSide, 0, kSide, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The colour must be set before glRasterPos, which captures it for the bitmaps that follow; a
    // later glColor would not affect them.
    glColor3f(1, 1, 1);
    glRasterPos2i(4, 8);
    // Each character has its list at the base plus its code. GL ignores a call to an undefined
    // list, so a missing glyph leaves the target black.
    glCallList(CurrentFontListBase() + c);
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    // Read before anything is restored. A row is 32 * 4 = 128 bytes, so the default pack alignment
    // of 4 adds no padding.
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    int lit = 0;
    // White on black makes the red byte enough to judge a pixel; values of 128 or less do not
    // count as lit.
    for (size_t i = 0; i < pixels.size(); i += 4)
        lit += pixels[i] > 128;
    return lit;
}

} // namespace test
