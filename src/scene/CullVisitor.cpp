#include "scene/CullVisitor.h"

#include <algorithm>

#include "core/CullingView.h"
#include "core/FrameValues.h"
#include "scene/AllNodeClasses.h"
#include "scene/SceneLock.h"
#include "scene/SceneWindow.h"

namespace {

constexpr long kAccepted = 0;
constexpr long kCulled = 1;

void RefreshBoundingSphere(CRenderable &node) {
    if (node.GetFlags() & LocationFlags::kBoundingSphereDirty)
        node.UpdateFastBS();
}

void ClearFlag(CLocation &node, uint32_t flag) {
    node.SetFlags(node.GetFlags() & ~flag);
}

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

void RemoveFromOverlay(ISceneWindow &window, CRenderable &node, IOverlayDrawable &overlay) {
    Unlocked unlocked(node);
    window.RemoveOverlayDrawable(overlay);
}

void ReregisterWithOverlay(ISceneWindow &window, CRenderable &node, IOverlayDrawable &overlay,
                           bool addAgain) {
    Unlocked unlocked(node);
    window.RemoveOverlayDrawable(overlay);
    if (addAgain)
        window.AddOverlayDrawable(overlay);
}

} // namespace

void CullVisitor::Reset() {
    ScopedLock sceneLock(&SceneLock());
    m_water.clear();
    m_opaque.clear();
    m_transparent.clear();
    m_occluders.clear();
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

void CullVisitor::SortRenderQueues() {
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

std::vector<CTerrainVideo *> CullVisitor::GetTerrainVideos() const {
    ScopedLock lock(&m_terrainVideoLock);
    return m_terrainVideos;
}

std::vector<CTerrainHole *> CullVisitor::GetTerrainHoles() const {
    ScopedLock lock(&m_terrainHoleLock);
    return m_terrainHoles;
}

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
    ScopedLock lock(node);
    const long result = CullVisitor::apply(node);
    if (result == kAccepted)
        Add(node);
    return result;
}

long CullVisitor::apply(CDrawHelperAxis &node) {
    return AcceptAndAdd(node);
}

long CullVisitor::apply(CCharacter &node) {
    return AcceptAndAdd(node);
}

long CullVisitor::apply(Label &node) {
    ScopedLock lock(node);
    node.updateData();
    return AcceptAndAdd(node);
}

long CullVisitor::apply(ImageLabel &node) {
    ScopedLock lock(node);
    node.updateData();
    return AcceptAndAdd(node);
}

long CullVisitor::apply(VideoLabel &node) {
    ScopedLock lock(node);
    node.updateData();
    return AcceptAndAdd(node);
}

long CullVisitor::apply(CDrawArray &node) {
    ScopedLock lock(node);
    RefreshBoundingSphere(node);
    if (CullVisitor::apply(static_cast<CRenderable &>(node)) != kAccepted)
        return kCulled;
    if (node.GetRenderDataDirty())
        node.UpdateRenderData();
    Add(node);
    return kAccepted;
}

void CullVisitor::KeepOverlayRegistration(CRenderablePrimitive &node) {
    ISceneWindow *window = SceneWindows::Current();
    if (!window)
        return;
    const bool flat = node.GetAttribute() == CRenderablePrimitive::kFlat;
    if (!AllBits(node.GetVisibleMask()) && flat &&
        (node.GetFlags() & LocationFlags::kOverlayDirty)) {
        RemoveFromOverlay(*window, node, node);
        ClearFlag(node, LocationFlags::kOverlayDirty);
    }
    if (node.GetHeightStyle() == HeightClampToGround) {
        if (node.GetRenderDataDirty())
            node.UpdateRenderData();
        if (node.GetFlags() & LocationFlags::kOverlayDirty) {
            // Re-added only while it is still draped once the lock is back.
            Unlocked unlocked(node);
            window->RemoveOverlayDrawable(node);
            if (node.GetHeightStyle() == HeightClampToGround)
                window->AddOverlayDrawable(node);
        }
        ClearFlag(node, LocationFlags::kOverlayDirty);
    }
}

long CullVisitor::apply(CRenderablePrimitive &node) {
    if (!SceneWindows::Current())
        return kCulled;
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
    ScopedLock lock(node);
    RefreshBoundingSphere(node);
    ISceneWindow *window = SceneWindows::Current();
    if (!AnyBit(node.GetVisibleMask())) {
        if (window && node.GetNumofVertices() > 0)
            RemoveFromOverlay(*window, node, node);
        return kCulled;
    }
    if (node.GetRenderDataDirty())
        node.UpdateRenderData();
    if (window && (node.GetFlags() & LocationFlags::kOverlayDirty)) {
        ReregisterWithOverlay(*window, node, node, true);
        ClearFlag(node, LocationFlags::kOverlayDirty);
    }
    if (!InRangeAndView(node, node.GetCenter(), node.GetBSRadius()))
        return kCulled;
    m_opaque.push_back(&node);
    // Filed and read on the render thread only.
    m_terrainHoles.push_back(&node);
    return kAccepted;
}

long CullVisitor::apply(CTerrainModifier &node) {
    ISceneWindow *window = SceneWindows::Current();
    if (!window)
        return kCulled;
    ScopedLock lock(node);
    RefreshBoundingSphere(node);
    if (!AnyBit(node.GetVisibleMask())) {
        RemoveFromOverlay(*window, node, node);
        return kCulled;
    }
    if (node.GetFlags() & LocationFlags::kRotationDirty)
        node.ComputeRSMatrix();
    if (node.GetRenderDataDirty())
        node.UpdateRenderData();
    if (node.GetFlags() & LocationFlags::kOverlayDirty) {
        ReregisterWithOverlay(*window, node, node, true);
        ClearFlag(node, LocationFlags::kOverlayDirty);
    }
    // The overlay registration follows any shared bit; drawing needs them all.
    if (CullVisitor::apply(static_cast<CRenderable &>(node)) != kAccepted)
        return kCulled;
    m_opaque.push_back(&node);
    return kAccepted;
}

long CullVisitor::apply(CTerrainVideo &node) {
    ISceneWindow *window = SceneWindows::Current();
    if (!g_cullingView() || !window)
        return kCulled;
    ScopedLock lock(node);
    if (!AllBits(node.GetVisibleMask())) {
        RemoveFromOverlay(*window, node, node);
        return kCulled;
    }
    if (node.GetRenderDataDirty())
        node.UpdateRenderData();
    if (node.GetFlags() & LocationFlags::kOverlayDirty) {
        ReregisterWithOverlay(*window, node, node, true);
        ClearFlag(node, LocationFlags::kOverlayDirty);
    }
    if (!InRangeAndView(node, node.GetCenter(), node.GetBSRadius()))
        return kCulled;
    Add(node);
    if (node.GetVideoOpacity() == 0.0)
        return kCulled;
    constexpr int32_t kNoMedia = 3;
    if (node.GetMediaKind() != kNoMedia) {
        ScopedLock videoLock(&m_terrainVideoLock);
        m_terrainVideos.push_back(&node);
    }
    return kAccepted;
}

long CullVisitor::apply(CModel &node) {
    if (!g_cullingView())
        return kCulled;
    ScopedLock lock(node);
    if (node.GetRenderDataDirty())
        node.ComputeRSMatrix();
    if (!node.IsMeshLoaded() || !AnyBit(node.GetVisibleMask()))
        return kCulled;
    const kmt::Vector3D &eye = g_cullingView()->RenderOrigin();
    float distance = kmt::DistanceF(node.GetCenter(), eye);
    if (distance > node.GetMaxVisibilityDistance()) {
        // A large model's centre may lie far while the model itself is near.
        const float toPosition = kmt::DistanceF(node.GetPosition(), eye);
        if (toPosition <= distance)
            distance = toPosition;
    }
    node.SetSortDistance(distance);
    if (distance > node.GetMaxVisibilityDistance() || distance < node.GetMinVisibilityDistance())
        return kCulled;
    if (ClassifySphereInView(node.GetCenter(), node.GetBSRadius()) == 0)
        return kCulled;
    // Its sub-model drawables are filed by the model family.
    return kAccepted;
}

long CullVisitor::apply(ParticleEffect &node) {
    if (!g_cullingView())
        return kCulled;
    ScopedLock lock(node);
    const double elapsed = static_cast<double>(g_frameTime() - node.getLastTime()) / 1000.0;
    if (!node.updateLifeTime(elapsed))
        node.SetExpired(true);
    if (!AllBits(node.GetVisibleMask()))
        return kCulled;
    if (!InRangeAndView(node, node.GetCenter(), node.GetBSRadius())) {
        node.SetCulled(true);
        return kCulled;
    }
    m_transparent.push_back(&node);
    node.SetCulled(false);
    return kAccepted;
}

long CullVisitor::apply(OverlayLabel &node) {
    ScopedLock lock(node);
    if (AllBits(node.getVisibleMask()))
        m_opaque.push_back(&node);
    return kAccepted;
}

long CullVisitor::apply(CFeatureLayer &node) {
    return node.Cull(*this) ? kAccepted : kCulled;
}

long CullVisitor::apply(CSceneLayer &node) {
    ScopedLock lock(node);
    switch (node.GetState()) {
    case CSceneLayer::kReopened:
        node.Reset();
        node.SetState(CSceneLayer::kOpen);
        return kAccepted;
    case CSceneLayer::kClosed:
        return kAccepted;
    default:
        break;
    }
    if (!AnyBit(node.GetVisibleMask()))
        return kCulled;
    // The layer's paged node tree is walked by the scene-layer family once
    // its root is loaded.
    return kAccepted;
}
