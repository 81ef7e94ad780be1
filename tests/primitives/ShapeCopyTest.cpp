// Copies of shapes: a copy rebuilds the very geometry of its source, keeps
// its id and look, and from then on neither follows the other's changes. An
// assigned shape takes the geometry and look but keeps its own id and group.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <type_traits>

#include "BuildingFootprint.h"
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
#include "scene/CGroup.h"
#include "support/OffscreenTarget.h"

namespace {

using kmt::Vector3D;

// Only the parametric shapes are copied; other renderables stay linked to
// their tree by address and keep no copy.
static_assert(std::is_copy_constructible_v<CBox> && std::is_copy_constructible_v<CEllipsoid> &&
              std::is_copy_constructible_v<CPipeLine> && std::is_copy_constructible_v<C3DArrow>);
// The trait is false for a copy constructor that is deleted or not public, and also for an
// abstract class. So these lines rule out copying from outside, yet a base may still offer a
// protected copy to the shapes derived from it.
static_assert(!std::is_copy_constructible_v<CRenderable> &&
              !std::is_copy_constructible_v<CRenderablePrimitive> &&
              !std::is_copy_constructible_v<CPolyline> &&
              !std::is_copy_constructible_v<CDrawArray>);
// ExpectAssignedShape assigns through Shape references, so each shape named here must keep a
// public assignment operator. Losing one stops the build at this line instead of deep inside the
// template.
static_assert(std::is_copy_assignable_v<CRectangle> && std::is_copy_assignable_v<CPyramid> &&
              std::is_copy_assignable_v<CBox> && std::is_copy_assignable_v<CEllipse> &&
              std::is_copy_assignable_v<CArc> && std::is_copy_assignable_v<CCone> &&
              std::is_copy_assignable_v<CCylinder> && std::is_copy_assignable_v<CPipeLine> &&
              std::is_copy_assignable_v<CArrow> && std::is_copy_assignable_v<C3DArrow> &&
              std::is_copy_assignable_v<CSphere> && std::is_copy_assignable_v<CEllipsoid> &&
              std::is_copy_assignable_v<CRegularPolygon>);
// Because the bases cannot be assigned, an assignment through two CRenderablePrimitive references
// does not compile. Otherwise a box could be given the base part of a sphere and keep its own box
// parameters.
static_assert(!std::is_copy_assignable_v<CRenderable> &&
              !std::is_copy_assignable_v<CRenderablePrimitive> &&
              !std::is_copy_assignable_v<CPolyline>);

constexpr double R = CRenderablePrimitive::kEarthRadius;
// The anchor lies off the x axis in both y and z, so its local frame is turned about more than one
// axis. A copy with a default or half-copied frame would then differ from its source.
const Vector3D kAnchor(R, 1000.0, 2000.0);
constexpr unsigned long kLine = 0x00FF00;
// ExpectIndependentCopy compares the copy's fill with this constant and not with the source, so
// each probe handed to it must be built with kFill as its fill colour.
constexpr unsigned long kFill = 0x0000FF;

// Puts the 16 matrix elements into a vector of its own, because EXPECT_EQ can compare vectors
// element by element and print them. The comparison is exact, without a tolerance.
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
    // The source needs built buffers before it is copied, since the checks below compare vertices
    // and indices and not just parameters.
    source.Rebuild();
    // Two empty buffers would compare equal and prove nothing. A failed ASSERT leaves only this
    // helper, so the calling test still goes on to its next shape.
    ASSERT_GT(source.GetVertexCount(), 0) << int(source.GetType());
    // The cast passes on only the Shape part, so it is the copy constructor of Shape that is
    // tested and not one belonging to the probe.
    test::Probe<Shape> copy(static_cast<const Shape &>(source));
    copy.Rebuild();
    // Plain auto drops a reference, so these snapshots are held apart from the source. They must
    // outlast its next rebuild, as they are the yardstick for the copy after the source has
    // changed.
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
    // Exact equality of floating-point data is right here: the same parameters go through the same
    // arithmetic, so even a difference in the last bit means that some input was not copied.
    EXPECT_EQ(copy.Vertices(), vertices);
    EXPECT_EQ(copy.LineIndices(), lines);
    EXPECT_EQ(Frame(copy), Frame(source));
    EXPECT_EQ(copy.BoundRadius(), source.BoundRadius());
    EXPECT_EQ(copy.BoundCentre(), source.BoundCentre());

