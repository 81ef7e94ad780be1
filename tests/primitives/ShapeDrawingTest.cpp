// Shapes drawn on llvmpipe and read back: solids show their fill colour at
// their centre, a lit pipe a shade of it, a line arrow fills nothing.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <GL/glu.h>

#include <memory>

#include "ShapeProbe.h"
#include "TopDownView.h"
#include "primitives/CArc.h"
#include "primitives/CArrow.h"
#include "primitives/CBox.h"
#include "primitives/CCone.h"
#include "primitives/CCylinder.h"
#include "primitives/CPipeLine.h"
#include "primitives/CPyramid.h"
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

// Solids refuse to be clamped: made with the clamping height style they
// are still drawn in 3D.
TEST_F(ShapeDrawing, SolidsConstructedClampedStillShowTheirFill) {
    test::Probe<CPyramid> pyramid(kAnchor, 100.0, 80.0, 50.0, 0.0, kGreen, 1.0, kRed,
                                  HeightClampToGround, L"pyramid");
    test::Probe<CBox> box(kAnchor, 100.0, 80.0, 50.0, 0.3, kGreen, 1.0, kRed, HeightClampToGround,
                          L"box");
    test::Probe<CCone> cone(kAnchor, 60.0, 50.0, 32, kGreen, 1.0, kRed, HeightClampToGround,
                            L"cone");
    test::Probe<CCylinder> cylinder(kAnchor, 60.0, 50.0, 32, kGreen, 1.0, kRed, HeightClampToGround,
                                    L"cylinder");
    struct Case {
        CRenderablePrimitive *shape;
        void (*rebuild)(CRenderablePrimitive *);
    } cases[] = {
        {&pyramid,
         [](CRenderablePrimitive *s) { static_cast<test::Probe<CPyramid> *>(s)->Rebuild(); }},
        {&box, [](CRenderablePrimitive *s) { static_cast<test::Probe<CBox> *>(s)->Rebuild(); }},
        {&cone, [](CRenderablePrimitive *s) { static_cast<test::Probe<CCone> *>(s)->Rebuild(); }},
        {&cylinder,
         [](CRenderablePrimitive *s) { static_cast<test::Probe<CCylinder> *>(s)->Rebuild(); }},
    };
    for (const Case &c : cases) {
        SetUp();
        // Edges meeting at an apex would cover the fill at the centre pixel.
        c.shape->SetFgAlpha(0.0);
        c.rebuild(c.shape);
        c.shape->Draw();
        EXPECT_EQ(Centre(), 0xFF0000FFu) << int(c.shape->GetType());
        EXPECT_EQ(m_target.PixelRGBA(1, 1), kBackground) << int(c.shape->GetType());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(ShapeDrawing, SphereOfAnUnknownStyleDrawsNothing) {
    test::Probe<CSphere> sphere(kAnchor, 60.0, SphereStyle(7), 10, kGreen, 1.0, kRed,
                                HeightAbsolute, L"sphere");
    sphere.Rebuild();
    sphere.Draw();
    glFinish();
    EXPECT_EQ(PaintedPixels(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShapeDrawing, UnfilledArcDrawsNoChord) {
    // A half disc from east over north to west, 150 m in radius: its chord
    // runs east-west through the centre.
    struct Case {
        double fillAlpha;
        bool chord;
    } cases[] = {{0.0, false}, {0.004, true}};
    for (const Case &c : cases) {
        SetUp();
        // A fill too faint to see: the chord alone is drawn or not.
        test::Probe<CArc> arc(kAnchor, 150.0, 150.0, 90.0, 270.0, 32, kGreen, c.fillAlpha, kRed,
                              HeightAbsolute, L"arc");
        arc.SetLineWidth(15.0);
        arc.Rebuild();
        arc.Draw();
        glFinish();
        // Along the chord, away from the arc's ends: green in the rows
        // about the centre line.
        for (int x : {kSize / 2 - 10, kSize / 2, kSize / 2 + 10}) {
            bool green = false;
            for (int y = kSize / 2 - 2; y <= kSize / 2 + 1; ++y)
                green = green || ((m_target.PixelRGBA(x, y) >> 16) & 0xFF) > 128;
            EXPECT_EQ(green, c.chord) << c.fillAlpha << " " << x;
        }
        EXPECT_GT(PaintedPixels(), 0);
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

// Drawn at a near, a middle and a far sort distance, the pipe's cylinder
// has as many sides as its radius allows there: the primitives GL generates
// for its one stack of quads grow with the sides, a far pipe is one line.
TEST_F(ShapeDrawing, APipeDrawsTheSidesItsSortDistanceAllows) {
    GLUquadric *quadric = gluNewQuadric();
    gluQuadricDrawStyle(quadric, GLU_FILL);
    gluQuadricNormals(quadric, GLU_SMOOTH);
    SharedQuadric::Set(quadric);
    test::Probe<CPipeLine> pipe(kAnchor + Vector3D(0, -150, 0), kAnchor + Vector3D(0, 150, 0), 20.0,
                                16, 0.0, 0.0, 1.0, kRed, HeightAbsolute, L"pipe");
    pipe.Rebuild();
    GLuint query = 0;
    glGenQueries(1, &query);
    const auto primitivesAt = [&](float distance) {
        pipe.SetSortDistance(distance);
        glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        pipe.Draw();
        glEndQuery(GL_PRIMITIVES_GENERATED);
        GLuint count = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
        return int(count);
    };
    // 20 m * 3000 / distance sides, at most the 16 segments.
    const int perSide = primitivesAt(100.0f) / 16;
    ASSERT_GE(perSide, 1);
    EXPECT_EQ(primitivesAt(100.0f), 16 * perSide);
    EXPECT_EQ(primitivesAt(6000.0f), 10 * perSide) << "a middle distance";
    EXPECT_EQ(primitivesAt(20000.0f), 3 * perSide);
    EXPECT_EQ(primitivesAt(1e6f), 1) << "the axis line";
    glDeleteQueries(1, &query);
    SharedQuadric::Set(nullptr);
    gluDeleteQuadric(quadric);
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
