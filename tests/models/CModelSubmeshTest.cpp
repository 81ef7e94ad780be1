// Texture hand-over and texture state of model parts, on llvmpipe.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <functional>
#include <vector>

#include "core/FrameValues.h"
#include "models/CModel.h"
#include "models/CModelMesh.h"
#include "models/CModelSubmesh.h"
#include "render/CTextureManager.h"
#include "render/CVertexBuffer.h"
#include "support/OffscreenTarget.h"

namespace {

zktImage *PendingImage(int width, int height, int format) {
    zktImage decoded;
    const int channels = format == 1 ? 4 : 3;
    std::vector<unsigned char> pixels(size_t(width) * height * channels, 128);
    decoded.width = width;
    decoded.height = height;
    decoded.pixels = pixels.data();
    decoded.byteSize = int(pixels.size());
    decoded.format = format;
    decoded.valid = true;
    return CopyPendingImage(decoded);
}

// A 4 x 4 picture of one colour (format 2, three bytes a pixel), pending.
zktImage *SolidPendingImage(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<unsigned char> pixels;
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), {r, g, b});
    zktImage decoded;
    decoded.width = 4;
    decoded.height = 4;
    decoded.pixels = pixels.data();
    decoded.byteSize = int(pixels.size());
    decoded.format = 2;
    decoded.valid = true;
    return CopyPendingImage(decoded);
}

class CModelSubmeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        CTextureManager::Instance().Clear();
        CTextureManager::Instance().InitStagingPool();
    }
    test::OffscreenTarget m_target{16, 16};
};

TEST_F(CModelSubmeshTest, LargePicturesShrinkByAnIntegerFactor) {
    struct Case {
        int width, height, format;
        int stagedWidth, stagedHeight;
    };
    const Case cases[] = {
        {2048, 2048, 2, 512, 512},  // 12 MB of RGB: k = 4
        {1100, 1000, 2, 1100, 1000}, // 3.3 MB: k = 1
        {1024, 1024, 1, 1024, 1024}, // exactly 4 MB of RGBA: kept
        {2048, 1024, 1, 1024, 512},  // 8 MB of RGBA: k = 2
    };
    for (const Case &c : cases) {
        CTexture texture;
        ASSERT_TRUE(texture.Create(true));
        zktImage *image = PendingImage(c.width, c.height, c.format);
        UploadPendingImage(texture, &image);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, c.stagedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(image->height, c.stagedHeight) << c.width << "x" << c.height;
        // Uploaded: the next hand-over frees the copy.
        CTextureManager::Instance().Update();
        ASSERT_EQ(texture.GetState(), 5);
        UploadPendingImage(texture, &image);
        EXPECT_EQ(image, nullptr);
        texture.Release();
    }
}

TEST_F(CModelSubmeshTest, TextureStateFollowsTheMaterial) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    struct Case {
        const char *what;
        float opacity;
        unsigned long colour;
        uint8_t wrap;
        bool blend;
        float alpha;
        GLint wrapS, wrapT;
    };
    const Case cases[] = {
        {"half opaque", 0.5f, 0xFFFFFFFF, 0, true, 0.5f, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
        {"opaque", 1.0f, 0xFFFFFFFF, 3, false, 1.0f, GL_REPEAT, GL_REPEAT},
        {"colour alpha 200", 1.0f, 0xC8FFFFFF, 1, true, 1.0f, GL_REPEAT, GL_CLAMP_TO_EDGE},
        {"wrap t only", 1.0f, 0xFFFFFFFF, 2, false, 1.0f, GL_CLAMP_TO_EDGE, GL_REPEAT},
    };
    for (const Case &c : cases) {
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        glColor4f(1, 1, 1, 1);
        CModelSubmesh part;
        part.opacity = c.opacity;
        part.wrapFlags = c.wrap;
        part.SetTexParam(c.colour);
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blend) << c.what;
        EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST) == GL_TRUE, c.blend) << c.what;
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D)) << c.what;
        GLfloat colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_FLOAT_EQ(colour[3], c.alpha) << c.what;
        GLint s = 0, t = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
        EXPECT_EQ(s, c.wrapS) << c.what;
        EXPECT_EQ(t, c.wrapT) << c.what;
        glPopAttrib();
    }
    glDeleteTextures(1, &name);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CModelSubmeshTest, PreparingAMissingTextureLeavesThePartUntextured) {
    CModelSubmesh part;
    part.textureFileName = L"/nonexistent/texture.png";
    part.PrepareTexture();
    EXPECT_EQ(part.pendingImage, nullptr);
    EXPECT_EQ(part.texture.GetState(), 0);
}

