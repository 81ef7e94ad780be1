#include "scene/SceneWindow.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "core/CLockable.h"
#include "core/FrameValues.h"
#include "scene/CRenderable.h"
#include "scene/IDrawable.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneLock.h"

namespace {

std::atomic<ICurrentWindowRule *> g_windowRule{nullptr};

std::mutex &LiveWindowsLock() {
    static std::mutex lock;
    return lock;
}

std::set<const ISceneWindow *> &LiveWindows() {
    static std::set<const ISceneWindow *> windows;
    return windows;
}

// Re-entrant: a removal holding TreeRemovalLocks may start a nested one.
platform::CriticalSection &JoinedWindowsLock() {
    static platform::CriticalSection lock;
    return lock;
}

std::set<ISceneWindow *> &JoinedWindows() {
    static std::set<ISceneWindow *> windows;
    return windows;
}

// The holds on windows (a leaf lock): how many each window has, and the
// windows that grant none while their scenes close.
struct WindowHolds {
    std::mutex lock;
    std::condition_variable released;
    std::map<const ISceneWindow *, int> counts;
    std::set<const ISceneWindow *> closed;
};

WindowHolds &Holds() {
    static WindowHolds holds;
    return holds;
}

} // namespace

ISceneWindow::ISceneWindow() {
    std::lock_guard<std::mutex> guard(LiveWindowsLock());
    LiveWindows().insert(this);
}

ISceneWindow::~ISceneWindow() {
    std::lock_guard<std::mutex> guard(LiveWindowsLock());
    LiveWindows().erase(this);
}

std::string ICurrentWindowRule::RefusalReason(const HWND &window) const {
    return "window " + std::to_string(reinterpret_cast<uintptr_t>(window)) +
           " is not the current viewer";
}

namespace SceneWindows {

void SetRule(ICurrentWindowRule *rule) {
    g_windowRule = rule;
}

ICurrentWindowRule *GetRule() {
    return g_windowRule;
}

bool IsCurrent(const HWND &window) {
    ICurrentWindowRule *rule = g_windowRule;
    return rule && rule->IsCurrentViewer(window);
}

ISceneWindow *Current() {
    ICurrentWindowRule *rule = g_windowRule;
    return rule ? rule->GetCurrentWindow() : nullptr;
}

uint32_t FrameTime() {
    if (!FrameContextInstalled())
        if (ISceneWindow *window = Current())
            return window->GetFrameContext().frameTime.load();
    return g_frameTime().load();
}

bool IsLive(const ISceneWindow *window) {
    std::lock_guard<std::mutex> guard(LiveWindowsLock());
    return LiveWindows().count(window) != 0;
}

void Join(ISceneWindow &window) {
    ScopedLock lock(&JoinedWindowsLock());
    JoinedWindows().insert(&window);
}

void Leave(ISceneWindow &window) {
    {
        // Waits for a removal that may be reaching into the window.
        ScopedLock lock(&JoinedWindowsLock());
        JoinedWindows().erase(&window);
    }
    // No new hold once it has left; a window made later at the same address
    // starts open.
    CloseHolds(window);
    std::lock_guard<std::mutex> lock(Holds().lock);
    Holds().closed.erase(&window);
    Holds().counts.erase(&window);
}

bool Hold(ISceneWindow &window) {
    WindowHolds &holds = Holds();
    std::lock_guard<std::mutex> lock(holds.lock);
    if (holds.closed.count(&window))
        return false;
    ++holds.counts[&window];
    return true;
}

void LetGo(ISceneWindow &window) {
    WindowHolds &holds = Holds();
    std::lock_guard<std::mutex> lock(holds.lock);
    auto it = holds.counts.find(&window);
    if (it != holds.counts.end() && --it->second <= 0) {
        holds.counts.erase(it);
        holds.released.notify_all();
    }
}

void CloseHolds(ISceneWindow &window) {
    WindowHolds &holds = Holds();
    std::unique_lock<std::mutex> lock(holds.lock);
    holds.closed.insert(&window);
    holds.released.wait(lock, [&] { return holds.counts.count(&window) == 0; });
}

void OpenHolds(ISceneWindow &window) {
    std::lock_guard<std::mutex> lock(Holds().lock);
    Holds().closed.erase(&window);
}

ISceneWindow *FindOwner(const Object &object, const std::string &id, ISceneWindow *fallback) {
    // The caller's TreeRemovalLocks keep the list and every registry still.
    auto holds = [&](ISceneWindow *window) {
        return window && window->GetObjectRegistry().Find(id) == &object;
    };
    if (holds(fallback))
        return fallback;
    for (ISceneWindow *window : JoinedWindows())
        if (holds(window))
            return window;
    return nullptr;
}

void ForgetDrawable(ISceneWindow &acting, Object &object) {
    // Tree items that draw are renderables or layers; the cross-cast finds the
    // drawable part of either.
    auto *drawable = dynamic_cast<IDrawable *>(&object);
    if (!drawable)
        return;
    std::set<ISceneWindow *> windows = JoinedWindows();
    windows.insert(&acting);
    for (ISceneWindow *window : windows) {
        window->OnDrawableRemoved(*drawable, object);
        window->GetObjectRegistry().RemoveFocus(drawable);
    }
}

} // namespace SceneWindows

TreeRemovalLocks::TreeRemovalLocks(ISceneWindow *current) {
    JoinedWindowsLock().Enter();
    std::set<platform::CriticalSection *> locks;
    if (current)
        locks.insert(&current->GetViewLayoutLock());
    for (ISceneWindow *window : JoinedWindows())
        locks.insert(&window->GetViewLayoutLock());
    // Ascending addresses: the one order every holder of several takes them in.
    m_layoutLocks.assign(locks.begin(), locks.end());
    for (platform::CriticalSection *lock : m_layoutLocks)
        lock->Enter();
    SceneLock().Enter();
}

TreeRemovalLocks::~TreeRemovalLocks() {
    SceneLock().Leave();
    for (auto it = m_layoutLocks.rbegin(); it != m_layoutLocks.rend(); ++it)
        (*it)->Leave();
    JoinedWindowsLock().Leave();
}

bool RemoveSceneObject(ISceneWindow &window, const std::string &id) {
    // Every window draws the shared tree, so each one's layout lock is held
    // while they all let the object go.
    TreeRemovalLocks locks(&window);
    ObjectRegistry &registry = window.GetObjectRegistry();
    Object *object = registry.Find(id);
    if (!object)
        return false;
    SceneWindows::ForgetDrawable(window, *object);
    const bool queued = registry.DeferRelease(id, object);
    registry.Remove(id);
    return queued;
}
