#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sync/CriticalSection.h"
#include "platform/window/WindowTypes.h"
#include "scene/SceneTypes.h"

class CTerrainManager;
struct FrameContext;
class IDrawable;
class IOverlayDrawable;
class Kelvoran;
class Object;
class ObjectRegistry;

// Where positioned objects and the factory sample the terrain.
class IGroundHeightSource {
public:
    // Metres at (longitude, latitude) in radians; 0 while the terrain is not shown.
    virtual double GetGroundHeight(double longitude, double latitude,
                                   GroundHeightAccuracyLevel level) = 0;
    // Whether the heights it gives have stopped changing for the view: the
    // terrain drew a settled frame, or there is no terrain to wait for.
    virtual bool IsGroundSettled() { return true; }

protected:
    ~IGroundHeightSource() = default;
};

// The scene side of one viewer window as the information tree, the registry
// and the factory see it. The render window implements it.
class ISceneWindow : public IGroundHeightSource {
public:
    virtual ObjectRegistry &GetObjectRegistry() = 0;
    // Taken before the scene lock by every deletion from the tree.
    virtual platform::CriticalSection &GetViewLayoutLock() = 0;
    // A drawable leaves the scene (under the view-layout and scene locks): the
    // window empties the render queues of its views and forgets the drawable
    // wherever it keeps it (its drawable list, the followed object).
    virtual void OnDrawableRemoved(IDrawable &drawable, Object &object) = 0;
    // Registers a ground-clamped object with the terrain overlay tiles it
    // touches / removes it from every tile. Called without the object's lock.
    virtual void AddOverlayDrawable(IOverlayDrawable &drawable) = 0;
    virtual void RemoveOverlayDrawable(IOverlayDrawable &drawable) = 0;
    // The window's interaction mode byte; 14 is model editing.
    virtual uint8_t GetInteractiveMode() const = 0;
    // The values of the frame the window draws (frame number, time, eye,
    // views); see core/FrameValues.h for who may read what.
    virtual FrameContext &GetFrameContext() = 0;
    // The window's terrain (above the scene, seen here by name only); null
    // before the window loaded its resources and for windows without one.
    virtual CTerrainManager *GetTerrainManager() { return nullptr; }
    // The data engine the host gave the window; null when it gave none.
    virtual Kelvoran *GetKelvoran() = 0;
    // Client height in pixels the window's views were last laid out for
    // (screen-placed objects turn the host's top-down y into bottom-up).
    virtual int32_t GetClientHeight() const { return 0; }
    // The opacity the window draws its terrain with (1 opaque); objects that
    // stand in the terrain (a video's projector) hide while it is below 1.
    virtual double GetTerrainOpacity() const { return 1.0; }
    // Whether the camera may go below the ground: lines that reach down
    // into the terrain are drawn longer then.
    virtual bool AllowsCameraUnderground() const { return false; }
    // GL name of the window's skinning program for characters; 0 before
    // its GL set-up or without driver support (software skinning).
    virtual unsigned GetSkinningProgram() const { return 0; }

protected:
    // Every window is listed as live from construction to destruction.
    ISceneWindow();
    ISceneWindow(const ISceneWindow &) = delete;
    ISceneWindow &operator=(const ISceneWindow &) = delete;
    ~ISceneWindow();
};

// The current-window rule of the window-bound members: a handle is served
// only when it is the current viewer's window.
class ICurrentWindowRule {
public:
    virtual bool IsCurrentViewer(const HWND &window) const = 0;
    // The process's current window, or null when no viewer window is current.
    virtual ISceneWindow *GetCurrentWindow() const = 0;
    // Why a call for the window is refused, for the log ("window 7 is not the
    // current viewer" and the like).
    virtual std::string RefusalReason(const HWND &window) const;

protected:
    ~ICurrentWindowRule() = default;
};

// The process-wide rule; the viewer installs its window registry here.
namespace SceneWindows {
void SetRule(ICurrentWindowRule *rule);
ICurrentWindowRule *GetRule();
// False without a rule.
bool IsCurrent(const HWND &window);
ISceneWindow *Current();
// Whether the window still exists (objects that remember the windows they
// registered with check before they call back).
bool IsLive(const ISceneWindow *window);
// The frame clock (ms) motions are timed by: the frame time of the window the
// calling thread works for. A render thread, a capture or a guarded call has
// its window's frame installed; the host calling an object directly (a smooth
// SetPosition, a route's Play) has none, and reads the current viewer's clock,
// which that viewer's render thread then steps the motion by. A thread with
// neither (a test, a tool) reads its own clock.
uint32_t FrameTime();

// The windows whose registries may index items of the shared tree. A window
// joins once it is whole and leaves before its registry or its view layout
// goes (after its render thread has ended): removals from the tree reach
// every joined window's registry, view-layout lock and drawable hook.
void Join(ISceneWindow &window);
void Leave(ISceneWindow &window);

// The joined window (or `fallback`) whose id map holds this very object under
// the id, else null. The caller holds the scene lock and TreeRemovalLocks.
ISceneWindow *FindOwner(const Object &object, const std::string &id, ISceneWindow *fallback);
// Work that reads a window's terrain without the tree's locks (a loader
// fetching imagery for an object it found in the window) holds the window:
// taken under TreeRemovalLocks while the window is joined, false once the
// window's scene has begun to close. CloseHolds refuses new holds and returns
// once the current ones are let go (the scene then drops its terrain);
// OpenHolds grants them again (a new terrain). Nothing is taken while a hold
// waits or is let go.
bool Hold(ISceneWindow &window);
void LetGo(ISceneWindow &window);
void CloseHolds(ISceneWindow &window);
void OpenHolds(ISceneWindow &window);
// Under TreeRemovalLocks: every joined window and `acting` drop the object
// from their render queues, sub view, followed object and focus set. Every
// window draws the shared tree and may still hold the object from its last
// cull, whichever registry owns it.
void ForgetDrawable(ISceneWindow &acting, Object &object);
} // namespace SceneWindows

// Held by a removal from the shared tree, which may reach the id map and the
// render queues of any window: the joined-window list, then the view-layout
// lock of every joined window and of `current` (in one fixed order, so two
// such holders cannot cross), then the scene lock. Released in reverse.
class TreeRemovalLocks {
public:
    explicit TreeRemovalLocks(ISceneWindow *current);
    ~TreeRemovalLocks();
    TreeRemovalLocks(const TreeRemovalLocks &) = delete;
    TreeRemovalLocks &operator=(const TreeRemovalLocks &) = delete;

private:
    std::vector<platform::CriticalSection *> m_layoutLocks;
};

// The scene's removal of an object from its window (it takes TreeRemovalLocks):
// the drawable leaves every window's views and focus set, the object is
// queued for deferred release and its id leaves the id map. False when nothing
// has that id or the id is already queued.
bool RemoveSceneObject(ISceneWindow &window, const std::string &id);
