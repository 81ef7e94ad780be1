#pragma once

#include <GL/glew.h>

#include <array>
#include <vector>

#include "platform/gl/HeadlessGLContext.h"
#include "platform/sync/CriticalSection.h"
#include "viewer/RenderView.h"
#include "viewer/ViewLayout.h"
#include "viewer/ViewScene.h"
#include "viewer/WindowCapture.h"

namespace viewtest {

constexpr double kEarthRadius = 6378137.0;

// A camera above (lat 0, lon 0) looking straight down, north up.
inline CameraPose DownPose(double altitude, double heightAboveGround) {
    CameraPose p;
    // Latitude 0, longitude 0 lies on the x axis, so the altitude simply adds to the radius: 3000
    // m puts the eye at x = 6381137.
    p.eye = {kEarthRadius + altitude, 0.0, 0.0};
    p.forward = {-1.0, 0.0, 0.0};
    p.up = {0.0, 0.0, 1.0};
    p.right = {0.0, -1.0, 0.0}; // forward x up
    p.altitude = altitude;
    p.heightAboveGround = heightAboveGround;
    return p;
}

// A scene that records what the viewer asks of it and, when asked to, draws
// a red marker over the lower-left pixels of whatever it draws into.
class RecordingScene : public ViewScene {
public:
    void BeginRequestFrame() override { ++requestFrames; }
    void EndRequestFrame() override {}
    void RenderViewFrame(bool *) override {
        ++viewFrames;
        // The frame is counted even without a current view, but its viewport is stored only with
        // one, so viewFrames can exceed drawnViewports.size().
        if (g_currentView())
            drawnViewports.push_back({g_currentView()->viewport[0], g_currentView()->viewport[1],
                                      g_currentView()->viewport[2], g_currentView()->viewport[3]});
        if (drawMarker)
            DrawMarker();
    }
    bool IsReflectionOn() const override { return false; }
    void ViewPrepass() override {}
    void WaterPrepass() override { ++waterPrepasses; }
    void UpdateSubViewCamera(const CameraPose &) override {}
    // A fixed pose, unlike the default main pose (3000 m up, 1000 m above ground), so a test can
    // tell which of the two was used.
    CameraPose GetSubViewPose() const override { return DownPose(5000.0, 5000.0); }
    void DrawSubView() override { ++subViewDraws; }
    void EndFramePass(uint8_t) override { ++endFramePasses; }
    void SetViewSize(int32_t w, int32_t h) override {
        width = w;
        height = h;
    }
    CameraPose GetCameraPose() const override { return pose; }
    // Only the orientation changes; the eye and both heights stay. GetCameraPose returns the
    // result from then on.
    void SetCameraAxes(const kmt::Vector3D &f, const kmt::Vector3D &u,
                       const kmt::Vector3D &r) override {
        pose.forward = f;
        pose.up = u;
        pose.right = r;
    }
    void SetSunDirection(const kmt::Vector3D &d) override { sun = d; }

    // A red square of markerSize pixels at the lower-left corner of the
    // current viewport.
    void DrawMarker() const {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        // Saves the enable switches and the current colour. The matrices are not part of the
        // attribute stack, hence their own pushes below.
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_FOG);
        glDisable(GL_CULL_FACE);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // One unit becomes one pixel of the current viewport, so the default markerSize of 2 fills
        // columns and rows 0 and 1, four pixels.
        glOrtho(0, viewport[2], 0, viewport[3], -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glColor3f(1.0f, 0.0f, 0.0f);
        glBegin(GL_QUADS);
        glVertex2i(0, 0);
        glVertex2i(markerSize, 0);
        glVertex2i(markerSize, markerSize);
        glVertex2i(0, markerSize);
        glEnd();
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        // The matrix mode is not among the saved attributes, so the function leaves GL_MODELVIEW
        // selected whatever was selected before.
        glMatrixMode(GL_MODELVIEW);
        glPopAttrib();
    }

    CameraPose pose = DownPose(3000.0, 1000.0);
    kmt::Vector3D sun;
    bool drawMarker = false;
    int markerSize = 2;
    int requestFrames = 0;
    int viewFrames = 0;
    int subViewDraws = 0;
    int waterPrepasses = 0;
    int endFramePasses = 0;
    int32_t width = 0, height = 0;
    std::vector<std::array<int32_t, 4>> drawnViewports;
};

// A window of a given client size whose capture and render contexts are
// headless contexts sharing objects.
class TestCaptureWindow : public CaptureWindow {
public:
    TestCaptureWindow(int32_t w, int32_t h) : renderContext(), captureContext(&renderContext) {
        width = w;
        height = h;
        // The layout is given the scene's address here, which is valid because scene is declared
        // before layout and so is built first and destroyed last.
        layout.Init(&scene, 0, 0, 0);
        // Only the layout learns the size at this point; scene.width and scene.height stay 0 until
        // SetSizeFields runs.
        layout.SetClientSize(w, h);
    }
    platform::CriticalSection &GLLock() override { return glLock; }
    bool MakeCaptureContextCurrent() override {
        // GLEW loads its entry points from the current context, so it can only run once
        // MakeCurrent has succeeded.
        return captureContext.MakeCurrent() && platform::gl::InitGlewForCurrentContext();
    }
    void ReleaseCaptureContext() override { platform::gl::HeadlessGLContext::ReleaseCurrent(); }
    bool MakeRenderContextCurrent() override {
        return renderContext.MakeCurrent() && platform::gl::InitGlewForCurrentContext();
    }
    void GetClientSize(int32_t &w, int32_t &h) override {
        w = width;
        h = height;
    }
    // Returns the same two members as GetClientSize, so in this window the client size and the
    // size fields cannot differ.
    void GetSizeFields(int32_t &w, int32_t &h) override {
        w = width;
        h = height;
    }
    void SetSizeFields(int32_t w, int32_t h) override {
        width = w;
        height = h;
        scene.SetViewSize(w, h);
    }
    bool NpotTextures() const override { return npot; }
    uint8_t InteractionMode() const override { return 0; }
    void SetSceneSuspended(bool s) override { suspended = s; }
    ViewLayout &Layout() override { return layout; }
    ViewScene &Scene() override { return scene; }

    // Must stay declared before captureContext, whose constructor takes its address to share
    // objects with it.
    platform::gl::HeadlessGLContext renderContext;
    platform::gl::HeadlessGLContext captureContext;
    platform::CriticalSection glLock;
    RecordingScene scene;
    ViewLayout layout;
    int32_t width, height;
    bool npot = true;
    bool suspended = false;
};

} // namespace viewtest
