#pragma once

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/DDSFixture.h"
#include "core/CCoordSystem.h"
#include "support/OffscreenTarget.h"
#include "viewer/CScene.h"
#include "viewer/RenderView.h"

namespace test {

constexpr double kEarthRadius = CCoordSystem::kEarthRadius;

// A window-less scene with one current view of 800 x 600 looking straight
// down at (R, 0, 0) from an altitude: right is +y, up is +z on the screen.
class PoiViewFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 800, kHeight = 600;

    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        LookDownFrom(1000.0);
    }
    void TearDown() override { SetCurrentView(nullptr); }

    void LookDownFrom(double altitude) { LookFrom({kEarthRadius + altitude, 0, 0}); }
    void LookFrom(const kmt::Vector3D &eye) {
        const kmt::Vector3D forward(-1, 0, 0), up(0, 0, 1), right(0, 1, 0);
        m_scene.SetEye(eye);
        m_scene.SetCameraAxes(forward, up, right);
        m_scene.altitude = eye.Length() - kEarthRadius;
        m_scene.SetViewSize(kWidth, kHeight);
        CameraPose pose;
        pose.eye = eye;
        pose.forward = forward;
        pose.up = up;
        pose.right = right;
        pose.altitude = m_scene.altitude;
        m_view.SetPose(pose);
        m_view.SetRenderOrigin(eye);
        m_view.SetViewport(0, 0, kWidth, kHeight);
        m_view.fovY = 45.0;
        m_view.zNear = 1.0;
        m_view.zFar = 1.0e8;
        m_view.SetupModelview();
        m_view.Apply();
    }
    // The window pixel (y down) a world point projects to.
    void Screen(const kmt::Vector3D &world, int32_t &x, int32_t &y) const {
        int32_t gx = 0, gy = 0;
        EXPECT_TRUE(m_view.Project(world, gx, gy));
        x = gx;
        y = kHeight - gy;
    }
    // A point on the ground east (+y) and north (+z) of the nadir, metres.
    static kmt::Vector3D Ground(double east, double north, double height = 0.0) {
        return {kEarthRadius + height, east, north};
    }

    // A solid texture for the interface images.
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

    OffscreenTarget m_target{kWidth, kHeight};
    RenderView m_view;
    CScene m_scene{nullptr};
};

} // namespace test