    // The change passed in must alter the vertices, for example a rectangle's width from 40 to 70.
    // A change of look alone would fail the EXPECT_NE below.
    change(source);
    source.SetBgColor(0x123456);
    source.Rebuild();
    // Shows that the change really reached the source's geometry. Without it, the checks that the
    // copy stayed the same would pass even if nothing had happened.
    EXPECT_NE(source.Vertices(), vertices) << int(source.GetType());
    // The copy is built again before it is compared: a parameter still shared with the source
    // would show up only in new vertices, not in the buffers from the earlier rebuild.
    copy.Rebuild();
    EXPECT_EQ(copy.Vertices(), vertices);
    EXPECT_EQ(copy.LineIndices(), lines);
    EXPECT_EQ(copy.GetBgColor(), uint32_t(kFill));

    // From here the test runs the other way round, so the yardstick is now the source's geometry
    // after its change.
    const auto changed = source.Vertices();
    change(copy);
    // The change gives the copy a value the source already has, say width 70 on both, so a leak of
    // that value alone would go unnoticed. The move adds a position that the source does not
    // share.
    copy.SetPosition(0.5, 0.5, 100.0, 0.0, 0.0, 0.0, 0);
    copy.Rebuild();
    // The source is rebuilt after the copy was altered, so that anything leaking back through
    // shared parameters would reach the vertices compared next.
    source.Rebuild();
    EXPECT_EQ(source.Vertices(), changed);
    EXPECT_EQ(source.GetBgColor(), 0x123456u);
}

TEST(ShapeCopy, RectanglesAndPyramidsAndBoxes) {
    test::Probe<CRectangle> rectangle(kAnchor, 40.0, 20.0, kLine, 1.0, kFill, HeightAbsolute,
                                      L"rectangle");
    // The shape type has to be spelled out: a lambda is not a std::function, so the compiler could
    // not deduce Shape from it. With Shape given, the lambda converts.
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
    // Moves the end from 90 to 180 and so doubles the sweep, while the radii and the 24 stay as
    // they were.
    ExpectIndependentCopy<CArc>(arc, [](CArc &s) { s.SetEndAngle(180.0); });
    test::Probe<CCone> cone(kAnchor, 20.0, 30.0, 12, kLine, 1.0, kFill, HeightAbsolute, L"cone");
    ExpectIndependentCopy<CCone>(cone, [](CCone &s) { s.SetHeight(50.0); });
    test::Probe<CCylinder> cylinder(kAnchor, 20.0, 30.0, 12, kLine, 1.0, kFill, HeightAbsolute,
                                    L"cylinder");
    ExpectIndependentCopy<CCylinder>(cylinder, [](CCylinder &s) { s.SetRadius(35.0); });
    // The two numbers after the 16 are unequal and not zero, which gives a value that is dropped
    // or swapped in copying a chance to show.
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
    // Three different radii, 12, 6 and 3, let a mix-up among them show; with equal ones the
    // ellipsoid would hide it.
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
    // The copy has a ribbon as soon as it is constructed, before any rebuild. The dirty flag
    // checked below says that this ribbon still has to be filled, and the rebuild clears it.
    ASSERT_NE(copy.GetWideBorder(), nullptr);
    EXPECT_NE(copy.GetWideBorder(), bordered.GetWideBorder());
    EXPECT_TRUE(copy.GetRenderLineStripDirty());
    EXPECT_EQ(copy.GetLineWidth(), 3.0);
    copy.Rebuild();
    EXPECT_FALSE(copy.GetRenderLineStripDirty());

    test::Probe<CEllipse> clamped(kAnchor, 40.0, 20.0, 24, kLine, 1.0, kFill,
                                  HeightClampToGround, L"clamped");
    clamped.Rebuild();
    // 48 floats are twice the 24 given to the constructor. The ASSERT makes sure the source has
    // published its outline, so that the zero found in the copy below means something.
    ASSERT_EQ(clamped.OverlayFloats(), 48u);
    test::Probe<CEllipse> clampedCopy(static_cast<const CEllipse &>(clamped));
    // The outline is not carried over by copying: it stays empty until the copy's own rebuild
    // publishes it, and then has the same size, centre and radius as the source's.
    EXPECT_EQ(clampedCopy.OverlayFloats(), 0u);
    clampedCopy.Rebuild();
    EXPECT_EQ(clampedCopy.OverlayFloats(), 48u);
    EXPECT_EQ(clampedCopy.GetOverlayCenterLongitude(), clamped.GetOverlayCenterLongitude());
    EXPECT_EQ(clampedCopy.GetOverlayRadius(), clamped.GetOverlayRadius());
}