// A part of two layers is drawn plain (lit, its own picture) while the
// mesh texture is not uploaded, and unlit over the mesh texture after, by
// the mesh's batch draw and by the sub-model the cull pass queues alike.
TEST_F(CModelSubmeshTest, ATwoLayerPartIsDrawnOverTheMeshTextureOnceThatIsUploaded) {
    CModel model; // identity placement at the origin
    const struct {
        const char *name;
        std::function<void(CModelMesh &)> draw;
    } draws[] = {
        {"mesh", [](CModelMesh &mesh) { mesh.Draw(0xFFFFFFFFu); }},
        {"sub-model", [&](CModelMesh &mesh) { CSubModel(mesh.submeshes[0], &model).Draw(); }},
    };
    for (const auto &d : draws) {
        SCOPED_TRACE(d.name);
        CModelMesh mesh;
        auto *part = new CModelSubmesh; // the mesh's Release deletes it
        mesh.submeshes.push_back(part);
        // A quad over the whole target, in clip coordinates.
        std::vector<float> positions{-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};
        std::vector<float> first{0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
        std::vector<float> second = first;
        mesh.positions.LoadData(positions);
        part->mesh = &mesh;
        part->positions = &mesh.positions;
        part->vertexCount = 6;
        part->layerCount = 2;
        part->coordinates.LoadData(first);
        part->secondCoordinates.LoadData(second);
        // The part's own picture is white and uploaded first.
        part->pendingImage = SolidPendingImage(255, 255, 255);
        part->PrepareTexture();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const auto drawn = [&] {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glPushAttrib(GL_ALL_ATTRIB_BITS);
            // Light from the side: a lit draw keeps only the ambient share.
            const GLfloat side[4] = {1.0f, 0.0f, 0.0f, 0.0f};
            glLightfv(GL_LIGHT0, GL_POSITION, side);
            d.draw(mesh);
            glPopAttrib();
            glFinish();
            return m_target.PixelRGBA(8, 8);
        };
        drawn();
        CTextureManager::Instance().Update();
        ASSERT_EQ(part->texture.GetState(), 5);
        // No mesh texture: the white picture lit from the side, dark grey.
        const uint32_t plain = drawn();
        EXPECT_EQ(plain >> 24, (plain >> 8) & 0xFF) << std::hex << plain;
        EXPECT_EQ(plain >> 24, (plain >> 16) & 0xFF) << std::hex << plain;
        EXPECT_LT(plain >> 24, 100u) << std::hex << plain;
        // A blue mesh picture, staged by this draw but not yet uploaded.
        mesh.pendingImage = SolidPendingImage(0, 0, 255);
        mesh.PrepareTexture();
        EXPECT_EQ(drawn(), plain) << std::hex << plain;
        CTextureManager::Instance().Update();
        ASSERT_EQ(mesh.texture.GetState(), 5);
        // Over it: the mesh's blue through the part's white, unlit.
        EXPECT_EQ(drawn(), 0x0000FFFFu);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        mesh.Release();
    }
}

// A model in view for more than a second has its texture coordinates and
// normals moved into GL buffers, which leaves no client copy of them: the
// part must still be drawn textured and lit (before, it turned plain white
// a second after it came into view), and an indexed part sharing the
// mesh's normals must stay lit.
TEST_F(CModelSubmeshTest, PartsStayTexturedAndLitOnceTheirArraysLiveInGLBuffers) {
    CVertexBuffer::SetBufferObjectSupport(true);
    FlushVertexBufferQueues();
    CModelMesh mesh;
    auto *part = new CModelSubmesh; // the mesh's Release deletes it
    mesh.submeshes.push_back(part);
    // A quad over the whole target, in clip coordinates.
    std::vector<float> positions{-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};
    // Normals towards the light, which comes at 60 degrees to the quad:
    // unlike the default normal, which the GL takes when a draw has none.
    std::vector<float> normals;
    for (int i = 0; i < 6; ++i)
        normals.insert(normals.end(), {0.866f, 0.0f, 0.5f});
    std::vector<float> coordinates{0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
    std::vector<float> indexedCoordinates = coordinates;
    mesh.positions.LoadData(positions);
    mesh.normals.LoadData(normals);
    part->mesh = &mesh;
    part->positions = &mesh.positions;
    part->normals = &mesh.normals;
    part->vertexCount = 6;
    part->coordinates.LoadData(coordinates);
    part->pendingImage = SolidPendingImage(250, 20, 20);
    part->PrepareTexture();
    CTextureManager::Instance().Update();
    ASSERT_EQ(part->texture.GetState(), 5);
    CModelSubmesh indexed;
    indexed.mesh = &mesh;
    indexed.positions = &mesh.positions;
    indexed.normals = &mesh.normals;
    indexed.vertexCount = 6;
    uint32_t indices[6] = {0, 1, 2, 3, 4, 5};
    indexed.indices = indices;
    indexed.indexCount = 6;
    indexed.coordinates.LoadData(indexedCoordinates);
    indexed.texture = part->texture;

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const auto drawn = [&](const std::function<void()> &draw) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        const GLfloat slanting[4] = {1.732f, 0.0f, 1.0f, 0.0f};
        glLightfv(GL_LIGHT0, GL_POSITION, slanting);
        draw();
        glPopAttrib();
        glFinish();
        return m_target.PixelRGBA(8, 8);
    };
    const auto drawPart = [&] { part->Draw(0xFFFFFFFFu); };
    const auto drawIndexed = [&] { indexed.DrawWithIndex(0xFFFFFFFFu); };
    g_frameTime() = 1000;
    const uint32_t before = drawn(drawPart);
    const uint32_t indexedBefore = drawn(drawIndexed);
    // Red and darker than the picture: a textured and lit draw, not the
    // grey of an untextured one nor the full picture of an unlit one.
    EXPECT_GT(before >> 24, 2 * (before >> 16 & 0xFF)) << std::hex << before;
    EXPECT_LT(before >> 24, 235u) << std::hex << before;
    EXPECT_EQ(indexedBefore, before) << std::hex << indexedBefore;
    // More than a second in view, then the frame's buffer pass.
    for (uint32_t t = 1040; t <= 2200; t += 40) {
        g_frameTime() = t;
        drawn(drawPart);
    }
    // At least one buffer a pass, whatever the clock says.
    while (PendingVertexBufferCreations() > 0)
        ProcessVertexBufferUploads(0.0, 1.0);
    ASSERT_EQ(0, part->coordinates.GetCount()) << "the coordinates left client memory";
    ASSERT_EQ(0, mesh.normals.GetCount()) << "the normals left client memory";
    g_frameTime() = 2240;
    EXPECT_EQ(drawn(drawPart), before) << std::hex << before;
    EXPECT_EQ(drawn(drawIndexed), before) << std::hex << before;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    indexed.indices = nullptr; // the test's own array
    indexed.Release();
    mesh.Release();
    FlushVertexBufferQueues();
    CVertexBuffer::SetBufferObjectSupport(false);
}

} // namespace
