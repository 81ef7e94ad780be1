/*
 * Checks what a spatial filter holds and how it turns a scene object into WKT in source
 * coordinates. An object reaches the filter through the shape registered for its kind, so a test
 * registers the shapes it needs before it puts an object. The returned text is mostly parsed back
 * with OGR and compared by coordinates, with a tolerance where values went through world
 * coordinates or a projection. The current coordinate system code outlives a single test: those
 * that set the geographic code keep the previous one and put it back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <ogr_geometry.h>

#include "FeatureClass/CSpatialFitler.h"
#include "FeatureClass/FilterShape.h"
#include "ShapedObject.h"
#include "core/CCoordSystem.h"
#include "labels/Label.h"
#include "labels/LabelKinds.h"
#include "platform/text/Utf16.h"
#include "primitives/C2DPolygon.h"
#include "primitives/CEllipse.h"
#include "primitives/CRectangle.h"
#include "primitives/CRegularPolygon.h"
#include "primitives/PrimitiveKinds.h"

namespace {

using test::ShapedObject;

constexpr uint8_t kEllipseKind = 240;
constexpr uint8_t kPointKind = 242;
// RegisterTestShapes leaves this kind out, and the empty-geometry case depends on it staying
// unregistered.
constexpr uint8_t kNoShapeKind = 243;

// Runs in more than one test of the same process, so registering a kind a second time has to be
// harmless. The lambdas ignore the object they get: the shape depends on the kind alone.
void RegisterTestShapes() {
    FilterShapes::Register(
        kEllipseKind, [](CLocation &) { return FilterShape::Ellipse(10.0, 20.0, 2.0, 1.0, 200); });
    FilterShapes::Register(kPointKind, [](CLocation &) { return FilterShape::Point(5.0, 6.0); });
}

// Takes over the geometry OGR allocates. Text that OGR cannot parse leaves the pointer null, so
// callers assert on the result before they use it.
std::unique_ptr<OGRGeometry> Parse(const std::wstring &wkt) {
    OGRGeometry *geometry = nullptr;
    const std::string text = platform::WideToUtf8(wkt);
    OGRGeometryFactory::createFromWkt(text.c_str(), nullptr, &geometry);
    return std::unique_ptr<OGRGeometry>(geometry);
}

TEST(SpatialFilter, FieldsOfOneKindAreUniqueRegardlessOfCase) {
    CSpatialFitler filter;
    // The steps build on each other in one filter. The key is the type together with the name in
    // any case: "NAME" is refused as a second string but accepted as the first integer.
    const struct {
        const wchar_t *name;
        FieldBaseType type;
        bool added;
    } steps[] = {{L"Name", FieldTypeString, true},
                 {L"NAME", FieldTypeString, false},
                 {L"NAME", FieldTypeInteger, true},
                 {L"name", FieldTypeInteger, false}};
    for (const auto &step : steps)
        EXPECT_EQ(filter.AddField(step.name, step.type), step.added) << step.name;
    // Removal ignores case too: "name" takes out the string field added as "Name". Two fields went
    // in, so the integer one remains.
    filter.RemoveField(L"name", FieldTypeString);
    ASSERT_EQ(filter.GetSelectFields().size(), 1u);
    EXPECT_EQ(filter.GetSelectFields()[0].type, FieldTypeInteger);
}

TEST(SpatialFilter, NewAndResetStates) {
    CSpatialFitler filter;
    EXPECT_EQ(filter.GetSpatialRelStr(), L"within");
    EXPECT_TRUE(filter.GetIgnoreGeometry());
    // Each setting is moved off its initial value first; otherwise the checks after Reset would
    // pass even if Reset did nothing.
    filter.PutSpatialRel(SpatialRelIntersects);
    EXPECT_EQ(filter.GetSpatialRelStr(), L"intersects");
    filter.PutIgnoreGeometry(false);
    filter.PutFIDMode(true);
    filter.PutWhereClause(L"ID < 5");
    filter.AddField(L"ID", FieldTypeInteger);
    filter.Reset();
    EXPECT_EQ(filter.GetSpatialRel(), SpatialRelWithin);
    EXPECT_TRUE(filter.GetIgnoreGeometry());
    EXPECT_TRUE(filter.GetWhereClause().empty());
    EXPECT_TRUE(filter.GetSelectFields().empty());
    EXPECT_TRUE(filter.GetFIDMode()) << "Reset keeps the FID mode";
}

TEST(SpatialFilter, ShapesOfSceneObjects) {
    RegisterTestShapes();
    // With the geographic code, source coordinates are degrees, which the expected values below
    // rely on.
    const uint32_t previous = CCoordSystem::SetCurrentCode(CCoordSystem::kGeographicCode);

    ShapedObject ellipse(kEllipseKind);
    CSpatialFitler filter;
    filter.PutGeometryObj(&ellipse);
    EXPECT_EQ(filter.GetGeometryObj(), &ellipse);
    auto geometry = Parse(filter.GetGeometryWKT());
    ASSERT_TRUE(geometry);
    const OGRLinearRing *ring = geometry->toPolygon()->getExteriorRing();
    // 200 segments are more than the outline takes: 128 points and the closing one.
    ASSERT_EQ(ring->getNumPoints(), 129);
    // The outline starts at the centre plus the first radius, 10 + 2 = 12, at the centre's own
    // latitude.
    EXPECT_DOUBLE_EQ(ring->getX(0), 12.0);
    EXPECT_DOUBLE_EQ(ring->getY(0), 20.0);
    // Point 32 of 128 steps is 90 degrees round, so y is 20 + 1 = 21. It comes within rounding
    // only, hence the tolerance.
    EXPECT_NEAR(ring->getY(32), 21.0, 1e-12); // a quarter round: the second radius
    EXPECT_DOUBLE_EQ(ring->getX(128), ring->getX(0));

    // A rectangle of the scene: its edges in degrees, from the left-bottom
    // corner round.
    RegisterPrimitiveFilterShapes();
    kmt::Vector3D centre(2.0, 3.0, 0.0);
    // Converts in place: the constructor below takes its centre in world coordinates, its width
    // and height in metres.
    CCoordSystem::SourceToWorld(centre);
    CRectangle rectangle(centre, 200000.0, 100000.0, 0x0000FF, 1.0, 0x00FF00, HeightAbsolute,
                         L"rectangle");
    filter.PutGeometryObj(&rectangle);
    geometry = Parse(filter.GetGeometryWKT());
    ASSERT_TRUE(geometry);
    ring = geometry->toPolygon()->getExteriorRing();
    ASSERT_EQ(ring->getNumPoints(), 5);
    const double left = rectangle.GetLeft(), right = rectangle.GetRight();
    const double bottom = rectangle.GetBottom(), top = rectangle.GetTop();
    // A degree on a sphere of radius 6378137 m is about 111,320 m, so 200,000 m come to about 1.8
    // degrees and 100,000 m to about 0.9. At latitude 3 the shrinking of the parallels is far
    // below the tolerance.
    EXPECT_NEAR(right - left, 1.8, 0.1);
    EXPECT_NEAR(top - bottom, 0.9, 0.1);
    const double expected[5][2] = {
        {left, bottom}, {right, bottom}, {right, top}, {left, top}, {left, bottom}};
    // The WKT text carries 15 significant digits.
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(ring->getX(i), expected[i][0], 1e-12) << i;
        EXPECT_NEAR(ring->getY(i), expected[i][1], 1e-12) << i;
    }

    ShapedObject point(kPointKind);
    filter.PutGeometryObj(&point);
    EXPECT_EQ(filter.GetGeometryWKT(), L"POINT (5 6)");

    // A kind without a shape leaves no geometry: cursors then filter nothing.
    ShapedObject box(kNoShapeKind);
    filter.PutGeometryObj(&box);
    EXPECT_TRUE(filter.GetGeometryWKT().empty());
    filter.PutGeometryObj(nullptr);
    // Putting null changes nothing: the filter still points to the object put before it.
    EXPECT_EQ(filter.GetGeometryObj(), &box);

    CCoordSystem::SetCurrentCode(previous);
}

TEST(SpatialFilter, SpatialReferenceOfTheGeometry) {
    RegisterTestShapes();
    const uint32_t previous = CCoordSystem::SetCurrentCode(CCoordSystem::kGeographicCode);
    CSpatialFitler filter;
    ShapedObject point(kPointKind);
    filter.PutGeometryObj(&point);
    // Never put: the coordinate system current at the put.
    EXPECT_EQ(filter.GetGeomSRS(), L"WGS84");

    EXPECT_TRUE(filter.PutGeomSRS(L"EPSG:3857"));
    // A refused definition must leave the one accepted before it in place, as the next line
    // checks.
    EXPECT_FALSE(filter.PutGeomSRS(L"garbage"));
    EXPECT_EQ(filter.GetGeomSRS(), L"EPSG:3857");

    // Transformed into web Mercator; the stored outline stays as put, so a
    // second call gives the same text.
    const std::wstring first = filter.GetGeometryObjWKT();
    const std::wstring second = filter.GetGeometryObjWKT();
    EXPECT_EQ(first, second);
    auto mercator = Parse(first);
    ASSERT_TRUE(mercator);
    // Web Mercator's x is the radius times the longitude in radians: 5 degrees give about
    // 556,597.45 m.
    EXPECT_NEAR(mercator->toPoint()->getX(), 5.0 * 6378137.0 * M_PI / 180.0, 1e-3);
    EXPECT_EQ(filter.GetGeometryWKT(), L"POINT (5 6)");

    // The caller owns the returned geometry, so it goes straight into a unique_ptr.
    std::unique_ptr<OGRGeometry> geometry(filter.GetGeometryObjOGR());
    ASSERT_TRUE(geometry);
    ASSERT_NE(geometry->getSpatialReference(), nullptr);
    // One value was rounded to the digits of the text and the other was not, so they agree closely
    // but need not be identical.
    EXPECT_NEAR(geometry->toPoint()->getY(), mercator->toPoint()->getY(), 1e-6);
    CCoordSystem::SetCurrentCode(previous);
}

TEST(SpatialFilter, PrimitivesAndLabelsOutlineThemselvesInSourceCoordinates) {
    RegisterPrimitiveFilterShapes();
    RegisterLabelFilterShapes();
    const uint32_t previous = CCoordSystem::SetCurrentCode(CCoordSystem::kGeographicCode);
    // Three vertices without a closing one: the filter's outline has to add the fourth point
    // itself.
    std::vector<kmt::Vector3D> ring = {{10, 20, 0}, {11, 20, 0}, {11, 21, 0}};
    CCoordSystem::SourceToWorld(ring);
    C2DPolygon polygon;
    polygon.AppendWorldVertices(ring);
    CSpatialFitler filter;
    filter.PutGeometryObj(&polygon);
    auto geometry = Parse(filter.GetGeometryWKT());
    ASSERT_TRUE(geometry);
    const OGRLinearRing *outline = geometry->toPolygon()->getExteriorRing();
    ASSERT_EQ(outline->getNumPoints(), 4) << "closed";
    // The vertices went from degrees to world coordinates and back, so they are compared within a
    // tolerance.
    EXPECT_NEAR(outline->getX(1), 11.0, 1e-9);
    EXPECT_NEAR(outline->getY(2), 21.0, 1e-9);

    // A label is filtered at its location (its drawn anchor may differ).
    Label label;
    label.SetPosition(7.0, 8.0, 0.0, 0.0, 0.0, 0.0, 0);
    filter.PutGeometryObj(&label);
    // Kept in world coordinates, read back in degrees: equal within rounding.
    auto point = Parse(filter.GetGeometryWKT());
    ASSERT_TRUE(point);
    EXPECT_NEAR(point->toPoint()->getX(), 7.0, 1e-9);
    EXPECT_NEAR(point->toPoint()->getY(), 8.0, 1e-9);
    CCoordSystem::SetCurrentCode(previous);
}

TEST(SpatialFilter, ACircleLendsItsOutlineOnTheGlobeInDegrees) {
    RegisterPrimitiveFilterShapes();
    const uint32_t previous = CCoordSystem::SetCurrentCode(CCoordSystem::kGeographicCode);
    std::vector<kmt::Vector3D> centre = {{10.0, 20.0, 0.0}};
    CCoordSystem::SourceToWorld(centre);
    CRegularPolygon circle(centre[0], 1000.0, 16, 0x0000FF, 1.0, 0x00FF00, HeightAbsolute,
                           L"circle");
    CSpatialFitler filter;
    filter.PutGeometryObj(&circle);
    // Sixteen sides alone do not make a circle; the shape is lent only once SetIsCircle has been
    // called.
    EXPECT_TRUE(filter.GetGeometryWKT().empty()) << "a plain regular polygon lends nothing";

    circle.SetIsCircle();
    filter.PutGeometryObj(&circle);
    EXPECT_TRUE(filter.GetGeometryWKT().empty()) << "no outline before its first rebuild";
    {
        // The circle is locked for the rebuild, and the scope ends the lock before the filter asks
        // for the outline.
        ScopedLock lock(circle);
        circle.UpdateRenderData();
    }
    // The circle is put again after each change because the filter takes the outline at the put
    // and does not follow the object afterwards.
    filter.PutGeometryObj(&circle);
    auto geometry = Parse(filter.GetGeometryWKT());
    ASSERT_TRUE(geometry);
    const OGRLinearRing *outline = geometry->toPolygon()->getExteriorRing();
    ASSERT_EQ(outline->getNumPoints(), 17) << "closed";
    // The closing point repeats the first one, so equality is exact here.
    EXPECT_EQ(outline->getX(0), outline->getX(16));
    EXPECT_EQ(outline->getY(0), outline->getY(16));
    // 1000 m is about 0.009 degrees of latitude: every point lies that far
    // from the centre, measured on the ground.
    const double metresPerDegree = 6378137.0 * M_PI / 180.0;
    for (int i = 0; i < 16; ++i) {
        // A degree of longitude shortens with the cosine of the latitude, about 0.94 at 20
        // degrees, so the eastward part is scaled and the northward one is not. The tolerance of
        // 10 m is one percent of the radius.
        const double east = (outline->getX(i) - 10.0) * metresPerDegree * std::cos(20.0 * M_PI / 180);
        const double north = (outline->getY(i) - 20.0) * metresPerDegree;
        EXPECT_NEAR(std::hypot(east, north), 1000.0, 10.0) << i;
    }
    EXPECT_GT(outline->getX(0), 10.0) << "the first point lies east of the centre";
    CCoordSystem::SetCurrentCode(previous);
}

} // namespace