// Assigns a built source to a target of other geometry held by a group:
// the target then rebuilds the source's very geometry and takes its look
// and description, but keeps its own id and group, and afterwards neither
// follows the other's changes.
template <class Shape>
void ExpectAssignedShape(test::Probe<Shape> &source, test::Probe<Shape> &target,
                         const std::function<void(Shape &)> &change) {
    source.Rebuild();
    target.Rebuild();
    // The target must start out with other geometry. If both were alike, an assignment that did
    // nothing would still pass the comparisons below.
    ASSERT_NE(target.Vertices(), source.Vertices()) << int(source.GetType());
    CGroup group;
    target.SetParentGroup(&group);
    // The id is kept as a separate string taken before the assignment. It must differ from the
    // source's, or the check that the target kept its own could not tell the two apart.
    const std::string targetId = target.GetID();
    ASSERT_NE(targetId, source.GetID());

    // Both sides are cast to Shape, so the operator called is the one of Shape and not one
    // belonging to the probe.
    static_cast<Shape &>(target) = static_cast<const Shape &>(source);
    EXPECT_EQ(target.GetID(), targetId);
    EXPECT_EQ(target.GetParentGroup(), &group);
    // The group must not travel in either direction: the target keeps its own, and the source does
    // not end up in it.
    EXPECT_EQ(source.GetParentGroup(), nullptr);
    EXPECT_EQ(target.GetDescription(), source.GetDescription());
    // Only the target is rebuilt, so its new buffers have to come from the parameters it was
    // assigned. The source still holds the buffers from the start of the helper.
    target.Rebuild();
    const auto vertices = source.Vertices();
    EXPECT_EQ(target.GetVertexCount(), source.GetVertexCount());
    EXPECT_EQ(target.GetLineIndexCount(), source.GetLineIndexCount());
    EXPECT_EQ(target.Vertices(), vertices) << int(source.GetType());
    EXPECT_EQ(target.LineIndices(), source.LineIndices());
    EXPECT_EQ(Frame(target), Frame(source));
    EXPECT_EQ(target.BoundRadius(), source.BoundRadius());
    EXPECT_EQ(target.BoundCentre(), source.BoundCentre());
    EXPECT_EQ(target.GetBgColor(), source.GetBgColor());
    EXPECT_EQ(target.GetHeightStyle(), source.GetHeightStyle());

    change(source);
    source.Rebuild();
    target.Rebuild();
    EXPECT_EQ(target.Vertices(), vertices);
    // The group is a local of this helper while the target belongs to the caller, so the link has
    // to be cut before the group is destroyed; otherwise the target would keep a dangling pointer.
    target.SetParentGroup(nullptr);
}

