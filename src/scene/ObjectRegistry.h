#pragma once

#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sync/CriticalSection.h"

class CModel;
class IDrawable;
class ITask;
class Object;
class CRenderable;
class IScreenView;

// One viewer window's index of its scene objects and the meeting point of the
// host's thread and the render thread for their lifetime: ids to objects, the
// objects waiting to be destroyed, the focused drawables, the models whose
// sub-models the render thread initialises, and the interactive tasks.
//
// Objects die only in ProcessDeferred (render thread, after the buffer swap)
// or in Clear. Its locks come after the scene lock and before the locks of
// single objects (the lock order is written in SceneLock.h).
class ObjectRegistry {
public:
    ObjectRegistry() = default;
    // Ends and deletes the tasks; the tree owns the indexed objects.
    ~ObjectRegistry();
    ObjectRegistry(const ObjectRegistry &) = delete;
    ObjectRegistry &operator=(const ObjectRegistry &) = delete;

    Object *Find(const std::string &id) const;
    // Replaces an existing entry under the id.
    bool Register(const std::string &id, Object *object);
    bool Remove(const std::string &id);
    // Gives a tree item the GUID of the new id and indexes it under that id.
    bool Rekey(const std::string &oldId, const std::string &newId);
    size_t GetObjectCount() const;
    // A snapshot of the id map, for walks that must not hold the map.
    std::vector<Object *> GetObjects() const;

    // Queues an object for destruction; false (and nothing queued) when that
    // object is already queued. Several objects may be queued under one id.
    bool DeferRelease(const std::string &id, Object *object);
    // Render thread, after each frame's buffer swap: every queued item gets
    // Release and is destroyed unless it is a managed object that cannot be
    // cleaned up yet, which stays queued; then the queued models initialise.
    void ProcessDeferred();
    size_t GetDeferredCount() const;
    bool IsDeferred(const std::string &id) const;
    // Empties the id map, releases the queue at once and empties the model caches.
    void Clear();

    void AddFocus(IDrawable *drawable);
    void RemoveFocus(IDrawable *drawable);
    bool IsFocused(IDrawable *drawable) const;
    // Deselects and forgets every focused drawable; answers 0.
    long ClearFocus();
    std::vector<CModel *> GetFocusedModels() const;
    // The focused drawables that are renderables.
    std::vector<CRenderable *> GetFocusedRenderables() const;
    std::vector<IDrawable *> GetFocused() const;

    // The focus pass of one view (render thread, under the scene lock): every
    // focused drawable whose visible mask shares a bit with the view's mask
    // draws again with the pass number, then the tasks draw. The window's
    // scene hands in `draw`, which places each drawable through the effect
    // of its effect index; without it the drawables draw on their own.
    void DrawFocused(uint8_t pass, uint8_t viewMask, uint8_t interactiveMode,
                     const std::function<void(IDrawable &)> &draw = {});

    // The first model queued under an id is kept.
    void QueueModelInit(const std::string &id, CModel *model);

    void AddTask(ITask *task);
    // Hands a window message to every task under the scene lock, so that a
    // task may look its objects up (Find) and use them while no frame
    // destroys them.
    void DispatchTaskMessage(IScreenView *view, uint32_t message, uintptr_t wParam,
                             intptr_t lParam);
    void ClearTasks();
    // The tasks in the order they were added (they stay the registry's).
    std::vector<ITask *> GetTasks();
    // Draws the tasks while the window is in interaction mode 14.
    void DrawTasks(uint8_t interactiveMode);

    // Render thread, start of every frame: every renderable's Update, carriers
    // before the objects attached to them.
    void UpdateObjects();

private:
    void ProcessDeferredLocked();

    // Guarded by the scene lock.
    std::map<std::string, Object *> m_objects;

    std::multimap<std::string, Object *> m_deferred;
    mutable platform::CriticalSection m_deferredLock;

    std::set<IDrawable *> m_focus;
    mutable platform::CriticalSection m_focusLock;

    std::map<std::string, CModel *> m_modelInit;
    platform::CriticalSection m_modelInitLock;

    // The host's thread adds and clears tasks while the render thread may
    // draw them; the lock keeps the list whole for both.
    std::list<ITask *> m_tasks;
    platform::CriticalSection m_tasksLock;
};
