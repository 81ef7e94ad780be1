#include "core/CullingView.h"
#include "primitives/CBuilding.h"
#include "primitives/CDrawArray.h"
#include "primitives/CPolygonWater.h"
#include "primitives/CPolyline.h"
#include "primitives/CRenderablePrimitive.h"
#include "primitives/CTerrainHole.h"
#include "primitives/CTerrainModifier.h"
#include "scene/CullVisitor.h"
#include "scene/SceneWindow.h"
#include "scene/UpdateAltitudeStateVisitor.h"

// The scene visitors' visits of primitive shapes: how the cull pass and the
// altitude update treat them. They live with the classes they handle, so the
// scene names these classes only in its visit slots.

namespace {

// Registration changes go through the shape, which remembers its windows;
// they run without the shape's lock (the overlay manager takes its own).
void LeaveOverlay(ISceneWindow &window, CRenderablePrimitive &node) {
    node.UnLock();
    node.RemoveFromOverlay(window);
    node.Lock();
}

// Registers the locked node again with the window's overlays unless its
// registration there holds the latest look already. The look is read under
// the lock, so a change served by another window meanwhile is caught at the
// next pass.
void KeepLatestLookIn(ISceneWindow &window, CRenderablePrimitive &node) {
    if (node.HasLatestLookIn(window))
        return;
    const uint32_t look = node.OverlayLook();
    node.UnLock();
    node.RemoveFromOverlay(window);
    node.AddToOverlay(window, look);
    node.Lock();
}

// The overlay bit of the locked node, served once for every window: the
// shape gets a new look, which each window's pass registers again.
void ServeOverlayBit(CRenderablePrimitive &node) {
    if (!(node.GetFlags() & LocationFlags::kOverlayDirty))
        return;
    node.NewOverlayLook();
    node.ClearFlags(LocationFlags::kOverlayDirty);
}

// The same for the shapes that live only in the tiles (holes, modifiers):
// their loader's copy takes the look first (a mask shown again, a colour).
void ServeTileOnlyOverlayBit(CRenderablePrimitive &node) {
    if (node.GetFlags() & LocationFlags::kOverlayDirty)
        node.RefreshOverlayAppearance();
    ServeOverlayBit(node);
}

} // namespace

long CullVisitor::apply(CDrawArray &node) {
    ScopedLock lock(node);
    RefreshBoundingSphere(node);
    // On the ground the array lives in the tiles: rebuilt and registered
    // whether or not the view sees it.
    if (node.GetHeightStyle() == HeightClampToGround && node.GetRenderDataDirty())
        node.UpdateRenderData();
    if (ISceneWindow *window = m_window) {
        if (node.GetFlags() & LocationFlags::kOverlayDirty) {
            // The loaders of every window draw from the copy: it takes the
            // new look first, served once for all windows.
            node.RefreshOverlayCopy();
            node.NewOverlayLook();
            ClearFlag(node, LocationFlags::kOverlayDirty);
        }
        if (node.GetHeightStyle() == HeightClampToGround) {
            if (!node.HasLatestLookIn(*window)) {
                const uint32_t look = node.OverlayLook();
                Unlocked unlocked(node);
                node.RemoveFromOverlay(*window);
                node.AddToOverlay(*window, look);
            }
        } else if (node.IsInOverlayOf(*window)) {
            Unlocked unlocked(node);
            node.RemoveFromOverlay(*window);
        }
    }
    if (CullVisitor::apply(static_cast<CRenderable &>(node)) != kAccepted)
        return kCulled;
    if (node.GetRenderDataDirty())
        node.UpdateRenderData();
    Add(node);
    return kAccepted;
}

void CullVisitor::KeepOverlayRegistration(CRenderablePrimitive &node) {
    ISceneWindow *window = m_window;
    if (!window)
        return;
    const bool flat = node.GetAttribute() == CRenderablePrimitive::kFlat;
    const bool clamped = node.GetHeightStyle() == HeightClampToGround;
    if (clamped && node.GetRenderDataDirty())
        node.UpdateRenderData();
    if (node.GetFlags() & LocationFlags::kOverlayDirty) {
        // The loaders of every window draw from the copy: it takes the new
        // look first (also when the shape leaves the ground: the tiles that
        // hold it drop its items).
        if (clamped || flat)
            node.RefreshOverlayAppearance();
        ServeOverlayBit(node);
    }
    // The overlays are shared by the window's views: a flat shape shown in
    // only some of them is not draped.
    if (clamped && (AllBits(node.GetVisibleMask()) || !flat)) {
        KeepLatestLookIn(*window, node);
    } else if (node.IsInOverlayOf(*window)) {
        Unlocked unlocked(node);
        node.RemoveFromOverlay(*window);
    }
}

