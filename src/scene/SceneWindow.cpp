#include "scene/SceneWindow.h"

#include <atomic>
#include <mutex>
#include <set>

#include "core/CLockable.h"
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

} // namespace

ISceneWindow::ISceneWindow() {
    std::lock_guard<std::mutex> guard(LiveWindowsLock());
    LiveWindows().insert(this);
}

ISceneWindow::~ISceneWindow() {
    std::lock_guard<std::mutex> guard(LiveWindowsLock());
    LiveWindows().erase(this);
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

bool IsLive(const ISceneWindow *window) {
    std::lock_guard<std::mutex> guard(LiveWindowsLock());
    return LiveWindows().count(window) != 0;
}

} // namespace SceneWindows

bool RemoveSceneObject(ISceneWindow &window, const std::string &id) {
    ScopedLock layoutLock(&window.GetViewLayoutLock());
    ScopedLock sceneLock(&SceneLock());
    ObjectRegistry &registry = window.GetObjectRegistry();
    Object *object = registry.Find(id);
    if (!object)
        return false;
    // Tree items that draw are renderables or layers; the cross-cast finds the
    // drawable part of either.
    if (auto *drawable = dynamic_cast<IDrawable *>(object)) {
        window.OnDrawableRemoved(*drawable, *object);
        registry.RemoveFocus(drawable);
    }
    const bool queued = registry.DeferRelease(id, object);
    registry.Remove(id);
    return queued;
}
