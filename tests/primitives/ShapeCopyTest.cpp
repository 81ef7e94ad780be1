// Copies of shapes: a copy rebuilds the very geometry of its source, keeps
// its id and look, and from then on neither follows the other's changes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include "ShapeProbe.h"
#include "primitives/C3DArrow.h"
#include "primitives/CArc.h"
#include "primitives/CArrow.h"
#include "primitives/CBox.h"
#include "primitives/CDrawArray.h"
#include "primitives/CCone.h"
#include "primitives/CCylinder.h"
#include "primitives/CEllipse.h"
#include "primitives/CEllipsoid.h"
#include "primitives/CPipeLine.h"
#include "primitives/CPolyline.h"
#include "primitives/CPyramid.h"
#include "primitives/CRectangle.h"
#include "primitives/CSphere.h"
#include "primitives/WideLineStrip.h"

namespace {

using kmt::Vector3D;

// Only the parametric shapes are copied; other renderables stay linked to
// their tree by address and keep no copy.
static_assert(std::is_copy_constructible_v<CBox> && std::is_copy_constructible_v<CEllipsoid> &&
              std::is_copy_constructible_v<CPipeLine> && std::is_copy_constructible_v<C3DArrow>);
static_assert(!std::is_copy_constructible_v<CRenderable> &&
              !std::is_copy_constructible_v<CRenderablePrimitive> &&
              !std::is_copy_constructible_v<CPolyline> &&
              !std::is_copy_constructible_v<CDrawArray>);
static_assert(!std::is_copy_assignable_v<CBox>);

constexpr double R = CRenderablePrimitive::kEarthRadius;
const Vector3D kAnchor(R, 1000.0, 2000.0);
constexpr unsigned long kLine = 0x00FF00;
constexpr unsigned long kFill = 0x0000FF;

std::vector<double> Frame(const CRenderablePrimitive &shape) {
    const kmt::Matrix4D &m = shape.GetLocalFrame();
    return std::vector<double>(m.m, m.m + 16);
}

// Copies a built shape, rebuilds the copy and compares it with its source;
// then changes the source's geometry and look (`change`) and checks that
// the copy kept what it had, and that a change of the copy leaves the
// source alone.
template <class Shape>
void ExpectIndependentCopy(test::Probe<Shape> &source,
                           const std::function<void(Shape &)> &change) {
    source.Rebuild();
    ASSERT_GT(source.GetVertexCount(), 0) << int(source.GetType());
    test::Probe<Shape> copy(static_cast<const Shape &>(source));
    copy.Rebuild();
    const auto vertices = source.Vertices();
    const auto lines = source.LineIndices();
    EXPECT_EQ(copy.GetID(), source.GetID());
    EXPECT_EQ(copy.GetType(), source.GetType());
    EXPECT_EQ(copy.GetAttribute(), source.GetAttribute());
    EXPECT_EQ(copy.GetHeightStyle(), source.GetHeightStyle());
    EXPECT_EQ(copy.GetFgColor(), source.GetFgColor());
    EXPECT_EQ(copy.GetBgColor(), source.GetBgColor());
    EXPECT_EQ(copy.GetBgAlpha(), source.GetBgAlpha());
    EXPECT_EQ(copy.GetVertexCount(), source.GetVertexCount());
    EXPECT_EQ(copy.GetLineIndexCount(), source.GetLineIndexCount());
    EXPECT_EQ(copy.Vertices(), vertices);
    EXPECT_EQ(copy.LineIndices(), lines);
    EXPECT_EQ(Frame(copy), Frame(source));
    EXPECT_EQ(copy.BoundRadius(), source.BoundRadius());
    EXPECT_EQ(copy.BoundCentre(), source.BoundCentre());

    change(source);
    source.SetBgColor(0x123456);
    source.Rebuild();
    EXPECT_NE(source.Vertices(), vertices) << int(source.GetType());
    copy.Rebuild();
    EXPECT_EQ(copy.Vertices(), vertices);
    EXPECT_EQ(copy.LineIndices(), lines);
    EXPECT_EQ(copy.GetBgColor(), uint32_t(kFill));

    const auto changed = source.Vertices();
    change(copy);
    copy.SetPosition(0.5, 0.5, 100.0, 0.0, 0.0, 0.0, 0);
    copy.Rebuild();
    source.Rebuild();
    EXPECT_EQ(source.Vertices(), changed);
    EXPECT_EQ(source.GetBgColor(), 0x123456u);
}

TEST(ShapeCopy, RectanglesAndPyramidsAndBoxes) {
    test::Probe<CRectangle> rectangle(kAnchor, 40.0, 20.0, kLine, 1.0, kFill, HeightAbsolute,
                                      L"rectangle");
    ExpectIndependentCopy<CRectangle>(rectangle, [](CRectangle &s) { s.SetObjectWidth(70.0); });
    test::Probe<CPyramid> pyramid(kAnchor, 40.0, 20.0, 30.0, 0.2, kLine, 1.0, kFill,
                                  HeightAbsolute, L"pyramid");
    ExpectIndependentCopy<CPyramid>(pyramid, [](CPyramid &s) { s.SetHeight(5.0); });
    test::Probe<CBox> box(kAnchor, 40.0, 20.0, 30.0, 0.2, kLine, 1.0, kFill, HeightAbsolute,
                          L"box");
    ExpectIndependentCopy<CBox>(box, [](CBox &s) { s.SetHeight(5.0); });
}

TEST(ShapeCopy, EllipsesArcsConesCylindersAndPipes) {
    test::Probe<CEllipse> ellipse(kAnchor, 40.0, 20.0, 24, kLine, 1.0, kFill, HeightAbsolute,
                                  L"ellipse");
    ExpectIndependentCopy<CEllipse>(ellipse, [](CEllipse &s) { s.SetRadius2(35.0); });
    test::Probe<CArc> arc(kAnchor, 40.0, 20.0, 0.0, 90.0, 24, kLine, 1.0, kFill, HeightAbsolute,
                          L"arc");
    ExpectIndependentCopy<CArc>(arc, [](CArc &s) { s.SetEndAngle(180.0); });
    test::Probe<CCone> cone(kAnchor, 20.0, 30.0, 12, kLine, 1.0, kFill, HeightAbsolute, L"cone");
    ExpectIndependentCopy<CCone>(cone, [](CCone &s) { s.SetHeight(50.0); });
    test::Probe<CCylinder> cylinder(kAnchor, 20.0, 30.0, 12, kLine, 1.0, kFill, HeightAbsolute,
                                    L"cylinder");
    ExpectIndependentCopy<CCylinder>(cylinder, [](CCylinder &s) { s.SetRadius(35.0); });
    test::Probe<CPipeLine> pipe(kAnchor, kAnchor + Vector3D(0.0, 100.0, 0.0), 2.0, 16, 5.0, 10.0,
                                1.0, kFill, HeightAbsolute, L"pipe");
    ExpectIndependentCopy<CPipeLine>(pipe, [](CPipeLine &s) { s.SetEndOffset(30.0); });
}

TEST(ShapeCopy, ArrowsSpheresAndEllipsoids) {
    test::Probe<CArrow> arrow(kAnchor, 50.0, 4, kLine, 1.0, kFill, HeightAbsolute, L"arrow");
    ExpectIndependentCopy<CArrow>(arrow, [](CArrow &s) { s.SetLength(80.0); });
    test::Probe<C3DArrow> arrow3d(kAnchor, 50.0, 1, 10.0, kLine, 1.0, kFill, HeightAbsolute,
                                  L"3D arrow");
    ExpectIndependentCopy<C3DArrow>(arrow3d, [](C3DArrow &s) { s.SetHeight(25.0); });
    test::Probe<CSphere> sphere(kAnchor, 12.0, SphereNormal, 6, kLine, 1.0, kFill,
                                HeightAbsolute, L"sphere");
    ExpectIndependentCopy<CSphere>(sphere, [](CSphere &s) { s.SetRadius(30.0); });
    test::Probe<CEllipsoid> ellipsoid(kAnchor, 12.0, 6.0, 3.0, SphereNormal, 6, kLine, 1.0, kFill,
                                      HeightAbsolute, L"ellipsoid");
    ExpectIndependentCopy<CEllipsoid>(ellipsoid, [](CEllipsoid &s) { s.SetRadius3(9.0); });
}

// The GL-side parts are the copy's own: its wide border is another ribbon,
// built at its own first rebuild, and a clamped copy publishes an overlay
// outline of its own.
TEST(ShapeCopy, ACopyBuildsItsOwnBorderAndOverlayOutline) {
    test::Probe<CEllipse> bordered(kAnchor, 40.0, 20.0, 24, kLine, 1.0, kFill, HeightAbsolute,
                                   L"bordered");
    bordered.SetLineWidth(3.0);
    bordered.Rebuild();
    ASSERT_NE(bordered.GetWideBorder(), nullptr);
    test::Probe<CEllipse> copy(static_cast<const CEllipse &>(bordered));
    ASSERT_NE(copy.GetWideBorder(), nullptr);
    EXPECT_NE(copy.GetWideBorder(), bordered.GetWideBorder());
    EXPECT_TRUE(copy.GetRenderLineStripDirty());
    EXPECT_EQ(copy.GetLineWidth(), 3.0);
    copy.Rebuild();
    EXPECT_FALSE(copy.GetRenderLineStripDirty());

    test::Probe<CEllipse> clamped(kAnchor, 40.0, 20.0, 24, kLine, 1.0, kFill,
                                  HeightClampToGround, L"clamped");
    clamped.Rebuild();
    ASSERT_EQ(clamped.OverlayFloats(), 48u);
    test::Probe<CEllipse> clampedCopy(static_cast<const CEllipse &>(clamped));
    EXPECT_EQ(clampedCopy.OverlayFloats(), 0u);
    clampedCopy.Rebuild();
    EXPECT_EQ(clampedCopy.OverlayFloats(), 48u);
    EXPECT_EQ(clampedCopy.GetOverlayCenterLongitude(), clamped.GetOverlayCenterLongitude());
    EXPECT_EQ(clampedCopy.GetOverlayRadius(), clamped.GetOverlayRadius());
}

} // namespace
