// Feeds arbitrary bytes as a tag image of the "poi" package to the scene's
// POI drawing: the first frame that meets a POI of that type turns the
// image into its tag texture through the DDS upload, the next draws the
// icon with it. Any crash, sanitizer report, leak or hang is a finding; a
// refused image leaves the type without an icon.
#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/CCoordSystem.h"
#include "platform/gl/HeadlessGLContext.h"
#include "viewer/CScene.h"
#include "viewer/RenderView.h"

namespace {

constexpr uint8_t kType = 1;

// One context, scene and view for the whole run: a view looking straight
// down at a POI from 1000 m.
struct Fixture {
    platform::gl::HeadlessGLContext context;
    std::unique_ptr<CScene> scene;
    RenderView view;
    bool valid = false;

    Fixture() {
        if (!context.IsValid() || !context.MakeCurrent() || !platform::gl::InitGlewForCurrentContext())
            return;
        const double r = CCoordSystem::kEarthRadius;
        scene = std::make_unique<CScene>(nullptr);
        const kmt::Vector3D eye(r + 1000.0, 0, 0), forward(-1, 0, 0), up(0, 0, 1), right(0, 1, 0);
        scene->SetEye(eye);
        scene->SetCameraAxes(forward, up, right);
        scene->altitude = 1000.0;
        CameraPose pose;
        pose.eye = eye;
        pose.forward = forward;
        pose.up = up;
        pose.right = right;
        view.SetPose(pose);
        view.SetRenderOrigin(eye);
        view.SetViewport(0, 0, 64, 64);
        view.zNear = 1.0;
        view.zFar = 1.0e7;
        view.SetupModelview();
        view.Apply();
        scene->AddPoi(1, kType, 0.0f, {r, 0, 0}, nullptr, nullptr);
        valid = true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Fixture fixture;
    if (!fixture.valid || size > (4u << 20))
        return 0;
    CScene &scene = *fixture.scene;
    // An exact-size copy, so a read past the end is seen by the sanitizer.
    scene.tagImages[kType].assign(data, data + size);
    for (int frame = 0; frame < 2; ++frame) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene.DrawPois();
    }
    glDeleteTextures(1, &scene.tagTextures[kType]);
    scene.tagTextures[kType] = 0;
    return 0;
}