TEST(ShapeAssignment, EveryShapeTakesTheGeometryAndKeepsItsIdAndGroup) {
    test::Probe<CRectangle> rectangle(kAnchor, 40.0, 20.0, kLine, 1.0, kFill, HeightAbsolute,
                                      L"rectangle");
    // Line and fill colour are swapped and the alpha is 0.5, so in this pair the fill check can
    // tell a taken look from a kept one. The other pairs built with colours use the same ones on
    // both sides.
    test::Probe<CRectangle> rectangle2(kAnchor, 10.0, 5.0, kFill, 0.5, kLine, HeightAbsolute, L"");
    ExpectAssignedShape<CRectangle>(rectangle, rectangle2,
                                    [](CRectangle &s) { s.SetObjectWidth(70.0); });
    test::Probe<CPyramid> pyramid(kAnchor, 40.0, 20.0, 30.0, 0.2, kLine, 1.0, kFill,
                                  HeightAbsolute, L"pyramid");
    test::Probe<CPyramid> pyramid2(kAnchor, 4.0, 2.0, 3.0, 0.0, kLine, 1.0, kFill,
                                   HeightAbsolute, L"");
    ExpectAssignedShape<CPyramid>(pyramid, pyramid2, [](CPyramid &s) { s.SetHeight(5.0); });
    test::Probe<CBox> box(kAnchor, 40.0, 20.0, 30.0, 0.2, kLine, 1.0, kFill, HeightAbsolute,
                          L"box");
    test::Probe<CBox> box2(kAnchor, 4.0, 2.0, 3.0, 0.0, kLine, 1.0, kFill, HeightAbsolute, L"");
    ExpectAssignedShape<CBox>(box, box2, [](CBox &s) { s.SetHeight(5.0); });
    test::Probe<CRegularPolygon> polygon(kAnchor, 30.0, 6, kLine, 1.0, kFill, HeightAbsolute,
                                         L"hexagon");
    // Twelve sides against the source's six: the rebuilt buffers have to shrink, and nothing of
    // the longer ones may remain in the counts or the contents.
    test::Probe<CRegularPolygon> polygon2(kAnchor, 10.0, 12, kLine, 1.0, kFill, HeightAbsolute,
                                          L"");
    ExpectAssignedShape<CRegularPolygon>(polygon, polygon2,
                                         [](CRegularPolygon &s) { s.SetRadius(50.0); });
    test::Probe<CEllipse> ellipse(kAnchor, 40.0, 20.0, 24, kLine, 1.0, kFill, HeightAbsolute,
                                  L"ellipse");
    // Here the 24 is the same on both sides and only the radii differ, so equal counts alone would
    // not reveal an assignment that missed the geometry.
    test::Probe<CEllipse> ellipse2(kAnchor, 4.0, 2.0, 24, kLine, 1.0, kFill, HeightAbsolute, L"");
    ExpectAssignedShape<CEllipse>(ellipse, ellipse2, [](CEllipse &s) { s.SetRadius2(35.0); });
    test::Probe<CArc> arc(kAnchor, 40.0, 20.0, 0.0, 90.0, 24, kLine, 1.0, kFill, HeightAbsolute,
                          L"arc");
    // The source's two angles in reverse order, with all else that shapes the arc unchanged, so
    // the vertices can differ only through the angles.
    test::Probe<CArc> arc2(kAnchor, 40.0, 20.0, 90.0, 0.0, 24, kLine, 1.0, kFill, HeightAbsolute,
                           L"");
    ExpectAssignedShape<CArc>(arc, arc2, [](CArc &s) { s.SetEndAngle(180.0); });
    test::Probe<CCone> cone(kAnchor, 20.0, 30.0, 12, kLine, 1.0, kFill, HeightAbsolute, L"cone");
    test::Probe<CCone> cone2(kAnchor, 2.0, 3.0, 5, kLine, 1.0, kFill, HeightAbsolute, L"");
    ExpectAssignedShape<CCone>(cone, cone2, [](CCone &s) { s.SetHeight(50.0); });
    test::Probe<CCylinder> cylinder(kAnchor, 20.0, 30.0, 12, kLine, 1.0, kFill, HeightAbsolute,
                                    L"cylinder");
    test::Probe<CCylinder> cylinder2(kAnchor, 2.0, 3.0, 5, kLine, 1.0, kFill, HeightAbsolute, L"");
    ExpectAssignedShape<CCylinder>(cylinder, cylinder2,
                                   [](CCylinder &s) { s.SetRadius(35.0); });
    test::Probe<CPipeLine> pipe(kAnchor, kAnchor + Vector3D(0.0, 100.0, 0.0), 2.0, 16, 5.0, 10.0,
                                1.0, kFill, HeightAbsolute, L"pipe");
    // This pipe runs 50 along z, the source 100 along y, so the target has to take over a new
    // direction as well as new lengths.
    test::Probe<CPipeLine> pipe2(kAnchor, kAnchor + Vector3D(0.0, 0.0, 50.0), 1.0, 8, 0.0, 0.0,
                                 1.0, kFill, HeightAbsolute, L"");
    ExpectAssignedShape<CPipeLine>(pipe, pipe2, [](CPipeLine &s) { s.SetEndOffset(30.0); });
    test::Probe<CArrow> arrow(kAnchor, 50.0, 4, kLine, 1.0, kFill, HeightAbsolute, L"arrow");
    test::Probe<CArrow> arrow2(kAnchor, 5.0, 2, kLine, 1.0, kFill, HeightAbsolute, L"");
    ExpectAssignedShape<CArrow>(arrow, arrow2, [](CArrow &s) { s.SetLength(80.0); });
    test::Probe<C3DArrow> arrow3d(kAnchor, 50.0, 1, 10.0, kLine, 1.0, kFill, HeightAbsolute,
                                  L"3D arrow");
    test::Probe<C3DArrow> arrow3d2(kAnchor, 5.0, 0, 1.0, kLine, 1.0, kFill, HeightAbsolute, L"");
    ExpectAssignedShape<C3DArrow>(arrow3d, arrow3d2, [](C3DArrow &s) { s.SetHeight(25.0); });
    test::Probe<CSphere> sphere(kAnchor, 12.0, SphereNormal, 6, kLine, 1.0, kFill,
                                HeightAbsolute, L"sphere");
    test::Probe<CSphere> sphere2(kAnchor, 2.0, SphereNormal, 3, kLine, 1.0, kFill,
                                 HeightAbsolute, L"");
    ExpectAssignedShape<CSphere>(sphere, sphere2, [](CSphere &s) { s.SetRadius(30.0); });
    test::Probe<CEllipsoid> ellipsoid(kAnchor, 12.0, 6.0, 3.0, SphereNormal, 6, kLine, 1.0, kFill,
                                      HeightAbsolute, L"ellipsoid");
    test::Probe<CEllipsoid> ellipsoid2(kAnchor, 2.0, 1.0, 1.0, SphereNormal, 3, kLine, 1.0, kFill,
                                       HeightAbsolute, L"");
    ExpectAssignedShape<CEllipsoid>(ellipsoid, ellipsoid2,
                                    [](CEllipsoid &s) { s.SetRadius3(9.0); });
    test::Probe<CBuilding> building(12.0, HeightAbsolute, L"building");
    // A building gets no anchor or outline from its constructor, so the footprint must be fed
    // before the helper's first rebuild. The ASSERT stops the test if it is refused.
    ASSERT_TRUE(test::FeedFootprint(building, test::RegularFootprint(5, 20.0)));
    // The roof style and its height are set on the source alone, so the target can get them only
    // through the assignment.
    building.SetRoofStyle(RoofHipped);
    building.SetRooftopDeltaHeight(4.0);
    test::Probe<CBuilding> building2(3.0, HeightAbsolute, L"");
    ASSERT_TRUE(test::FeedFootprint(building2, test::RegularFootprint(3, 8.0)));
    ExpectAssignedShape<CBuilding>(building, building2, [](CBuilding &s) { s.SetHeight(40.0); });
}

