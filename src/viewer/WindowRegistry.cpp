/*
 * Tracks the current viewer in two places: its handle in a word shared between processes, and its
 * CGLWindow pointer in an atomic of this process. Activate writes both, while each setter writes
 * only one, so the two can name different windows for a time. IsCurrentViewer therefore accepts a
 * handle only when both agree, and RefusalReason works through the same state to say which part
 * failed. InstallSceneRule passes the rule and several lookups to other modules as callbacks.
 */
#include "viewer/WindowRegistry.h"

#include <atomic>

#include "FeatureClass/DataEngineAccess.h"
#include "FeatureLayer/FeatureBlockLoader.h"
#include "core/LogFile.h"
#include "platform/shm/SharedWord.h"
#include "scene/CInformationTree.h"
#include "scene/SceneWindow.h"
#include "scene/WindowFocus.h"
#include "terrain/TerrainDataEngine.h"
#include "viewer/CGLWindow.h"
#include "viewer/TerrainViewer.h"

namespace {

// Not an owner. IsCurrentViewer calls Handle() on this pointer, so it has to be replaced or set to
// null before its window is destroyed.
std::atomic<CGLWindow *> g_currentWindow{nullptr};
// Only stored and returned here; Activate and the setters do not check it.
std::atomic<uint8_t> g_maxWindowCount{3};

// The word is created at the first use, not at load, and C++ makes that first use safe between
// threads.
platform::SharedWord &SharedCurrentHandle() {
    static platform::SharedWord word(WindowRegistry::kSharedWordName);
    return word;
}

// A null handle becomes 0, which CurrentHandle turns back into null, so 0 in the shared word means
// that no viewer is current.
uint32_t HandleWord(HWND hWnd) {
    // Handles of the platform layer fit in 32 bits (see CreateHostWindow).
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hWnd));
}

class ViewerWindowRule final : public ICurrentWindowRule {
public:
    bool IsCurrentViewer(const HWND &window) const override {
        return WindowRegistry::IsCurrentViewer(window);
    }
    ISceneWindow *GetCurrentWindow() const override { return WindowRegistry::CurrentWindow(); }
    std::string RefusalReason(const HWND &window) const override {
        return WindowRegistry::RefusalReason(window);
    }
};

} // namespace

void WindowRegistry::InstallSceneRule() {
    // Static because SetRule is given its address, which must stay valid after this function
    // returns.
    static ViewerWindowRule rule;
    SceneWindows::SetRule(&rule);
    // Feature layers join the current window's focus set through the
    // render facade, as the host's own focus calls do.
    WindowFocus::Install([](const std::string &id) {
        // The handle is read when a layer asks for focus, not at installation, so the call follows
        // later changes of the current window.
        return TerrainViewer::instance().render.AddFocus(WindowRegistry::CurrentHandle(), id);
    });
    CInformationTree::SetReleaseHook(&ClearTreeRequestQueues);
    // Feature sources of served layers register them with the current
    // window's data engine.
    DataEngineAccess::SetLookup(
        [] { return TerrainViewer::instance().getKelvoran(WindowRegistry::CurrentHandle()); });
    // The terrain fetches tile packages from the engine of the window that
    // connected the terrain.
    TerrainDataEngine::SetLookup(
        [](HWND window) { return TerrainViewer::instance().getKelvoran(window); });
}

std::map<HWND, CGLWindow *> &WindowRegistry::Windows() {
    static std::map<HWND, CGLWindow *> windows;
    return windows;
}

CGLWindow *WindowRegistry::Find(HWND hWnd) {
    auto &windows = Windows();
    auto it = windows.find(hWnd);
    return it == windows.end() ? nullptr : it->second;
}

HWND WindowRegistry::CurrentHandle() {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(SharedCurrentHandle().Load()));
}

void WindowRegistry::SetCurrentHandle(HWND hWnd) {
    SharedCurrentHandle().Store(HandleWord(hWnd));
}

void WindowRegistry::ClearCurrentHandle(HWND hWnd) {
    SharedCurrentHandle().ClearIf(HandleWord(hWnd));
}

CGLWindow *WindowRegistry::CurrentWindow() {
    return g_currentWindow.load();
}

void WindowRegistry::SetCurrentWindow(CGLWindow *window) {
    g_currentWindow = window;
}

uint8_t WindowRegistry::MaxWindowCount() {
    return g_maxWindowCount.load();
}

void WindowRegistry::SetMaxWindowCount(uint8_t count) {
    g_maxWindowCount = count;
}

bool WindowRegistry::Activate(HWND hWnd) {
    if (hWnd && hWnd == CurrentHandle())
        return true;
    // A failed lookup returns before either setter runs, so the previous window stays current.
    CGLWindow *window = Find(hWnd);
    if (!window) {
        g_reportLog.Error(L"the window to be actived does not exist.");
        return false;
    }
    SetCurrentHandle(hWnd);
    SetCurrentWindow(window);
    return true;
}

// Meant for a handle that IsCurrentViewer has just refused: the tests run from the handle itself
// to the shared word, and the last text is what remains when both are in order.
std::string WindowRegistry::RefusalReason(HWND hWnd) {
    const std::string name = "window " + std::to_string(HandleWord(hWnd));
    if (!hWnd)
        return "no window handle given";
    if (!Find(hWnd))
        return name + " shows no viewer of this process";
    const HWND current = CurrentHandle();
    if (!current)
        return name + " is not the current viewer: no viewer is current";
    const std::string currentName = "window " + std::to_string(HandleWord(current));
    if (current != hWnd && !Find(current))
        return name + " is not the current viewer: " + currentName +
               " of another engine process is (the current viewer is one for the whole machine)";
    if (current != hWnd)
        return name + " is not the current viewer: " + currentName + " is";
    return name + " names the current viewer, but this process's current window is another";
}

bool WindowRegistry::IsCurrentViewer(HWND hWnd) {
    CGLWindow *window = CurrentWindow();
    // The null test must come before Handle(), since no window may be current yet.
    return hWnd && hWnd == CurrentHandle() && window && window->Handle() == hWnd;
}
