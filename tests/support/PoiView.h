#pragma once

#include <GL/glew.h>

#include <cstdint>

#include "core/CCoordSystem.h"
#include "support/OffscreenTarget.h"
#include "viewer/CScene.h"
#include "viewer/RenderView.h"

namespace test {

// A window-less scene with one current view looking straight down at
// (R, 0, 0) from an eye on the +x axis: right is +y, up is +z on the
// screen. The POI tests and the POI benchmark draw into its target.
class PoiView {
public:
    PoiView(int width, int height) : m_target(width, height) {}
    ~PoiView() { SetCurrentView(nullptr); }
    PoiView(const PoiView &) = delete;
    PoiView &operator=(const PoiView &) = delete;

    void LookDownFrom(double altitude) { LookFrom({CCoordSystem::kEarthRadius + altitude, 0, 0}); }
    // Camera axes fixed, the eye anywhere: the scene's camera and the view's
    // pose both follow, and the view becomes current.
    void LookFrom(const kmt::Vector3D &eye) {
        const kmt::Vector3D forward(-1, 0, 0), up(0, 0, 1), right(0, 1, 0);
        const int width = m_target.Width(), height = m_target.Height();
        m_scene.SetEye(eye);
        m_scene.SetCameraAxes(forward, up, right);
        m_scene.altitude = eye.Length() - CCoordSystem::kEarthRadius;
        m_scene.SetViewSize(width, height);
        CameraPose pose;
        pose.eye = eye;
        pose.forward = forward;
        pose.up = up;
        pose.right = right;
        pose.altitude = m_scene.altitude;
        m_view.SetPose(pose);
        m_view.SetRenderOrigin(eye);
        m_view.SetViewport(0, 0, width, height);
        m_view.fovY = 45.0;
        m_view.zNear = 1.0;
        m_view.zFar = 1.0e8;
        m_view.SetupModelview();
        m_view.Apply();
    }
    // A point on the ground east (+y) and north (+z) of the nadir, metres.
    static kmt::Vector3D Ground(double east, double north, double height = 0.0) {
        return {CCoordSystem::kEarthRadius + height, east, north};
    }
    // A 2 x 2 texture of one colour, sampled nearest, as the interface
    // images of the "ui" package are.
    static uint32_t SolidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        const uint8_t pixels[16] = {r, g, b, a, r, g, b, a, r, g, b, a, r, g, b, a};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        return name;
    }
    // The GL names the scene's tag and interface tables hold, deleted here:
    // the scene leaves them to its window's resource teardown.
    void DeleteSceneTextures() {
        for (uint32_t &name : m_scene.poiTextures) {
            glDeleteTextures(1, &name);
            name = 0;
        }
        for (uint32_t &name : m_scene.tagTextures) {
            glDeleteTextures(1, &name);
            name = 0;
        }
    }

    OffscreenTarget m_target;
    RenderView m_view;
    CScene m_scene{nullptr};
};

} // namespace test