// A shape assigned one without a ribbon (here one whose ribbon went with
// its release) keeps none in use, and takes its own back when a shape with
// a ribbon is assigned to it next: the ribbon's style texture can only go on
// a render thread.
TEST(ShapeAssignment, TheRibbonFollowsTheSource) {
    test::Probe<CEllipse> bordered(kAnchor, 40.0, 20.0, 24, kLine, 1.0, kFill, HeightAbsolute,
                                   L"bordered");
    bordered.SetLineWidth(3.0);
    test::Probe<CEllipse> released(kAnchor, 40.0, 20.0, 24, kLine, 1.0, kFill, HeightAbsolute,
                                   L"released");
    released.Release();
    ASSERT_EQ(released.GetWideBorder(), nullptr);
    test::Probe<CEllipse> target(kAnchor, 5.0, 5.0, 6, kLine, 1.0, kFill, HeightAbsolute, L"");
    // The address is remembered so that the test can tell later whether the target took back this
    // very ribbon or was given another.
    const WideLineStrip *ribbon = target.GetWideBorder();
    ASSERT_NE(ribbon, nullptr);
    static_cast<CEllipse &>(target) = static_cast<const CEllipse &>(released);
    // The target reports no ribbon now, but the object must not be destroyed: the next assignment
    // has to bring the same address back.
    EXPECT_EQ(target.GetWideBorder(), nullptr);
    static_cast<CEllipse &>(target) = static_cast<const CEllipse &>(bordered);
    EXPECT_EQ(target.GetWideBorder(), ribbon);
    // The ribbon taken back still belongs to the old outline with radii 5 and 5, so it has to be
    // marked for rebuilding with the new geometry.
    EXPECT_TRUE(target.GetRenderLineStripDirty());
    EXPECT_EQ(target.GetLineWidth(), 3.0);
    target.Rebuild();
    EXPECT_FALSE(target.GetRenderLineStripDirty());
    // The source has not been built until this point. The comma operator finishes its left side
    // first, so the rebuild is done before the vertices are read.
    EXPECT_EQ(target.Vertices(), (bordered.Rebuild(), bordered.Vertices()));
}

