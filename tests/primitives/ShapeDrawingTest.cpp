// Shapes drawn on llvmpipe and read back: solids show their fill colour at
// their centre, a lit pipe a shade of it, a line arrow fills nothing.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <GL/glu.h>

#include <memory>

#include "ShapeProbe.h"
#include "TopDownView.h"
#include "primitives/CArrow.h"
#include "primitives/CBox.h"
#include "primitives/CCylinder.h"
#include "primitives/CPipeLine.h"
#include "primitives/CSphere.h"
#include "scene/SharedQuadric.h"
#include "support/OffscreenTarget.h"

namespace {

using kmt::Vector3D;

constexpr int kSize = 64;
constexpr double R = CRenderablePrimitive::kEarthRadius;
constexpr uint32_t kBackground = 0x000000FFu;
// Opaque red fill, opaque green line (0xBBGGRR words).
constexpr unsigned long kRed = 0x0000FF;
constexpr unsigned long kGreen = 0x00FF00;
const Vector3D kAnchor(R, 0.0, 0.0);

// Looks straight down at (R, 0, 0) from 1 km up: screen x runs east (world
// y), screen y north (world z); 400 m across the target.
class ShapeDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        test::LoadTopDownView(1000, 400, true);
    }
    uint32_t Centre() {
        glFinish();
        return m_target.PixelRGBA(kSize / 2, kSize / 2);
    }
    int PaintedPixels() { return m_target.CountPixelsOtherThan(kBackground); }

    test::OffscreenTarget m_target{kSize, kSize};
};

TEST_F(ShapeDrawing, SolidsShowTheirFillAtTheirCentre) {
    test::Probe<CBox> box(kAnchor, 100.0, 80.0, 50.0, 0.3, kGreen, 1.0, kRed, HeightAbsolute,
                          L"box");
    test::Probe<CCylinder> cylinder(kAnchor, 60.0, 50.0, 32, kGreen, 1.0, kRed, HeightAbsolute,
                                    L"cylinder");
    test::Probe<CSphere> sphere(kAnchor, 60.0, SphereNormal, 10, kGreen, 1.0, kRed, HeightAbsolute,
                                L"sphere");
    // Every meridian of the sphere meets at its pole, the centre pixel seen
    // from above: its border would cover the fill there.
    sphere.SetFgAlpha(0.0);
    for (CRenderablePrimitive *shape :
         {static_cast<CRenderablePrimitive *>(&box), static_cast<CRenderablePrimitive *>(&cylinder),
          static_cast<CRenderablePrimitive *>(&sphere)}) {
        SetUp();
        if (shape == &box)
            box.Rebuild();
        else if (shape == &cylinder)
            cylinder.Rebuild();
        else
            sphere.Rebuild();
        shape->Draw();
        EXPECT_EQ(Centre(), 0xFF0000FFu) << int(shape->GetType());
        EXPECT_EQ(m_target.PixelRGBA(1, 1), kBackground) << int(shape->GetType());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// A copy rebuilt on its own paints the very pixels of its source, and once
// the source is changed it still paints the old picture.
TEST_F(ShapeDrawing, ACopyDrawsAsItsSource) {
    test::Probe<CBox> box(kAnchor, 100.0, 80.0, 50.0, 0.3, kGreen, 1.0, kRed, HeightAbsolute,
                          L"box");
    test::Probe<CSphere> sphere(kAnchor + Vector3D(0, 60, 0), 50.0, SphereNormal, 8, kGreen, 1.0,
                                kRed, HeightAbsolute, L"sphere");
    box.Rebuild();
    sphere.Rebuild();
    box.Draw();
    sphere.Draw();
    glFinish();
    const std::vector<uint8_t> picture = m_target.ReadRGBA();
    ASSERT_GT(PaintedPixels(), 0);
    test::Probe<CBox> boxCopy(static_cast<const CBox &>(box));
    test::Probe<CSphere> sphereCopy(static_cast<const CSphere &>(sphere));
    box.SetObjectWidth(10.0);
    sphere.SetBgColor(kGreen);
    box.Rebuild();
    boxCopy.Rebuild();
    sphereCopy.Rebuild();
    SetUp();
    boxCopy.Draw();
    sphereCopy.Draw();
    glFinish();
    EXPECT_EQ(m_target.ReadRGBA(), picture);
    SetUp();
    box.Draw();
    sphere.Draw();
    glFinish();
    EXPECT_NE(m_target.ReadRGBA(), picture);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShapeDrawing, LitPipeShowsAShadeOfItsFill) {
    GLUquadric *quadric = gluNewQuadric();
    gluQuadricDrawStyle(quadric, GLU_FILL);
    gluQuadricNormals(quadric, GLU_SMOOTH);
    SharedQuadric::Set(quadric);
    // East-west through the centre, 40 m thick.
    test::Probe<CPipeLine> pipe(kAnchor + Vector3D(0, -150, 0), kAnchor + Vector3D(0, 150, 0), 20.0,
                                16, 0.0, 0.0, 1.0, kRed, HeightAbsolute, L"pipe");
    pipe.SetSortDistance(100.0f);
    pipe.Rebuild();
    pipe.Draw();
    const uint32_t centre = Centre();
    const int red = int(centre >> 24), green = int((centre >> 16) & 0xFF),
              blue = int((centre >> 8) & 0xFF);
    EXPECT_GT(red, 100);
    EXPECT_LT(green, 30);
    EXPECT_LT(blue, 30);
    // Beyond its girth, nothing.
    EXPECT_EQ(m_target.PixelRGBA(kSize / 2, 2), kBackground);
    // Far away the pipe is one line along its axis.
    SetUp();
    pipe.SetSortDistance(1e6f);
    pipe.Draw();
    EXPECT_LT(PaintedPixels(), kSize * 2);
    EXPECT_GT(PaintedPixels(), 0);
    SharedQuadric::Set(nullptr);
    gluDeleteQuadric(quadric);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShapeDrawing, LineArrowFillsNothing) {
    struct Case {
        int style;
        bool fills;
    } cases[] = {{0, false}, {3, true}, {4, true}};
    for (const Case &c : cases) {
        SetUp();
        test::Probe<CArrow> arrow(kAnchor, 300.0, c.style, kGreen, 1.0, kRed, HeightAbsolute,
                                  L"arrow");
        arrow.SetFgAlpha(0.0);
        arrow.Rebuild();
        arrow.Draw();
        EXPECT_EQ(PaintedPixels() > 0, c.fills) << c.style;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

} // namespace
