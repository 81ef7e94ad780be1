/*
 * Checks the geometry, texture coordinates and style texture of a line drawn as a strip of real
 * width. The geometry tests build strips from a few points and read the vertex buffers back as
 * plain floats, without drawing. The last test draws into an offscreen target, because the style
 * texture is made while drawing and its texels have to be read back from OpenGL.
 */
#include "primitives/WideLineStrip.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <vector>

#include "support/OffscreenTarget.h"

namespace {

using kmt::Vector3D;

std::vector<float> Floats(const CVertexBuffer &buffer) {
    const float *p = buffer.GetPointer();
    return p ? std::vector<float>(p, p + buffer.GetCount()) : std::vector<float>();
}

// The count passed in is that of segments, not points. Each segment gives four vertices, and a
// closed line adds two to return to its start: 4 * 4 + 2 = 18 for the ring, 2 * 4 = 8 for the open
// line. An open line of three points has two segments, so asking for three builds nothing.
TEST(WideLineStrip, VertexCountsOfOpenAndClosedLines) {
    const std::vector<Vector3D> square = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    const std::vector<Vector3D> line = {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}};
    struct Case {
        const char *name;
        const std::vector<Vector3D> &points;
        int n;
        double width;
        bool closed;
        int vertices;
    } cases[] = {
        {"closed ring of 4", square, 4, 2.0, true, 18},
        {"open line, n = points", line, 3, 1.0, false, 0},
        {"open line of 2 segments", line, 2, 1.0, false, 8},
        {"more segments than points", square, 5, 1.0, true, 0},
        {"too narrow", line, 2, 5e-7, false, 0},
        {"negative width counts by size", line, 2, -1.0, false, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WideLineStrip strip;
        strip.SetGeometryChanged();
        strip.BuildWideLineStrip(c.n, c.points, c.width, c.closed);
        EXPECT_EQ(strip.GetVertexCount(), c.vertices);
        EXPECT_EQ(strip.GetVertices().GetCount(), 3 * c.vertices);
        EXPECT_EQ(strip.GetTexCoords().GetCount(), 2 * c.vertices);
        // A refused build leaves the changed flag set; a successful one clears it.
        EXPECT_EQ(strip.IsGeometryChanged(), c.vertices == 0);
    }
}

TEST(WideLineStrip, ClosedStripRepeatsItsFirstCorners) {
    WideLineStrip strip;
    strip.BuildWideLineStrip(4, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, 2.0, true);
    const std::vector<float> v = Floats(strip.GetVertices());
    ASSERT_EQ(v.size(), 54u);
    // The 18 vertices take 54 floats; the last two start at float 16 * 3 = 48 and must equal the
    // first two.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(v[48 + k], v[k]) << k;
    // First segment runs along +x: its corners lie 1 m to either side.
    EXPECT_FLOAT_EQ(v[1], -1.0f);
    EXPECT_FLOAT_EQ(v[4], 1.0f);
}

TEST(WideLineStrip, StyleRepeatsEvery25Widths) {
    WideLineStrip strip;
    strip.BuildWideLineStrip(1, {{0, 0, 0}, {10, 0, 0}}, 0.5, false);
    const std::vector<float> t = Floats(strip.GetTexCoords());
    ASSERT_EQ(t.size(), 8u);
    EXPECT_FLOAT_EQ(t[1], 0.0f);
    // The pattern coordinate is length / (25 * width): 10 / (25 * 0.5) = 0.8 at the far end. The
    // other coordinate runs from 0 to 1 across the line.
    EXPECT_FLOAT_EQ(t[5], 0.8f);
    EXPECT_FLOAT_EQ(t[0], 0.0f);
    EXPECT_FLOAT_EQ(t[2], 1.0f);
}

TEST(WideLineStrip, StyleTexelsFollowTheBits) {
    const auto texels = WideLineStrip::StyleTexels(0x00FF, 200);
    for (int i = 0; i < 16; ++i) {
        // Bit i, counted from the lowest, decides texel i: 0x00FF gives texels 0 to 7 the alpha
        // passed in and leaves 8 to 15 transparent.
        EXPECT_EQ(texels[size_t(4 * i)], 255);
        EXPECT_EQ(texels[size_t(4 * i + 3)], i < 8 ? 200 : 0) << i;
    }
}

TEST(WideLineStrip, ColourChangeAloneKeepsTheStyleTexture) {
    test::OffscreenTarget target(16, 16);
    ASSERT_TRUE(target.IsValid());
    WideLineStrip strip;
    strip.BuildWideLineStrip(1, {{-1, 0, 0}, {1, 0, 0}}, 0.5, false);
    strip.SetStyleChanged();
    const uint8_t opaque[4] = {255, 0, 0, 255};
    const uint8_t faint[4] = {255, 0, 0, 60};
    const uint32_t style = 0x00FF;
    // The 64 bytes hold exactly the 16 RGBA texels of the style texture, so the read back fits.
    auto texelAlpha = [&](int i) {
        uint8_t texels[64] = {};
        glBindTexture(GL_TEXTURE_2D, strip.GetStyleTexture());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        return int(texels[4 * i + 3]);
    };
    strip.DrawStyledBorder(opaque, style);
    ASSERT_NE(strip.GetStyleTexture(), 0u);
    const uint32_t name = strip.GetStyleTexture();
    EXPECT_EQ(texelAlpha(0), 255);
    EXPECT_EQ(texelAlpha(8), 0);
    // Only the colour differs here, so the texture keeps its old alpha of 255 until the style is
    // marked as changed.
    strip.DrawStyledBorder(faint, style);
    EXPECT_EQ(texelAlpha(0), 255) << "rebuilt without a style change";
    strip.SetStyleChanged();
    strip.DrawStyledBorder(faint, style);
    EXPECT_EQ(strip.GetStyleTexture(), name) << "overwritten in place";
    EXPECT_EQ(texelAlpha(0), 60);
    strip.DeleteStyleTexture();
    EXPECT_EQ(strip.GetStyleTexture(), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