// A ribbon that stays in use through an assignment draws the source's line
// style next: its style texture is built again.
TEST(ShapeAssignment, AKeptRibbonTakesTheSourcesStyle) {
    // Drawing the ribbon needs a GL context. Declared first, the target is destroyed last, so the
    // context outlives the shapes declared below.
    test::OffscreenTarget target(16, 16);
    ASSERT_TRUE(target.IsValid());
    test::Probe<CEllipse> dashed(kAnchor, 40.0, 20.0, 24, kLine, 1.0, kFill, HeightAbsolute,
                                 L"dashed");
    dashed.SetLineStyle(0x00FF);
    test::Probe<CEllipse> shape(kAnchor, 5.0, 5.0, 6, kLine, 1.0, kFill, HeightAbsolute, L"");
    WideLineStrip *ribbon = shape.GetWideBorder();
    ASSERT_NE(ribbon, nullptr);
    // A short two-point strip is enough: it gives the draw call something to work on without
    // rebuilding the whole shape.
    ribbon->BuildWideLineStrip(1, {{-1, 0, 0}, {1, 0, 0}}, 0.5, false);
    const uint8_t colour[4] = {255, 0, 0, 255};
    // Drawing with a pattern other than the 0x00FF of the dashed shape builds the style texture
    // and clears the changed flag, which the next ASSERT confirms. Only then does a raised flag
    // after the assignment come from the assignment.
    ribbon->DrawStyledBorder(colour, 0xF0F0);
    ASSERT_FALSE(ribbon->IsStyleChanged());
    static_cast<CEllipse &>(shape) = static_cast<const CEllipse &>(dashed);
    // The flag is read through the old pointer, so this first makes sure that it is still the
    // ribbon in use.
    ASSERT_EQ(shape.GetWideBorder(), ribbon);
    EXPECT_TRUE(ribbon->IsStyleChanged());
    // Released by hand while the GL context is still there, because the drawn ribbon now owns a
    // style texture.
    shape.Release();
}

// a = b on one thread and b = a on another take the same two locks in the
// same order: both finish. Self-assignment changes nothing.
TEST(ShapeAssignmentConcurrency, CrossedAssignmentsDoNotDeadlock) {
    test::Probe<CBox> a(kAnchor, 40.0, 20.0, 30.0, 0.2, kLine, 1.0, kFill, HeightAbsolute, L"a");
    test::Probe<CBox> b(kAnchor, 4.0, 2.0, 3.0, 0.0, kLine, 1.0, kFill, HeightAbsolute, L"b");
    const std::string idA = a.GetID(), idB = b.GetID();
    // The main thread runs the opposite assignment at the same time, and 2000 rounds on each side
    // make an overlap likely. A deadlock would show as a test that never ends, not as a failed
    // check.
    std::thread forward([&] {
        for (int i = 0; i < 2000; ++i)
            static_cast<CBox &>(a) = static_cast<const CBox &>(b);
    });
    for (int i = 0; i < 2000; ++i)
        static_cast<CBox &>(b) = static_cast<const CBox &>(a);
    forward.join();
    EXPECT_EQ(a.GetID(), idA);
    EXPECT_EQ(b.GetID(), idB);
    // Whichever assignment runs first decides between 30 and 3. After it both boxes hold the same
    // height, and each later assignment copies equal over equal, so they must agree although the
    // winner is not known.
    EXPECT_EQ(a.GetHeight(), b.GetHeight());
    const double height = a.GetHeight();
    // The second name makes the call go to the operator of CBox and avoids the self-assignment
    // warning some compilers give for a = a. Source and target now share one lock, which a plain
    // mutex would not let the same thread take twice.
    CBox &self = a;
    self = a;
    EXPECT_EQ(a.GetHeight(), height);
    EXPECT_EQ(a.GetID(), idA);
}

} // namespace
