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

void RejoinOverlay(ISceneWindow &window, CRenderablePrimitive &node) {
    node.UnLock();
    node.RemoveFromOverlay(window);
    node.AddToOverlay(window);
    node.Lock();
}

} // namespace

long CullVisitor::apply(CDrawArray &node) {
    ScopedLock lock(node);
    RefreshBoundingSphere(node);
    // On the ground the array lives in the tiles: rebuilt and registered
    // whether or not the view sees it.
    if (node.GetHeightStyle() == HeightClampToGround && node.GetRenderDataDirty())
        node.UpdateRenderData();
    if (ISceneWindow *window = m_window;
        window && (node.GetFlags() & LocationFlags::kOverlayDirty)) {
        // The loader draws from the copy: it takes the new look first.
        node.RefreshOverlayCopy();
        {
            Unlocked unlocked(node);
            node.RemoveFromOverlay(*window);
            if (node.GetHeightStyle() == HeightClampToGround)
                node.AddToOverlay(*window);
        }
        ClearFlag(node, LocationFlags::kOverlayDirty);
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
    if (!AllBits(node.GetVisibleMask()) && flat &&
        (node.GetFlags() & LocationFlags::kOverlayDirty)) {
        {
            Unlocked unlocked(node);
            node.RemoveFromOverlay(*window);
        }
        ClearFlag(node, LocationFlags::kOverlayDirty);
    }
    if (flat && node.GetHeightStyle() != HeightClampToGround &&
        (node.GetFlags() & LocationFlags::kOverlayDirty)) {
        // No longer draped: the tiles that hold it drop its items.
        node.RefreshOverlayAppearance();
        {
            Unlocked unlocked(node);
            node.RemoveFromOverlay(*window);
        }
        ClearFlag(node, LocationFlags::kOverlayDirty);
    }
    if (node.GetHeightStyle() == HeightClampToGround) {
        if (node.GetRenderDataDirty())
            node.UpdateRenderData();
        if (node.GetFlags() & LocationFlags::kOverlayDirty) {
            // The loader draws from the copy: it takes the new look first.
            node.RefreshOverlayAppearance();
            // Re-added only while it is still draped once the lock is back.
            Unlocked unlocked(node);
            node.RemoveFromOverlay(*window);
            if (node.GetHeightStyle() == HeightClampToGround)
                node.AddToOverlay(*window);
        }
        ClearFlag(node, LocationFlags::kOverlayDirty);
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
        if (window && (node.GetFlags() & LocationFlags::kOverlayDirty)) {
            RejoinOverlay(*window, node);
            ClearFlag(node, LocationFlags::kOverlayDirty);
        }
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
    if (node.GetFlags() & LocationFlags::kOverlayDirty) {
        RejoinOverlay(*window, node);
        ClearFlag(node, LocationFlags::kOverlayDirty);
    }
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
