/*
 * Draws blocks of polygon features with OpenGL into a 64 by 64 offscreen target and checks the
 * pixels read back. The fixture publishes the eye, the view and the effect as shared state before
 * a block is drawn, and DrawBlock then draws one block under a matrix it restores. Style colours
 * are hex text in the order alpha, blue, green, red, while pixels read back with red in the top
 * byte, so the style text ffff0000 shows as 0x0000FFFF, opaque blue.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <GL/glu.h>

#include "PolygonBlockFixture.h"
#include "render/CDefaultEffect.h"
#include "support/NadirView.h"
#include "support/OffscreenTarget.h"

namespace {

using namespace polytest;

constexpr uint32_t kBlack = 0x000000FFu;
constexpr uint32_t kBlue = 0x0000FFFFu;
constexpr uint32_t kRed = 0xFF0000FFu;

// Looks straight down on (10 E, 45 N) from 5 km, 4 km across, through the
// engine's default effect and a view rendering relative to the eye.
// One of the comma-separated parts of each feature's VALUE text.
template <int Part> StyleValuePtr FieldPart() {
    // From "80ff0000,200" part 0 gives "80ff0000" and part 1 gives "200". Without a comma both
    // parts give the whole text, since npos + 1 wraps round to 0.
    auto *value = new CStyleValue(std::wstring(L"VALUE"));
    value->m_pfnEvaluate = [](StyleAttributeMap &attributes, CStyleValue &self) {
        const std::wstring text = attributes[L"VALUE"].ToText();
        const size_t comma = text.find(L',');
        const std::wstring part = Part == 0 ? text.substr(0, comma) : text.substr(comma + 1);
        self.m_vtResult = platform::_variant_t(part.c_str());
    };
    return StyleValuePtr(value);
}

class PolygonDrawing : public PolygonLayerFixture {
protected:
    static constexpr int kSize = 64;
    void SetUp() override {
        PolygonLayerFixture::SetUp();
        ASSERT_TRUE(m_target.IsValid());
        // The negated eye position points at the origin of world coordinates, which gives the
        // direction straight down. A point 0.01 degrees further north at the same height gives the
        // up direction; gluLookAt does not need it at unit length.
        const kmt::Vector3D eye = World(10.0, 45.0, 5000.0);
        PublishEyePosition(eye);
        m_view.LookDownFrom(eye);
        CurrentFrame().currentView = &m_view;
        Effect::SetCurrent(&m_effect);
        kmt::Vector3D down = -eye;
        down.Normalize();
        const kmt::Vector3D north = World(10.0, 45.01, 5000.0) - eye;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // 4000 m over 64 pixels makes 62.5 m a pixel, and the depth range of 1 to 10000 m holds
        // the ground 5000 m away.
        glOrtho(-2000, 2000, -2000, 2000, 1, 10000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(0, 0, 0, down.x, down.y, down.z, north.x, north.y, north.z);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    // The view and the effect are members of this fixture, so the shared pointers to them must be
    // cleared before it is destroyed.
    void TearDown() override {
        Effect::SetCurrent(nullptr);
        CurrentFrame().currentView = nullptr;
    }
    void DrawBlock(CFeatureBlock &block) {
        // The distance is set by hand to match the eye height of 5 km.
        block.SetSortDistance(5000.0f);
        glPushMatrix();
        block.Draw();
        glPopMatrix();
        glFinish();
    }

    test::OffscreenTarget m_target{kSize, kSize};
    test::NadirView m_view;
    CDefaultEffect m_effect;
};

TEST_F(PolygonDrawing, FillColourAtTheCentroidThenFocusColour) {
    UseFlatStyle().m_pFillColor = Constant(L"ffff0000");
    // The square is centred on the view and reaches about 1.1 km north and 0.8 km east of it, so
    // pixel (1, 1), some 1.9 km out on both axes, stays background.
    CFeatureBlockPolygon2D *block = Load({{1, {Square(9.99, 44.99, 0.02)}}});
    ASSERT_TRUE(block);
    DrawBlock(*block);
    EXPECT_EQ(m_target.PixelRGBA(kSize / 2, kSize / 2), kBlue);
    EXPECT_EQ(m_target.PixelRGBA(1, 1), kBlack) << "outside the square";
    // Focus is added after loading: the same block must change colour without being rebuilt.
    m_layer.AddFocus(1);
    glClear(GL_COLOR_BUFFER_BIT);
    DrawBlock(*block);
    EXPECT_EQ(m_target.PixelRGBA(kSize / 2, kSize / 2), kRed);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PolygonDrawing, ExtrudedRoofIsLitInItsFillColour) {
    CFeatureStylePolygon3D &style = UseExtrudedStyle();
    style.m_pFillColor = Constant(L"ff00ff00");
    style.m_pRoofAltitude = Constant(L"100");
    CFeatureBlockPolygon3D *block = Load<CFeatureBlockPolygon3D>({{1, {Square(9.99, 44.99, 0.02)}}});
    ASSERT_TRUE(block);
    glDisable(GL_COLOR_MATERIAL);
    glEnable(GL_COLOR_MATERIAL);
    DrawBlock(*block);
    const uint32_t centre = m_target.PixelRGBA(kSize / 2, kSize / 2);
    // Lighting scales the colour, so green, in bits 16 to 23, is only held above a threshold
    // instead of being compared exactly.
    EXPECT_GT((centre >> 16) & 0xFF, 0x40u) << std::hex << centre;
    EXPECT_EQ(centre >> 24, 0u) << "no red";
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PolygonDrawing, TranslucentPrismsAreDrawnAfterOpaqueOnes) {
    // A translucent blue prism 200 m high stands in a green one 100 m high.
    // Drawn first, its roof would hide the green roof from the depth test;
    // drawn in the second pass it tints it. Either feature first in the
    // block's arrays.
    for (const bool translucentFirst : {true, false}) {
        CFeatureStylePolygon3D &style = UseExtrudedStyle();
        // VALUE holds "colour,roof".
        style.m_pFillColor = FieldPart<0>();
        style.m_pRoofAltitude = FieldPart<1>();
        style.m_pLineColor = Constant(L"00000000");
        // The list below keeps its order in both rounds; the ids are what swap, 1 and 2 against 2
        // and 1.
        const uint32_t translucent = translucentFirst ? 1 : 2;
        const uint32_t opaque = translucentFirst ? 2 : 1;
        CFeatureBlockPolygon3D *block = Load<CFeatureBlockPolygon3D>(
            {{translucent, {Square(9.99, 44.99, 0.02)}, 0.0, "80ff0000,200"},
             {opaque, {Square(9.99, 44.99, 0.02)}, 0.0, "ff00ff00,100"}},
            translucentFirst ? 1 : 2);
        ASSERT_TRUE(block);
        ASSERT_EQ(block->GetDrawRecords().size(), 2u);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Seen from 5 km up, the blue roof lies about 4800 m away and the green one about 4900 m.
        // With GL_LESS blue passes over green, but green would fail behind blue already in the
        // depth buffer.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_COLOR_MATERIAL);
        DrawBlock(*block);
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        const uint32_t centre = m_target.PixelRGBA(kSize / 2, kSize / 2);
        // Alpha 0x80 leaves about half of the green beneath the blue. The low thresholds allow for
        // lighting that darkens both.
        EXPECT_GT((centre >> 16) & 0xFF, 0x10u) << std::hex << centre << " green shows through";
        EXPECT_GT((centre >> 8) & 0xFF, 0x10u) << std::hex << centre << " blue tints it";
    }
}

TEST_F(PolygonDrawing, DrapedBlocksDrawNothingIn3D) {
    UseFlatStyle(AltitudeClampToGround).m_pFillColor = Constant(L"ffff0000");
    const auto block = Build({{1, {Square(9.99, 44.99, 0.02)}}});
    ASSERT_TRUE(block);
    // The same square fills the centre pixel in the flat test above, so an untouched target shows
    // that Draw itself skips draped polygons.
    DrawBlock(*block);
    EXPECT_EQ(m_target.CountPixelsOtherThan(kBlack), 0);
}

} // namespace
