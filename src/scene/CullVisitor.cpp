/*
 * Decides which scene nodes are drawn and files them into render queues. A pass starts from Reset;
 * AcceptAndAdd then tests a node through apply and files it as opaque or transparent, and
 * SortRenderQueues orders the result. The distance measured during the test is stored on the node
 * for sorting. The queues hold plain pointers and own nothing, while the terrain video and hole
 * lists each have a lock of their own.
 */
#include "scene/CullVisitor.h"

#include <algorithm>

#include "core/CullingView.h"
#include "core/FrameValues.h"
#include "scene/CRenderable.h"
#include "scene/SceneLock.h"
#include "scene/SceneWindow.h"

void CullVisitor::RefreshBoundingSphere(CRenderable &node) {
    if (node.GetFlags() & LocationFlags::kBoundingSphereDirty)
        node.UpdateFastBS();
}

void CullVisitor::ClearFlag(CLocation &node, uint32_t flag) {
    node.ClearFlags(flag);
}

void CullVisitor::RemoveFromOverlay(ISceneWindow &window, CRenderable &node,
                                    IOverlayDrawable &overlay) {
    // The caller must hold the node's lock. It is given up while the window works, so node state
    // read earlier may be stale afterwards.
    Unlocked unlocked(node);
    window.RemoveOverlayDrawable(overlay);
}

void CullVisitor::ReregisterWithOverlay(ISceneWindow &window, CRenderable &node,
                                        IOverlayDrawable &overlay, bool addAgain) {
    Unlocked unlocked(node);
    // Removing first keeps the overlay from being registered twice.
    window.RemoveOverlayDrawable(overlay);
    if (addAgain)
        window.AddOverlayDrawable(overlay);
}

void CullVisitor::Reset() {
    // The scene lock comes first, then the video lock, then the hole lock.
    ScopedLock sceneLock(&SceneLock());
    m_water.clear();
    m_opaque.clear();
    m_transparent.clear();
    m_occluders.clear();
    m_frameEntities.clear();
    m_frameFilings.clear();
    ScopedLock videoLock(&m_terrainVideoLock);
    m_terrainVideos.clear();
    ScopedLock holeLock(&m_terrainHoleLock);
    m_terrainHoles.clear();
}

void CullVisitor::Add(CRenderable &renderable) {
    IDrawable *drawable = &renderable;
    if (renderable.IsDelayDraw())
        m_transparent.push_back(drawable);
    else
        m_opaque.push_back(drawable);
}

void CullVisitor::AddDrawable(IDrawable &drawable, bool last) {
    (last ? m_transparent : m_opaque).push_back(&drawable);
}

void CullVisitor::SortRenderQueues() {
    // Brings drawables with the same effect index together. Transparent and water items go far to
    // near, so nearer ones blend over those behind. Equal keys may end up in any order.
    std::sort(m_opaque.begin(), m_opaque.end(),
              [](IDrawable *a, IDrawable *b) { return a->GetEffectIndex() < b->GetEffectIndex(); });
    const auto farFirst = [](IDrawable *a, IDrawable *b) {
        return a->GetSortDistance() > b->GetSortDistance();
    };
    std::sort(m_transparent.begin(), m_transparent.end(), farFirst);
    std::sort(m_water.begin(), m_water.end(), farFirst);
}

bool CullVisitor::IsTerrainVideoListEmpty() const {
    ScopedLock lock(&m_terrainVideoLock);
    return m_terrainVideos.empty();
}

bool CullVisitor::IsTerrainHoleListEmpty() const {
    ScopedLock lock(&m_terrainHoleLock);
    return m_terrainHoles.empty();
}

std::vector<ITerrainProjector *> CullVisitor::GetTerrainVideos() const {
    ScopedLock lock(&m_terrainVideoLock);
    return m_terrainVideos;
}

// The callback runs under the list's lock, and returning false ends the walk.
void CullVisitor::ForEachTerrainProjector(
    const std::function<bool(ITerrainProjector &)> &visit) const {
    ScopedLock lock(&m_terrainVideoLock);
    for (ITerrainProjector *projector : m_terrainVideos)
        if (!visit(*projector))
            return;
}

bool CullVisitor::AnyTerrainHole(const std::function<bool(CTerrainHole &)> &test) const {
    ScopedLock lock(&m_terrainHoleLock);
    for (CTerrainHole *hole : m_terrainHoles)
        if (hole && test(*hole))
            return true;
    return false;
}

std::vector<CTerrainHole *> CullVisitor::GetTerrainHoles() const {
    ScopedLock lock(&m_terrainHoleLock);
    return m_terrainHoles;
}

// Needs a culling view, which apply checks beforehand. The distance runs to the sphere's centre,
// not its surface, and is stored even for a rejected node. Both limits are inclusive: with a
// maximum of 1000, a node at exactly 1000 passes.
bool CullVisitor::InRangeAndView(CRenderable &node, const kmt::Vector3D &centre, float radius) {
    const float distance = kmt::DistanceF(centre, g_cullingView()->RenderOrigin());
    node.SetSortDistance(distance);
    if (distance > node.GetMaxVisibilityDistance() || distance < node.GetMinVisibilityDistance())
        return false;
    return ClassifySphereInView(centre, radius) != 0;
}

long CullVisitor::apply(CRenderable &node) {
    if (!g_cullingView())
        return kCulled;
    ScopedLock lock(node);
    if (!AllBits(node.GetVisibleMask()))
        return kCulled;
    // A draped object lies on the ground at its position, wherever its
    // bounding sphere was computed.
    const kmt::Vector3D centre =
        node.GetHeightStyle() == HeightClampToGround ? node.GetPosition() : node.GetCenter();
    return InRangeAndView(node, centre, node.GetBSRadius()) ? kAccepted : kCulled;
}

long CullVisitor::AcceptAndAdd(CRenderable &node) {
    // Held across test and filing, so the alphas that choose the queue cannot change in between
    // through the locked setters. apply locks the node again, which requires a re-entrant lock.
    ScopedLock lock(node);
    const long result = CullVisitor::apply(node);
    if (result == kAccepted)
        Add(node);
    return result;
}
