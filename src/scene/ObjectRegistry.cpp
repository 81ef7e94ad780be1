#include "scene/ObjectRegistry.h"

#include <algorithm>

#include "core/CLockable.h"
#include "scene/CInfoTreeItem.h"
#include "scene/CRenderable.h"
#include "scene/ITask.h"
#include "scene/ManagedObject.h"
#include "scene/ModelHooks.h"
#include "scene/SceneLock.h"
#include "scene/SharedRoute.h"

ObjectRegistry::~ObjectRegistry() {
    // The tasks are the registry's own; a window closed while editing ends them here.
    ClearTasks();
}

Object *ObjectRegistry::Find(const std::string &id) const {
    ScopedLock lock(&SceneLock());
    auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : it->second;
}

bool ObjectRegistry::Register(const std::string &id, Object *object) {
    ScopedLock lock(&SceneLock());
    m_objects[id] = object;
    return true;
}

bool ObjectRegistry::Remove(const std::string &id) {
    ScopedLock lock(&SceneLock());
    return m_objects.erase(id) > 0;
}

bool ObjectRegistry::Rekey(const std::string &oldId, const std::string &newId) {
    ScopedLock lock(&SceneLock());
    auto it = m_objects.find(oldId);
    if (it == m_objects.end())
        return false;
    auto *item = dynamic_cast<CInfoTreeItem *>(it->second);
    if (!item)
        return false;
    m_objects.erase(it);
    MyGUID guid;
    MyGUID::Parse(newId, guid);
    item->SetGUID(guid);
    m_objects[item->GetID()] = item;
    return true;
}

size_t ObjectRegistry::GetObjectCount() const {
    ScopedLock lock(&SceneLock());
    return m_objects.size();
}

std::vector<Object *> ObjectRegistry::GetObjects() const {
    ScopedLock lock(&SceneLock());
    std::vector<Object *> objects;
    objects.reserve(m_objects.size());
    for (const auto &entry : m_objects)
        objects.push_back(entry.second);
    return objects;
}

bool ObjectRegistry::DeferRelease(const std::string &id, Object *object) {
    ScopedLock lock(&m_deferredLock);
    // Two objects may die under one id (an object removed, another made under
    // its id and removed before the next frame): both are queued. Only the
    // same object twice is refused, which would destroy it twice.
    for (const auto &entry : m_deferred)
        if (entry.second == object)
            return false;
    m_deferred.emplace(id, object);
    return true;
}

namespace {

// A route a window may still follow ends through its shares: that window
// lets go on its next navigation frame under its own navigation lock, which
// comes before the scene lock held here.
void Destroy(Object *object) {
    if (auto *route = dynamic_cast<SharedRoute *>(object))
        route->Discard();
    else
        delete object;
}

} // namespace

void ObjectRegistry::ProcessDeferred() {
    // The scene lock first: destructors detach carriers and riders, which the
    // host's thread links under the scene lock, and DeferRelease nests the
    // queue's lock inside the scene lock too.
    ScopedLock sceneLock(&SceneLock());
    ProcessDeferredLocked();
}

void ObjectRegistry::ProcessDeferredLocked() {
    {
        ScopedLock lock(&m_deferredLock);
        std::multimap<std::string, Object *> kept;
        for (auto &[id, object] : m_deferred) {
            if (auto *item = dynamic_cast<CInfoTreeItem *>(object))
                item->Release();
            auto *managed = dynamic_cast<ManagedObject *>(object);
            if (!managed || managed->CanCleanUp())
                Destroy(object);
            else
                kept.emplace(id, object);
        }
        m_deferred.swap(kept);
    }
    std::map<std::string, CModel *> models;
    {
        ScopedLock lock(&m_modelInitLock);
        models.swap(m_modelInit);
    }
    if (const IModelHooks *hooks = ModelHooks::Installed())
        for (auto &entry : models)
            hooks->InitializeSubModel(*entry.second);
}

size_t ObjectRegistry::GetDeferredCount() const {
    ScopedLock lock(&m_deferredLock);
    return m_deferred.size();
}

bool ObjectRegistry::IsDeferred(const std::string &id) const {
    ScopedLock lock(&m_deferredLock);
    return m_deferred.count(id) > 0;
}

void ObjectRegistry::Clear() {
    ScopedLock sceneLock(&SceneLock());
    ClearFocus();
    m_objects.clear();
    ProcessDeferredLocked();
    if (const IModelHooks *hooks = ModelHooks::Installed())
        hooks->ClearStaticCaches();
}

void ObjectRegistry::AddFocus(IDrawable *drawable) {
    if (!drawable)
        return;
    ScopedLock lock(&m_focusLock);
    m_focus.insert(drawable);
}

