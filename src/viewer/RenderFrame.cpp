#include "viewer/CGLWindow.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "core/CLockable.h"
#include "core/FrameValues.h"
#include "core/LogFile.h"
#include "labels/GlobalTextCullVisitor.h"
#include "labels/OverlayLabel.h"
#include "labels/TextRenderActive.h"
#include "platform/gl/DriverLock.h"
#include "platform/time/Clock.h"
#include "platform/window/Window.h"
#include "render/RequestData.h"
#include "scene/CInformationTree.h"
#include "scene/SceneLock.h"
#include "viewer/RenderSettings.h"
#include "viewer/SunLight.h"
#include "viewer/ViewLayout.h"
#include "viewer/ViewerGlobals.h"

namespace {

constexpr uint32_t kMouseTipMs = 3000;

} // namespace

// The screen-space labels of the whole tree, collected once per frame after
// the views. Their drawing through the window's text renderer joins with
// the label subsystem.
void CGLWindow::RunTextPass(const std::optional<OverlayArea> &area) {
    // The labels are collected under the scene lock but drawn after it: the
    // view-layout lock, which every removal from the tree holds while it
    // lets objects go (a project load destroys them on the host's thread),
    // keeps each collected label alive until the pass has drawn it, as it
    // does for the views' own draw lists.
    ScopedLock layoutLock(&GetViewLayoutLock());
    m_scene.BeginRequestFrame();
    GlobalTextCullVisitor labels;
    CInformationTree::AcceptVisitor(labels, CInformationTree::GetRootID());
    m_scene.EndRequestFrame();
    if (labels.GetLabels().empty())
        return;
    // The window's pass knows only its viewport: overlay texts are placed
    // in window pixels.
    ActiveTextPassScope active(&m_overlayTextPass);
    TextViewRecord record;
    if (area) {
        record.viewport[0] = area->left;
        record.viewport[1] = area->bottom;
        record.viewport[2] = area->width;
        record.viewport[3] = area->height;
    } else {
        const ClientExtent size = ClientSize();
        record.viewport[2] = size.width;
        record.viewport[3] = size.height;
    }
    m_overlayTextPass.BeginFrame(record);
    for (OverlayLabel *label : labels.GetLabels())
        label->Draw();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    m_overlayTextPass.Render(double(g_frameTime().load()));
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    m_overlayTextPass.EndFrame();
}

// One frame of the window, on the render thread with the render context
// current and the GL lock and the GL driver lock held. Passes of subsystems still to come (the
// labels' text renderer, the HUD) take their places in this order as they
// arrive.
void CGLWindow::RenderFrame() {
    if (m_interactionMode == 13 && m_walkCameraDirty)
        PlaceWalkCamera();
    const uint32_t frameTime = platform::timeGetTime();
    g_frameTime() = frameTime;
    // A request that ends during the frame may have missed the draw.
    const bool itemsIdleBefore = ItemRequestData::Outstanding() == 0;
    CurrentFrame().terrainReliefShown = g_renderSettings.showDEM;
    if (frameTime - m_scene.navTooltipTime > kMouseTipMs) {
        m_scene.navTooltipVisible = false;
        m_scene.Message().Show(false);
    }

    platform::Rect client;
    const bool clientKnown = platform::GetClientRect(m_hWnd, &client);
    if (clientKnown)
        StoreClientSize(client.right - client.left, client.bottom - client.top);
    const ClientExtent size = ClientSize();
    if (clientKnown)
        m_scene.SetViewSize(size.width, size.height);
    m_views->SetClientSize(size.width, size.height);
    ++g_frameNumber();
    m_scene.m_registry.UpdateObjects();
    CameraPose pose;
    VersionedMark::Taken cameraMark;
    {
        // The host moves the camera under the navigation lock too (mode
        // changes, flights, look-at): the frame steps navigation (whose last
        // step clamps a changed camera above the ground) and takes its
        // camera in one hold of it, and with it the camera changes it
        // serves. A host change after this point is the next frame's: the
        // clear at the end leaves it. A change between the clamp and the
        // taking would be served unclamped and then cleared for good.
        ScopedLock navigationLock(&m_navigationLock);
        UpdateNavigation();
        const double r = 6378137.0;
        if (m_scene.CopySourceCamera())
            m_bCameraChanged.Set();
        m_scene.m_horizonDistance = std::sqrt(std::max(0.0, m_scene.Eye().LengthSquared() - r * r));
        pose = m_scene.GetCameraPose();
        cameraMark = m_bCameraChanged.Take();
        m_scene.poiMouseX = m_nav.mouseX;
        m_scene.poiMouseY = m_nav.mouseY;
    }
    m_views->SetCameras(pose, m_interactionMode);
    if (m_scene.subViewFollowsCamera)
        m_scene.subViewCamera = pose;
    PublishEyePosition(pose.eye);

    BuildPendingGlyphs();

    const kmt::Vector3D sun = ComputeSunDirection(pose.eye);
    m_scene.SetSunDirection(sun);
    ApplySunLight(sun);

    bool cameraChanged = cameraMark.set;
    if (cameraChanged)
        m_scene.NoteCameraMoved();
    if (!m_sceneSuspended) {
        // A barrier: a host thread in the middle of a structural change of
        // the tree finishes it before the views walk the tree.
        { ScopedLock barrier(&SceneLock()); }
        bool culledAhead = false;
        {
            // The walk of the tree issues no GL: other windows draw meanwhile.
            platform::gl::DriverLockReleased cullWithoutDriver;
            culledAhead = m_views->CullViewsAhead(cameraChanged);
        }
        m_views->DrawViews(&cameraChanged, culledAhead);
        RunTextPass();
    }
    if (m_views->GetLayoutMode() == 0 && m_analysisMode != 0)
        DrawMeasureOverlay();
    if (!m_sceneSuspended) {
        const RenderView &main = m_views->GetView(0);
        CScene::HudInput hudInput;
        {
            // The host's input moves the mouse state under the navigation lock.
            ScopedLock navigationLock(&m_navigationLock);
            hudInput.mouseX = m_nav.mouseX;
            hudInput.mouseY = m_nav.mouseY;
            hudInput.hudDrag = m_nav.bHudDrag;
            hudInput.eye = m_scene.Eye();
            hudInput.heading = m_scene.heading;
            hudInput.heightAboveGround = m_scene.heightAboveGround;
        }
        hudInput.hint = g_hudAction;
        hudInput.interactionMode = m_interactionMode;
        hudInput.fovY = main.fovY;
        hudInput.aspect = main.aspect;
        m_scene.DrawHud(hudInput);
        m_scene.DrawInfo(hudInput);
        m_scene.m_lastHudInput = hudInput;
        // The water of the next frame follows this frame's occlusion counts.
        m_scene.UpdateWaterState();
    }
    m_bCameraChanged.ClearUpTo(cameraMark.version);
    m_scene.EndFramePass(g_renderSettings.softwareAntialiasMode);

    // Only the first error of a frame is looked at. GL_INVALID_ENUM is left
    // out: probing optional capabilities raises it routinely.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR && error != GL_INVALID_ENUM)
        g_reportLog.InfoA("detected OpenGL error: '%s'.",
                          reinterpret_cast<const char *>(gluErrorString(error)));
    if (Device())
        Device()->SwapBuffers();
    // Tree items deleted since the last frame die after the swap, on this
    // thread, and so do the textures of POIs the host removed.
    m_scene.m_registry.ProcessDeferred();
    m_scene.DeleteReleasedPoiTextures();
    m_scene.NoteItemsSettled(itemsIdleBefore && ItemRequestData::Outstanding() == 0);
}
