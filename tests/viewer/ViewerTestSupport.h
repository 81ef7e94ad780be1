#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/Window.h"

class CGLWindow;
class Kelvoran;

namespace test {

class TempFolder;

// Text of the main log written since the cursor was made.
class MainLogCursor {
public:
    MainLogCursor();
    std::wstring NewText() const;

private:
    size_t m_offset;
};

std::wstring ReadMainLog();
// Text of the newest "Perf" log.
std::wstring ReadPerfLog();
// True when every needle occurs in text, each after the previous one.
bool ContainsInOrder(const std::wstring &text, const std::vector<std::wstring> &needles);
size_t CountOccurrences(const std::wstring &text, const std::wstring &needle);

HWND MakeOffScreenWindow(int width = 64, int height = 48);

// Polls until the predicate holds or the time-out passes. The default is
// generous: a wait ends as soon as its condition holds, and only a fault
// should make it run out, also on a slow or instrumented (ThreadSanitizer)
// machine where a GL start-up or a frame takes far longer.
bool WaitFor(const std::function<bool()> &predicate, int timeoutMs = 60000);

// Records the host callback's events; tests may hook each event-1 pass.
struct EventRecorder {
    static void Install();
    static void Reset();
    static std::atomic<int> passes;
    static std::atomic<bool> passOnOtherThread;
    static std::thread::id hostThread;
    // Runs on the render thread inside each event-1 callback when set.
    static std::function<void()> onPass;
    static void SetOnPass(std::function<void()> hook);
};

// Installs an event-1 hook for its lifetime. Declare it after the locals the
// hook uses: it is removed (and any running call finished) before they go.
class ScopedPassHook {
public:
    explicit ScopedPassHook(std::function<void()> hook) {
        EventRecorder::SetOnPass(std::move(hook));
    }
    ~ScopedPassHook() { EventRecorder::SetOnPass(nullptr); }
    ScopedPassHook(const ScopedPassHook &) = delete;
    ScopedPassHook &operator=(const ScopedPassHook &) = delete;
};

// A viewer running on an off-screen window with the given data engine (may
// be null); Start returns once two frames have passed. The destructor
// leaves the viewer and destroys the window.
class RunningViewer {
public:
    RunningViewer() = default;
    ~RunningViewer();
    RunningViewer(const RunningViewer &) = delete;
    RunningViewer &operator=(const RunningViewer &) = delete;

    // False (after a test failure) when the viewer did not start or drew
    // no frames.
    bool Start(Kelvoran *engine = nullptr, int width = 64, int height = 48);
    // Waits until the render thread has finished `count` more passes.
    bool WaitForPasses(int count = 2);
    void Stop();

    HWND hWnd = nullptr;
    CGLWindow *window = nullptr;
};

// A data engine store in the folder holding one terrain layer without
// data, "dem.tqt" (password "secret"): a viewer's terrain connects to it and
// draws the globe's surface flat. With askForWorldImage, the store's "ui"
// package also has the entry that makes a starting viewer read the world
// image from the engine's folder (see ScopedWorldImage).
std::unique_ptr<Kelvoran> MakeTerrainStore(const TempFolder &folder, bool askForWorldImage = false);

// Starts the viewer on a terrain store made as above, makes its window the
// active one and loads the store's terrain into it. Call it through
// ASSERT_NO_FATAL_FAILURE: it stops at the first step that fails.
void StartOnTerrain(RunningViewer &viewer, const std::unique_ptr<Kelvoran> &store, int width = 64,
                    int height = 48);

// A world image of one colour ("Navigation.jpg", 64 x 32) in a folder that
// stands in for the engine's own folder while the object lives; the fonts
// are still found where they were. Viewers that start meanwhile with a store
// asking for it draw the globe with it. Make it before any viewer starts and
// let it go after they have stopped: the folder is an environment setting.
class ScopedWorldImage {
public:
    ScopedWorldImage(uint8_t red, uint8_t green, uint8_t blue);
    ~ScopedWorldImage();
    ScopedWorldImage(const ScopedWorldImage &) = delete;
    ScopedWorldImage &operator=(const ScopedWorldImage &) = delete;

private:
    std::unique_ptr<TempFolder> m_folder;
    // The environment settings it replaced, restored at the end.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Host thread: the window's camera straight down at the point (degrees)
// from the altitude (metres), north up, with its heights settled at once as
// the host's camera calls leave them (a frame under way may clear the
// changed flag before its clamp has seen the new eye); the frames after it
// draw it.
void LookStraightDown(CGLWindow &window, double altitude, double latitude, double longitude);

// Shows the relief (the process-wide switch) while it lives, then restores
// the switch.
class ReliefShown {
public:
    ReliefShown();
    ~ReliefShown();
    ReliefShown(const ReliefShown &) = delete;
    ReliefShown &operator=(const ReliefShown &) = delete;

private:
    bool m_saved;
};

// Runs one test of this program (its full name, disabled ones included) in a
// fresh process started from the program's file, with the extra environment
// variable set when a name is given; the child's wait status.
int RunTestInChildProcess(const std::string &testName, const char *envName = nullptr,
                          const char *envValue = nullptr);

// Render thread of a window (its frame values installed): the number of
// pixels the window font's display list of character c lights when drawn
// into a small target of its own; 0 for an empty or missing list.
int GlyphListLitPixels(uint16_t c);

// Resource counts of this process, for leak checks.
int ThreadCount();
int OpenFileCount();

} // namespace test