void ObjectRegistry::RemoveFocus(IDrawable *drawable) {
    ScopedLock lock(&m_focusLock);
    m_focus.erase(drawable);
}

bool ObjectRegistry::IsFocused(IDrawable *drawable) const {
    if (!drawable)
        return false;
    ScopedLock lock(&m_focusLock);
    return m_focus.count(drawable) > 0;
}

long ObjectRegistry::ClearFocus() {
    ScopedLock sceneLock(&SceneLock());
    ScopedLock lock(&m_focusLock);
    for (IDrawable *drawable : m_focus)
        drawable->SetSelectState(false);
    m_focus.clear();
    return 0;
}

std::vector<CModel *> ObjectRegistry::GetFocusedModels() const {
    ScopedLock lock(&m_focusLock);
    std::vector<CModel *> models;
    const IModelHooks *hooks = ModelHooks::Installed();
    if (!hooks)
        return models;
    for (IDrawable *drawable : m_focus) {
        // A focused drawable is a renderable or a layer; only renderables can be models.
        if (CModel *model = hooks->AsModel(drawable))
            models.push_back(model);
    }
    return models;
}

std::vector<CRenderable *> ObjectRegistry::GetFocusedRenderables() const {
    ScopedLock lock(&m_focusLock);
    std::vector<CRenderable *> renderables;
    for (IDrawable *drawable : m_focus)
        if (auto *renderable = dynamic_cast<CRenderable *>(drawable))
            renderables.push_back(renderable);
    return renderables;
}

std::vector<IDrawable *> ObjectRegistry::GetFocused() const {
    ScopedLock lock(&m_focusLock);
    return std::vector<IDrawable *>(m_focus.begin(), m_focus.end());
}

void ObjectRegistry::DrawFocused(uint8_t pass, uint8_t viewMask, uint8_t interactiveMode,
                                 const std::function<void(IDrawable &)> &draw) {
    ScopedLock sceneLock(&SceneLock());
    for (IDrawable *drawable : GetFocused()) {
        if (auto *renderable = dynamic_cast<CRenderable *>(drawable)) {
            if ((renderable->GetVisibleMask() & viewMask) == 0)
                continue;
        }
        drawable->SetPass(pass);
        if (draw)
            draw(*drawable);
        else
            drawable->Draw();
    }
    DrawTasks(interactiveMode);
}

void ObjectRegistry::QueueModelInit(const std::string &id, CModel *model) {
    ScopedLock lock(&m_modelInitLock);
    m_modelInit.emplace(id, model);
}

void ObjectRegistry::AddTask(ITask *task) {
    if (!task)
        return;
    ScopedLock lock(&m_tasksLock);
    m_tasks.push_back(task);
}

void ObjectRegistry::DispatchTaskMessage(IScreenView *view, uint32_t message, uintptr_t wParam,
                                         intptr_t lParam) {
    ScopedLock sceneLock(&SceneLock());
    ScopedLock lock(&m_tasksLock);
    for (ITask *task : m_tasks)
        task->OnMessage(view, message, wParam, lParam);
}

std::vector<ITask *> ObjectRegistry::GetTasks() {
    ScopedLock lock(&m_tasksLock);
    return std::vector<ITask *>(m_tasks.begin(), m_tasks.end());
}

void ObjectRegistry::ClearTasks() {
    // A task's handles are tree objects whose destruction takes the scene
    // lock: take it before the task list.
    ScopedLock sceneLock(&SceneLock());
    ScopedLock lock(&m_tasksLock);
    for (ITask *task : m_tasks) {
        task->Release();
        delete task;
    }
    m_tasks.clear();
}

void ObjectRegistry::DrawTasks(uint8_t interactiveMode) {
    constexpr uint8_t kModelEditingMode = 14;
    if (interactiveMode != kModelEditingMode)
        return;
    ScopedLock lock(&m_tasksLock);
    for (ITask *task : m_tasks)
        task->Draw();
}

void ObjectRegistry::UpdateObjects() {
    ScopedLock sceneLock(&SceneLock());
    // Carriers update before the objects that follow them, so a rider takes
    // its carrier's position of the same frame; riders of riders come after
    // their own carriers (ordered by the length of their carrier chain).
    std::vector<std::pair<int, CRenderable *>> renderables;
    for (const auto &entry : m_objects) {
        auto *renderable = dynamic_cast<CRenderable *>(entry.second);
        if (!renderable)
            continue;
        int depth = 0;
        if (renderable->GetIsAttached()) {
            depth = 1;
            for (CRenderable *carrier = renderable->GetAttachParent(); carrier && depth < 64;
                 carrier = carrier->GetAttachParent())
                ++depth;
        }
        renderables.emplace_back(depth, renderable);
    }
    std::stable_sort(renderables.begin(), renderables.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &entry : renderables)
        entry.second->Update();
}
