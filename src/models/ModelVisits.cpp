/*
 * Decides for each object whether it is drawn this frame, and moves objects along when the ground
 * under them changes. A cull visit typically refreshes stale data, tests visibility mask, distance
 * and bounding sphere, then queues the object or its sub-models in the opaque or transparent list.
 * Some work is done before the tests on purpose, so that it also happens for objects out of view.
 * An altitude visit needs a scene, leaves objects with absolute heights alone where it checks for
 * them, and writes positions back through the object's own setters.
 */
#include "core/CCoordSystem.h"
#include "core/CullingView.h"
#include "core/FrameValues.h"
#include "models/CCharacter.h"
#include "models/CDrawHelperAxis.h"
#include "models/CDynamicObject.h"
#include "models/CModel.h"
#include "models/CModelSubmesh.h"
#include "models/CTerrainRoute.h"
#include "models/CTerrainVideo.h"
#include "models/ParticleEffect.h"
#include "primitives/OverlayWindowSet.h"
#include "scene/CullVisitor.h"
#include "scene/SceneWindow.h"
#include "scene/UpdateAltitudeStateVisitor.h"

// The scene visitors' visits of models, moving objects, routes, videos and effects: how the cull
// pass and the altitude update treat them. They live with the classes they handle, so the scene
// names these classes only in its visit slots.

long CullVisitor::apply(CDrawHelperAxis &node) {
    return AcceptAndAdd(node);
}

long CullVisitor::apply(CCharacter &node) {
    return AcceptAndAdd(node);
}

// What is queued depends on the dynamic type: a shown model contributes its sub-models, while for
// other types the object itself is added.
long CullVisitor::apply(CDynamicObject &node) {
    if (!g_cullingView())
        return kCulled;
    ScopedLock lock(node);
    CModel &model = node.GetModel();
    const bool showsModel = node.GetDynamicType() == DynamicShowsModel;
    // Comes before the mask test, so a hidden object's model is recomputed too and its centre is
    // read only afterwards.
    if (showsModel && model.GetRenderDataDirty())
        model.ComputeRSMatrix();
    if (!AnyBit(node.GetVisibleMask()))
        return kCulled;
    const kmt::Vector3D centre = showsModel ? model.GetCenter() : node.GetCenter();
    const float radius = node.GetBSRadius();
    const float distance = kmt::DistanceF(centre, g_cullingView()->RenderOrigin());
    // Set ahead of the distance limits, so an object culled by them still carries this frame's
    // distance.
    node.SetSortDistance(distance);
    if (showsModel)
        model.SetSortDistance(distance);
    if (distance > node.GetMaxVisibilityDistance() || distance < node.GetMinVisibilityDistance())
        return kCulled;
    if (ClassifySphereInView(centre, radius) == 0)
        return kCulled;
    if (!showsModel) {
        // A shown label brings its renderer up to date as a label of the
        // tree does in this pass.
        if (node.GetDynamicType() == DynamicShowsTextLabel)
            node.GetTextLabel().updateData();
        else if (node.GetDynamicType() == DynamicShowsImageLabel)
            node.GetImageLabel().updateData();
        Add(node);
        return kAccepted;
    }
    if (!model.IsMeshLoaded())
        return kCulled;
    const bool modelTranslucent = model.GetBgAlpha() < 1.0;
    for (CSubModel *sub : model.GetSubModels()) {
        const CModelSubmesh *part = sub->GetSubmesh();
        // One translucent cause is enough. A model alpha of 0.8 sends each part to the transparent
        // list; with an alpha of 1.0, a part of opacity 0.5 goes there and a part of opacity 1.0
        // stays opaque.
        const bool translucent = modelTranslucent || part->opacity < 1.0f;
        (translucent ? m_transparent : m_opaque).push_back(sub);
    }
    return kAccepted;
}