long CullVisitor::apply(CRenderablePrimitive &node) {
    if (!m_window)
        return kCulled;
    // Shapes that follow the ground rebuild over this window's terrain.
    CRenderablePrimitive::RebuildWindowScope ground(m_window);
    ScopedLock lock(node);
    KeepOverlayRegistration(node);
    if (CullVisitor::apply(static_cast<CRenderable &>(node)) != kAccepted)
        return kCulled;
    Add(node);
    if (node.GetFlags() & LocationFlags::kRotationDirty)
        node.ComputeRSMatrix();
    if (node.GetRenderDataDirty())
        node.UpdateRenderData();
    if (node.GetAttribute() == CRenderablePrimitive::kFlat) {
        KeepOverlayRegistration(node);
        if (node.GetHeightStyle() != HeightClampToGround && node.GetRenderLineStripDirty())
            node.UpdateRenderLineData();
    }
    return kAccepted;
}

long CullVisitor::apply(CPolyline &node) {
    CRenderablePrimitive::RebuildWindowScope ground(m_window);
    RefreshBoundingSphere(node);
    if (node.GetHeightStyle() == HeightClampToGround && node.GetRenderDataDirty())
        node.UpdateRenderData();
    return apply(static_cast<CRenderablePrimitive &>(node));
}

long CullVisitor::apply(CBuilding &node) {
    return apply(static_cast<CPolyline &>(node)) == kAccepted ? kAccepted : kCulled;
}

long CullVisitor::apply(CPolygonWater &node) {
    if (!g_cullingView())
        return kCulled;
    ScopedLock lock(node);
    RefreshBoundingSphere(node);
    if (!AnyBit(node.GetVisibleMask()))
        return kCulled;
    if (!InRangeAndView(node, node.GetCenter(), node.GetBSRadius()))
        return kCulled;
    if (node.GetFlags() & LocationFlags::kRotationDirty)
        node.ComputeRSMatrix();
    if (node.GetRenderDataDirty())
        node.UpdateRenderData();
    m_occluders.push_back(&node);
    m_water.push_back(&node);
    return kAccepted;
}

long CullVisitor::apply(CTerrainHole &node) {
    if (!g_cullingView())
        return kCulled;
    {
        ScopedLock lock(node);
        RefreshBoundingSphere(node);
        ISceneWindow *window = m_window;
        if (!AnyBit(node.GetVisibleMask())) {
            if (window && node.GetNumofVertices() > 0)
                LeaveOverlay(*window, node);
            return kCulled;
        }
        if (node.GetRenderDataDirty())
            node.UpdateRenderData();
        ServeTileOnlyOverlayBit(node);
        if (window)
            KeepLatestLookIn(*window, node);
        if (!InRangeAndView(node, node.GetCenter(), node.GetBSRadius()))
            return kCulled;
        m_opaque.push_back(&node);
    }
    // The host's pick reads the list too (a hole lets it see below the
    // terrain) and tests each hole under the hole's own lock while it holds
    // the list's: the hole is filed once its own lock is let go, so the two
    // are never taken the other way round.
    ScopedLock holes(&m_terrainHoleLock);
    m_terrainHoles.push_back(&node);
    return kAccepted;
}

long CullVisitor::apply(CTerrainModifier &node) {
    ISceneWindow *window = m_window;
    if (!window)
        return kCulled;
    ScopedLock lock(node);
    RefreshBoundingSphere(node);
    if (!AnyBit(node.GetVisibleMask())) {
        LeaveOverlay(*window, node);
        return kCulled;
    }
    if (node.GetFlags() & LocationFlags::kRotationDirty)
        node.ComputeRSMatrix();
    if (node.GetRenderDataDirty())
        node.UpdateRenderData();
    ServeTileOnlyOverlayBit(node);
    KeepLatestLookIn(*window, node);
    // The overlay registration follows any shared bit; drawing needs them all.
    if (CullVisitor::apply(static_cast<CRenderable &>(node)) != kAccepted)
        return kCulled;
    m_opaque.push_back(&node);
    return kAccepted;
}

long UpdateAltitudeStateVisitor::apply(CPolyline &node) {
    apply(static_cast<CRenderable &>(node));
    if (node.GetHeightStyle() != HeightAbsolute) {
        ScopedLock lock(node);
        node.AddFlags(LocationFlags::kRenderDataDirty);
    }
    return kHandled;
}
