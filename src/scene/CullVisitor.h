#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/Vector3D.h"
#include "platform/sync/CriticalSection.h"
#include "scene/NodeVisitor.h"

#include "core/CLockable.h"

class IDrawable;
class IOverlayDrawable;
class ManagedObject;
class ITerrainProjector;
class ISceneWindow;
class CLocation;
class CRenderable;

// Decides for one view which objects it shows and files them into the view's
// render queues: opaque (grouped by effect), transparent and water (far to
// near). It stamps each object with its eye distance, lets dirty objects
// rebuild on the render thread and keeps ground-clamped objects registered
// with the terrain overlay. Visits answer 0 for accepted, 1 for culled.
//
// The view being culled is g_cullingView(); its render origin is the eye.
// Ground-clamped objects are registered with the overlay of the window whose
// view this visitor culls, never with whichever viewer is current: without a
// window, the kinds that need the overlay are culled.
//
// The visits of node classes above the scene are defined with those classes
// (the <folder>Visits.cpp files), on the helpers below.
class CullVisitor : public NodeVisitor {
public:
    static constexpr long kAccepted = 0;
    static constexpr long kCulled = 1;

    explicit CullVisitor(ISceneWindow *window = nullptr) : m_window(window) {}
    CullVisitor(const CullVisitor &) = delete;
    CullVisitor &operator=(const CullVisitor &) = delete;

    // Empties every queue and list (under the scene lock, then the list locks).
    void Reset();
    // The transparent queue for objects that IsDelayDraw, else the opaque one.
    virtual void Add(CRenderable &renderable);
    // Queues a drawable of an upper folder: on the last queue (drawn after
    // the main one, far to near) or on the main queue.
    void AddDrawable(IDrawable &drawable, bool last);
    // Opaque by ascending effect index; transparent and water far to near.
    void SortRenderQueues();
    bool IsTerrainVideoListEmpty() const;
    bool IsTerrainHoleListEmpty() const;

    // The window drawing the views this visitor culls (set before its passes).
    ISceneWindow *GetSceneWindow() const { return m_window; }
    void SetSceneWindow(ISceneWindow *window) { m_window = window; }

    // 1, 2, 4, 8 for views 0 to 3, 255 for the inset view.
    uint8_t GetViewMask() const { return m_viewMask; }
    void SetViewMask(uint8_t mask) { m_viewMask = mask; }

    const std::vector<IDrawable *> &GetOpaqueQueue() const { return m_opaque; }
    const std::vector<IDrawable *> &GetTransparentQueue() const { return m_transparent; }
    const std::vector<IDrawable *> &GetWaterQueue() const { return m_water; }
    const std::vector<IDrawable *> &GetOccluders() const { return m_occluders; }
    // For kinds that file their drawables themselves after the walk.
    void AddOpaque(IDrawable *drawable) { m_opaque.push_back(drawable); }
    void AddTransparent(IDrawable *drawable) { m_transparent.push_back(drawable); }
    void AddWater(IDrawable *drawable) { m_water.push_back(drawable); }
    void AddOccluder(IDrawable *drawable) { m_occluders.push_back(drawable); }
    // The scene entities that passed their cull step in this pass, filed
    // into the queues once the walk is over (each window's own list).
    std::vector<IDrawable *> &FrameEntities() { return m_frameEntities; }
    // Beside each frame entity, in the same order: what its cull step found
    // for the filing after the walk, so that an entity plainly bound for one
    // queue is filed and its model stamped without visiting the entity
    // again. kLookAgain leaves it to the entity (no model pointer then).
    enum class FrameQueue : uint8_t { kLookAgain, kOpaque, kTransparent, kWater };
    struct FrameFiling {
        ManagedObject *model;
        FrameQueue queue;
    };
    std::vector<FrameFiling> &FrameFilings() { return m_frameFilings; }
    std::vector<ITerrainProjector *> GetTerrainVideos() const;
    // Each collected projector in turn under the list's lock, while `visit`
    // answers true.
    void ForEachTerrainProjector(const std::function<bool(ITerrainProjector &)> &visit) const;
    std::vector<CTerrainHole *> GetTerrainHoles() const;
    // Whether the test holds for a hole of the list, tested under the
    // list's lock (a hole leaves the list before it is released).
    bool AnyTerrainHole(const std::function<bool(CTerrainHole &)> &test) const;

    using NodeVisitor::apply;
    long apply(ParticleEffect &node) override;
    long apply(CDrawHelperAxis &node) override;
    long apply(CDrawArray &node) override;
    long apply(CPolygonWater &node) override;
    long apply(CTerrainHole &node) override;
    long apply(CTerrainModifier &node) override;
    long apply(CTerrainVideo &node) override;
    long apply(CCharacter &node) override;
    long apply(CDynamicObject &node) override;
    long apply(CModel &node) override;
    long apply(OverlayLabel &node) override;
    long apply(VideoLabel &node) override;
    long apply(ImageLabel &node) override;
    long apply(Label &node) override;
    long apply(CBuilding &node) override;
    long apply(CPolyline &node) override;
    long apply(CFeatureLayer &node) override;
    long apply(CSceneLayer &node) override;
    long apply(CRenderablePrimitive &node) override;
    long apply(CRenderable &node) override;

private:
    bool AllBits(uint8_t objectMask) const { return (objectMask & m_viewMask) == m_viewMask; }
    bool AnyBit(uint8_t objectMask) const { return (objectMask & m_viewMask) != 0; }
    // Eye distance to the point, stored as the object's sort distance; then
    // the visibility range (ends accepted) and the frustum.
    bool InRangeAndView(CRenderable &node, const kmt::Vector3D &centre, float radius);
    long AcceptAndAdd(CRenderable &node);
    void KeepOverlayRegistration(CRenderablePrimitive &node);
    static void RefreshBoundingSphere(CRenderable &node);
    static void ClearFlag(CLocation &node, uint32_t flag);
    static void RemoveFromOverlay(ISceneWindow &window, CRenderable &node,
                                  IOverlayDrawable &overlay);
    static void ReregisterWithOverlay(ISceneWindow &window, CRenderable &node,
                                      IOverlayDrawable &overlay, bool addAgain);

    // Overlay calls run without the object's lock: the terrain loader thread
    // takes the overlay manager's lock and then object locks.
    class Unlocked {
    public:
        explicit Unlocked(CLockable &object) : m_object(object) { m_object.UnLock(); }
        ~Unlocked() { m_object.Lock(); }
        Unlocked(const Unlocked &) = delete;
        Unlocked &operator=(const Unlocked &) = delete;

    private:
        CLockable &m_object;
    };

    std::vector<IDrawable *> m_water;
    std::vector<IDrawable *> m_opaque;
    std::vector<IDrawable *> m_transparent;
    std::vector<IDrawable *> m_occluders;
    std::vector<IDrawable *> m_frameEntities;
    std::vector<FrameFiling> m_frameFilings;
    mutable platform::CriticalSection m_terrainVideoLock;
    std::vector<ITerrainProjector *> m_terrainVideos;
    mutable platform::CriticalSection m_terrainHoleLock;
    std::vector<CTerrainHole *> m_terrainHoles;
    uint8_t m_viewMask = 255;
    ISceneWindow *m_window = nullptr;
};