// Besides culling, this keeps the video's overlay in the current window up to date. That happens
// before the range and view test, so the overlay is registered even when the video itself is out
// of view.
long CullVisitor::apply(CTerrainVideo &node) {
    ISceneWindow *window = m_window;
    if (!g_cullingView() || !window)
        return kCulled;
    ScopedLock lock(node);
    OverlayWindowSet &windows = node.OverlayWindows();
    if (!AllBits(node.GetVisibleMask())) {
        // A hidden video must not leave its overlay behind in this window. The node's lock is let
        // go for the removal and taken again before the return.
        if (windows.Holds(*window)) {
            Unlocked unlocked(node);
            windows.Remove(*window, node);
        }
        return kCulled;
    }
    // Videos loop: one that reached its end starts again.
    node.LoopIfComplete();
    if (node.GetRenderDataDirty())
        node.UpdateRenderData();
    // The tree is one per process: the first window's pass to meet the
    // overlay bit starts a new look, and every window's pass registers the
    // footprint again until its overlays hold that look.
    if (node.GetFlags() & LocationFlags::kOverlayDirty) {
        windows.NewLook();
        ClearFlag(node, LocationFlags::kOverlayDirty);
    }
    if (!windows.HoldsLatestLook(*window)) {
        // Read while the lock is still held. The node may change during the unlocked calls, and
        // Add must name the look this pass saw rather than a newer one.
        const uint32_t look = windows.Look();
        Unlocked unlocked(node);
        windows.Remove(*window, node);
        windows.Add(*window, node, look);
    }
    if (!InRangeAndView(node, node.GetCenter(), node.GetBSRadius()))
        return kCulled;
    Add(node);
    // At opacity 0 the node has been added, but its picture is not queued for drawing.
    if (node.GetVideoOpacity() == 0.0)
        return kCulled;
    if (node.GetPictureState() != CTerrainVideo::PictureNone) {
        // The list has a lock of its own, taken here while the node's lock is held. Other code
        // that needs both should take them in this order.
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
    // With a limit of 1000, a centre at 1200 and a position at 900, the distance becomes 900 and
    // the model passes. With the position at 1500 it stays 1200 and the model is culled below.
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
    const bool modelTranslucent = node.GetBgAlpha() < 1.0;
    for (CSubModel *sub : node.GetSubModels()) {
        const CModelSubmesh *part = sub->GetSubmesh();
        sub->SetSortDistance(distance);
        // The top byte of the colour counts as well: 128 there makes a part translucent even when
        // model alpha and opacity are both 1.
        const bool translucent =
            modelTranslucent || part->opacity < 1.0f || (part->colour >> 24) < 255u;
        (translucent ? m_transparent : m_opaque).push_back(sub);
    }
    return kAccepted;
}

long CullVisitor::apply(ParticleEffect &node) {
    if (!g_cullingView())
        return kCulled;
    ScopedLock lock(node);
    // Ageing comes before the visibility tests, so a hidden or distant effect also runs out and is
    // marked expired. A frame time of 5000 and a last time of 3500 give 1.5.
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

long UpdateAltitudeStateVisitor::apply(CDynamicObject &node) {
    if (!m_scene)
        return kNoScene;
    ScopedLock lock(node);
    if (node.GetHeightStyle() == HeightAbsolute)
        return kHandled;
    KeepHeightAboveGround(node);
    // Each waypoint keeps its height above the new ground.
    for (int32_t i = 0; i < node.GetNumberOfWaypoint(); ++i) {
        double x = 0.0, y = 0.0, z = 0.0, speed = 0.0;
        node.GetWaypoint(i, x, y, z, speed);
        // The numbers go back as they were read; the call is made for what ModifyWaypoint does
        // with them on the new ground.
        node.ModifyWaypoint(i, x, y, z, speed);
    }
    return kHandled;
}

long UpdateAltitudeStateVisitor::apply(CTerrainRoute &node) {
    if (!m_scene)
        return kNoScene;
    if (!node.GetHeightRelativeToGround())
        return kHandled;
    for (int32_t i = 0; i < node.GetNumberOfWaypoints(); ++i) {
        kmt::Vector3D position;
        double yaw, pitch, roll, headingOffset, pitchOffset, speed;
        std::wstring name;
        // The values are declared without a start value, so they may be used only when GetWaypoint
        // succeeds. A waypoint it refuses is left as it is.
        if (node.GetWaypoint(i, position, yaw, pitch, roll, headingOffset, pitchOffset, speed,
                             name))
            node.ModifyWaypoint(i, position, yaw, pitch, roll, headingOffset, pitchOffset, speed,
                                name);
    }
    return kHandled;
}

long UpdateAltitudeStateVisitor::apply(CTerrainVideo &node) {
    if (!m_scene)
        return kNoScene;
    ScopedLock lock(node);
    const bool relative = node.GetHeightStyle() == HeightRelativeToGround;
    // Has to be taken before SetTerrainAltitude changes the ground below, because this is the
    // height the video must have again afterwards.
    const double height = relative ? HeightAboveGround(node) : 0.0;
    // A copy, since WorldToGeodetic converts its argument in place. The ground is then looked up
    // by the z and y parts.
    kmt::Vector3D geodetic = node.GetPosition();
    WorldToGeodetic(geodetic);
    // The ground height is 0 while the terrain is not shown.
    node.SetTerrainAltitude(
        m_terrainShown ? m_scene->GetGroundHeight(geodetic.z, geodetic.y, GroundHeightFinest)
                       : 0.0);
    node.UpdateRenderData();
    // Comes last, when the new ground height is in place. A video with another height style keeps
    // its position.
    if (relative)
        node.SetPosition(0.0, 0.0, height, 0.0, 0.0, 0.0, kReapplyHeightFlags);
    return kHandled;
}
