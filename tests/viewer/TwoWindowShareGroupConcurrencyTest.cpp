// Two viewer windows draw at once while the process-wide texture cache
// uploads a staged texture in whichever window's context serves it first
// (as it does with every draped overlay tile and every loaded texture). Each
// window then draws with that texture on its own render thread: both show
// its pixels only when their contexts share their textures.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <atomic>
#include <vector>

#include "ViewerTestSupport.h"
#include "core/CLockable.h"
#include "platform/gl/DriverLock.h"
#include "render/CTexture.h"
#include "render/TextureFormat.h"
#include "support/OffscreenTarget.h"
#include "viewer/CGLWindow.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

constexpr int kSide = 8;
constexpr uint8_t kColour[3] = {200, 40, 90};

// On a render thread: the centre pixel of a quad drawn with the texture into
// a small frame buffer of this thread's context; packed 0xRRGGBB.
uint32_t DrawWithTexture(CTexture &texture) {
    const test::ScopedColourTarget target(kSide, kSide);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (GLenum cap : {GL_DEPTH_TEST, GL_LIGHTING, GL_BLEND, GL_FOG, GL_CULL_FACE})
        glDisable(cap);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    texture.Bind();
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    uint8_t pixel[4] = {};
    glReadPixels(kSide / 2, kSide / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glBindTexture(GL_TEXTURE_2D, 0);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    return uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2];
}

TEST(TwoWindowShareGroupConcurrency, BothWindowsDrawATextureEitherOneUploaded) {
    WindowRegistry::SetMaxWindowCount(3);
    std::array<test::RunningViewer, 2> viewers;
    for (test::RunningViewer &viewer : viewers)
        ASSERT_TRUE(viewer.Start(nullptr, 32, 24));
    const std::array<CGLWindow *, 2> windows = {viewers[0].window, viewers[1].window};
    constexpr uint32_t kExpected = uint32_t(kColour[0]) << 16 | uint32_t(kColour[1]) << 8 | kColour[2];
    // Several textures, so that each window's render thread uploads some of
    // them while both draw.
    constexpr int kTextures = 6;
    std::array<CTexture, kTextures> textures;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < kSide * kSide; ++i)
        pixels.insert(pixels.end(), {kColour[0], kColour[1], kColour[2], 255});
    for (CTexture &texture : textures) {
        ASSERT_TRUE(texture.Create(false));
        ASSERT_TRUE(texture.LoadData(kSide, kSide, kTextureRGBA, pixels.data(),
                                     int(pixels.size()), nullptr));
    }
    ASSERT_TRUE(test::WaitFor([&] {
        for (CTexture &texture : textures)
            if (texture.GetState() != kTextureUploaded)
                return false;
        return true;
    }));
    std::array<std::array<std::atomic<uint32_t>, kTextures>, 2> seen{};
    std::array<std::atomic<bool>, 2> drawn{};
    {
        test::ScopedPassHook hook([&] {
            for (size_t w = 0; w < windows.size(); ++w) {
                if (!windows[w]->IsRenderThread() || drawn[w])
                    continue;
                ScopedLock glLock(&windows[w]->GLLock());
                platform::gl::DriverLock driver;
                for (int t = 0; t < kTextures; ++t)
                    seen[w][t] = DrawWithTexture(textures[t]);
                drawn[w] = true;
            }
        });
        ASSERT_TRUE(test::WaitFor([&] { return drawn[0] && drawn[1]; }));
    }
    for (size_t w = 0; w < windows.size(); ++w)
        for (int t = 0; t < kTextures; ++t)
            EXPECT_EQ(kExpected, seen[w][t].load()) << "window " << w << ", texture " << t;
    for (CTexture &texture : textures)
        texture.Release();
}

} // namespace
