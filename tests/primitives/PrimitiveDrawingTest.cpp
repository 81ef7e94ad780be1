/*
 * Renders a small flat shape into an offscreen target seen from above and checks the result by
 * pixel colour, by the number of GL primitives drawn and by the GL error state. Each test sets the
 * look on a TestShape, calls Rebuild so that the geometry follows the setters, and then draws. The
 * textured tests also pass an image through the shared texture manager and request queues, which
 * their fixture empties before and after each test.
 */
#include "primitives/CRenderablePrimitive.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <GL/glu.h>
#include <vector>

#include "TestShape.h"
#include "TopDownView.h"
#include "render/CTextureManager.h"
#include "render/RequestQueues.h"
#include "render/TextureFormat.h"
#include "support/ImageFixture.h"
#include "support/OffscreenTarget.h"
#include "support/TempFolder.h"

namespace {

constexpr double R = CRenderablePrimitive::kEarthRadius;
// Pixels are packed with red in the top byte and alpha in the lowest, so this is opaque black.
constexpr uint32_t kBackground = 0x000000FFu;

// Draws a shape anchored at (R, 0, 0) seen from above.
class PrimitiveDrawing : public test::TopDownDrawing {
protected:
    template <class Drawing> GLuint CountPrimitives(Drawing &&draw) {
        return test::CountPrimitives(draw);
    }
    // For a non-const TestShape both overloads match equally well and the non-template one wins. A
    // const or derived shape would select the template instead and be called like a function.
    GLuint CountPrimitives(TestShape &shape) {
        return test::CountPrimitives([&] { shape.Draw(); });
    }

    int PaintedPixels() { return m_target.CountPixelsOtherThan(kBackground); }
};

TEST_F(PrimitiveDrawing, FilledFlatShapeCoversItsSquare) {
    TestShape shape;
    shape.SetBgAlpha(1.0);
    shape.SetFgAlpha(0.0);
    shape.Rebuild();
    shape.Draw();
    glFinish();
    // Fill colour 0x00FF00 is green; the square spans pixels 16 to 47.
    EXPECT_EQ(m_target.PixelRGBA(32, 32), 0x00FF00FFu);
    EXPECT_EQ(m_target.PixelRGBA(8, 32), kBackground);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PrimitiveDrawing, ClampedFlatShapeDrawsOnlyInTheFocusPass) {
    TestShape shape;
    shape.SetBgAlpha(1.0);
    shape.SetHeightStyle(HeightClampToGround);
    shape.Rebuild();
    EXPECT_EQ(CountPrimitives(shape), 0u);
    EXPECT_EQ(PaintedPixels(), 0);
    // Outside pass 5 the clamped shape issues no primitives at all, so whatever is painted from
    // here on comes from this pass alone.
    shape.SetPass(5);
    shape.Draw();
    EXPECT_GT(PaintedPixels(), 0) << "the focus box";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PrimitiveDrawing, BorderDrawsTheLineIndexCount) {
    TestShape shape;
    shape.Rebuild();
    ASSERT_EQ(shape.GetLineIndexCount(), 8);
    // Fill alpha 0: only the border's four thin lines.
    EXPECT_EQ(CountPrimitives(shape), 4u);
    // The count is in indices, two to a line: 4 indices give 2 lines, and 100 is cut to the 8
    // available, giving 4. DrawBorder is called directly here, so the test takes the shape's lock
    // itself.
    const GLuint count = CountPrimitives([&] {
        ScopedLock lock(shape);
        shape.DrawBorder(4);
        shape.DrawBorder(100);
    });
    EXPECT_EQ(count, 2u + 4u) << "a count beyond the list draws the list";
}

TEST_F(PrimitiveDrawing, ThinLinesBelowOneMicrometreRibbonsAbove) {
    // A triangle strip of n vertices holds n - 2 triangles, so the ribbon's 18 vertices count as
    // 16 primitives.
    struct Case {
        double width;
        GLuint primitives;
    } cases[] = {{5e-7, 4}, {2e-6, 16}, {0.25, 16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        TestShape shape;
        shape.SetLineWidth(c.width);
        shape.Rebuild();
        // GL_LINES: four segments; the ribbon: a strip of 18 vertices.
        EXPECT_EQ(CountPrimitives(shape), c.primitives);
    }
    TestShape wide;
    wide.SetLineWidth(0.25);
    wide.Rebuild();
    wide.Draw();
    glFinish();
    // A quarter metre is 4 pixels across the border at x = -1 m (pixel 16).
    EXPECT_EQ(m_target.PixelRGBA(16, 32), 0xFF0000FFu);
    EXPECT_EQ(m_target.PixelRGBA(32, 32), kBackground);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

class TexturedDrawing : public PrimitiveDrawing {
protected:
    void SetUp() override {
        PrimitiveDrawing::SetUp();
        CTextureManager::Instance().Clear();
        CTextureManager::Instance().InitStagingPool();
        ClearAllRequestQueues();
        SetNonPowerOfTwoTextures(true);
    }
    void TearDown() override {
        ClearAllRequestQueues();
        SetNonPowerOfTwoTextures(false);
        CTextureManager::Instance().Clear();
    }
    test::TempFolder m_folder;
};

// Counts the runs of a channel above half along a line of pixels.
int Runs(const test::OffscreenTarget &target, bool alongX, int fixed, int from, int to, int shift) {
    // A run is counted where the channel goes from low to high, and a line that starts high counts
    // at once: high, high, low, high gives 2. The end index is excluded.
    int runs = 0;
    bool inside = false;
    for (int k = from; k < to; ++k) {
        const uint32_t p = alongX ? target.PixelRGBA(k, fixed) : target.PixelRGBA(fixed, k);
        const bool high = ((p >> shift) & 0xFF) > 128;
        runs += high && !inside;
        inside = high;
    }
    return runs;
}

TEST_F(TexturedDrawing, TilesPerAxis) {
    // Red in the image's left half, blue in its lower half.
    std::vector<uint8_t> pixels(64 * 64 * 4);
    // Red depends on x alone and blue on y alone, so one scan along each axis measures that axis's
    // repetitions without the other interfering. Half of each tile is high, so n repetitions give
    // n runs even if the image is mirrored.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t *p = &pixels[size_t(4 * (y * 64 + x))];
            p[0] = x < 32 ? 255 : 0;
            p[1] = 0;
            p[2] = y < 32 ? 255 : 0;
            p[3] = 255;
        }
    const auto file = m_folder / "quadrants.png";
    test::WriteFileBytes(file, test::EncodePNG(64, 64, 4, pixels));
    TestShape shape;
    shape.SetBgAlpha(1.0);
    shape.SetFgAlpha(0.0);
    ASSERT_EQ(shape.SetTextureFileName(file.wstring()), 0);
    shape.SetTextureTilingMethod(TilingPerAxis);
    shape.SetTextureScaleX(2);
    shape.SetTextureScaleY(3);
    shape.Rebuild();
    // Decoded and uploaded here: the test runs no item loader thread.
    shape.GetTexture().Update(false, false);
    CTextureManager::Instance().Update();
    ASSERT_EQ(shape.GetTexture().GetState(), 5);
    shape.Draw();
    glFinish();
    // The square spans pixels 16 to 47 on both axes.
    EXPECT_EQ(Runs(m_target, true, 30, 17, 47, 24), 2) << "red runs across u";
    // Three tiles over 32 pixels are about 10.7 pixels each, with blue in roughly 5 of them. The
    // scan covers 17 to 46, which keeps it off the square's edge pixels.
    EXPECT_EQ(Runs(m_target, false, 30, 17, 47, 8), 3) << "blue runs across v";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
