#pragma once

#include <GL/glew.h>
#include <GL/glu.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ClampedCircle.h"
#include "platform/gl/DriverLock.h"
#include "render/CTextureManager.h"
#include "scene/SceneTestWindow.h"
#include "support/OffscreenTarget.h"
#include "terrain/CImageryLayer.h"
#include "terrain/CTerrainManager.h"
#include "terrain/TerrainCamera.h"

namespace test {

using Rgba = std::array<uint8_t, 4>;

// One window's terrain as its scene drives it, without the viewer: an
// off-screen target whose context is current on the thread that made the
// window, a world image of one colour, a started terrain manager with its
// imagery environment and its loader thread, and the window side shapes
// register their draping with. Every member runs on the constructing thread.
class DrapedTerrainWindow : public SceneTestWindow {
public:
    static constexpr int kWorldWidth = 2048;
    static constexpr int kWorldHeight = 1024;

    DrapedTerrainWindow(int size, Rgba world) : m_target(size, size), m_size(size) {
        if (!m_target.IsValid())
            return;
        platform::gl::DriverLock driver;
        // The scene's start-up order: the terrain, then the world image.
        CTextureManager::Instance().InitStagingPool();
        m_terrain.Init();
        CImageryLayer::InitImageryLayerEnvironment(&m_terrain);
        std::vector<uint8_t> pixels(size_t(kWorldWidth) * kWorldHeight * 4);
        for (size_t i = 0; i < pixels.size(); i += 4)
            std::copy(world.begin(), world.end(), pixels.begin() + long(i));
        m_terrain.SetBaseGlobeImage(pixels.data(), kWorldWidth, kWorldHeight);
        glGenTextures(1, &m_worldTexture);
        glBindTexture(GL_TEXTURE_2D, m_worldTexture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWorldWidth, kWorldHeight, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        m_terrain.SetBaseGlobeTexture(m_worldTexture);
        m_terrain.SetRunningFlag(&m_running);
        m_loader = std::async(std::launch::async, [this] {
            while (m_running.load())
                m_terrain.ProcessTileRequests();
        });
    }
    ~DrapedTerrainWindow() {
        if (!m_target.IsValid())
            return;
        StopLoader();
        m_terrain.SetRunningFlag(nullptr);
        platform::gl::DriverLock driver;
        CImageryLayer::DestroyImageryLayerEnvironment(&m_terrain);
        m_terrain.Destroy();
        glDeleteTextures(1, &m_worldTexture);
    }
    DrapedTerrainWindow(const DrapedTerrainWindow &) = delete;
    DrapedTerrainWindow &operator=(const DrapedTerrainWindow &) = delete;

    bool IsValid() const { return m_target.IsValid(); }
    CTerrainManager &Terrain() { return m_terrain; }

    CTerrainManager *GetTerrainManager() override { return &m_terrain; }
    void AddOverlayDrawable(IOverlayDrawable &drawable) override {
        m_terrain.GetOverlayManager().AddDrawable(&drawable);
    }
    void RemoveOverlayDrawable(IOverlayDrawable &drawable) override {
        m_terrain.GetOverlayManager().RemoveDrawable(&drawable);
    }

    // What the scene does to park its loader: clear the flag, wake it.
    void StopLoader() {
        m_running = false;
        m_terrain.WakeLoader();
        if (m_loader.valid())
            m_loader.get();
    }

    // One frame of the terrain pass as the render thread draws it, then the
    // upload of the textures staged meanwhile.
    void DrawFrame(const TerrainCamera &camera) {
        platform::gl::DriverLock driver;
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.LoadGLMatrices(m_size, m_size);
        camera.Frame(m_terrain.GetLodEngine());
        glFinish();
        CTextureManager::Instance().Update();
    }

    // Draws frames until one drew the settled terrain; false when that did
    // not come within a generous time.
    bool DrawUntilSettled(const TerrainCamera &camera) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        do {
            DrawFrame(camera);
            if (m_terrain.IsSettled())
                return true;
            std::this_thread::yield();
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // The window pixel (x, y from the bottom left) a world point lands on
    // with the camera's matrices.
    std::array<int, 2> ScreenPoint(const TerrainCamera &camera, const kmt::Vector3D &point) {
        platform::gl::DriverLock driver;
        camera.LoadGLMatrices(m_size, m_size);
        GLdouble model[16], projection[16];
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        const kmt::Vector3D p = point - camera.eye;
        GLdouble x = 0, y = 0, z = 0;
        gluProject(p.x, p.y, p.z, model, projection, viewport, &x, &y, &z);
        return {int(std::floor(x)), int(std::floor(y))};
    }
    Rgba PixelAt(const TerrainCamera &camera, const kmt::Vector3D &point) {
        const std::array<int, 2> at = ScreenPoint(camera, point);
        platform::gl::DriverLock driver;
        const uint32_t p = m_target.PixelRGBA(at[0], at[1]);
        return {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
    }

    // The ids of the draped objects the ray from the eye through the point
    // meets, as the scene's screen pick asks the terrain.
    std::vector<std::string> Pick(const TerrainCamera &camera, const kmt::Vector3D &point) {
        kmt::Vector3D direction = point - camera.eye;
        direction.Normalize();
        std::vector<std::string> ids;
        m_terrain.PickOverlayDrawables(camera.eye, direction, ids);
        return ids;
    }

private:
    OffscreenTarget m_target;
    int m_size;
    GLuint m_worldTexture = 0;
    CTerrainManager m_terrain;
    std::atomic<bool> m_running{true};
    std::future<void> m_loader;
};

} // namespace test
