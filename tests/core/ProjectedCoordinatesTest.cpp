/*
 * Checks conversions between WGS 84 longitude and latitude and registered coordinate systems, and
 * the transforms fitted to named control points. A system is registered from its WKT text under a
 * numeric code, and the conversion functions look that code up and overwrite their arguments in
 * place. Each form is held against another: forward against inverse, degrees against radians,
 * arrays against single points, and many threads against one. Refused calls are checked as well,
 * including that unknown codes and names leave the caller's values alone.
 */
#include "core/ProjectedCoordinates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/ThreadConsistency.h"

namespace {

// The central meridian of 117 with a false easting of 500000 supplies the known results below: a
// point on that meridian has easting 500000, and on the equator northing 0.
const char *const kUtm50N =
    "PROJCS[\"WGS 84 / UTM zone 50N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS "
    "84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],"
    "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]],PROJECTION[\"Transverse_"
    "Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",117],"
    "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_"
    "northing\",0],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Easting\",EAST],AXIS["
    "\"Northing\",NORTH],AUTHORITY[\"EPSG\",\"32650\"]]";

// Latitude-first axes on purpose: the registry must still take longitude first.
const char *const kWgs84Geographic =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY["
    "\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY["
    "\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AXIS["
    "\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\",\"4326\"]]";

// Geographic like the previous text but on another ellipsoid, so it serves both as a replacement
// that is plainly not UTM and as a system that is not WGS 84.
const char *const kBeijing1954 =
    "GEOGCS[\"Beijing 1954\",DATUM[\"Beijing_1954\",SPHEROID[\"Krassowsky "
    "1940\",6378245,298.3,AUTHORITY[\"EPSG\",\"7024\"]],AUTHORITY[\"EPSG\",\"6214\"]],PRIMEM["
    "\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4214\"]]";

// These codes are only registry keys and need not match the EPSG numbers in the texts. The tests
// below rely on 1, 7, 40 and 0xFFFFFFFF staying unregistered by the fixture.
const uint32_t kUtmCode = 2;
const uint32_t kGeographicCode = 3;
const double kDeg = std::acos(-1.0) / 180.0;

// The registry is shared state reached through free functions, so it is emptied before and after
// each test. A failed assertion in SetUp keeps the test body from running.
class ProjectedCoordinatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReleasePCS();
        ASSERT_TRUE(CreatePCS(kUtmCode, kUtm50N));
        ASSERT_TRUE(CreatePCS(kGeographicCode, kWgs84Geographic));
    }
    void TearDown() override { ReleasePCS(); }
};

TEST_F(ProjectedCoordinatesTest, UtmZone50RoundTripsInDegreesAndRadians) {
    struct Case {
        double lon, lat;    // degrees
        double east, north; // metres, NaN where only the round trip is checked
    };
    const double kAny = std::numeric_limits<double>::quiet_NaN();
    // At 40 degrees north the point is still on the central meridian, so its easting is known
    // although its northing is not. The last point lies south of the equator and 3 degrees off the
    // meridian.
    const Case cases[] = {
        {117.0, 0.0, 500000.0, 0.0},
        {117.0, 40.0, 500000.0, kAny},
        {115.5, 39.9, kAny, kAny},
        {120.0, -30.0, kAny, kAny},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lon << ", " << c.lat);
        double x = c.lon, y = c.lat;
        ASSERT_TRUE(WGS2PCS_Degree(kUtmCode, x, y));
        if (!std::isnan(c.east)) {
            EXPECT_NEAR(x, c.east, 1e-6);
        }
        if (!std::isnan(c.north)) {
            EXPECT_NEAR(y, c.north, 1e-6);
        }
        // The inverse call below overwrites x and y, so the projected values are saved here for
        // comparison with the radian form.
        const double east = x, north = y;
        ASSERT_TRUE(PCS2WGS_Degree(kUtmCode, x, y));
        EXPECT_NEAR(x, c.lon, 1e-9);
        EXPECT_NEAR(y, c.lat, 1e-9);

        // The same point in radians must give the same metres. On the way back 1e-11 radians is
        // under a tenth of a millimetre on the ground, close to the 1e-9 degrees allowed above.
        double rx = c.lon * kDeg, ry = c.lat * kDeg;
        ASSERT_TRUE(WGS2PCS(kUtmCode, rx, ry));
        EXPECT_NEAR(rx, east, 1e-6);
        EXPECT_NEAR(ry, north, 1e-6);
        ASSERT_TRUE(PCS2WGS(kUtmCode, rx, ry));
        EXPECT_NEAR(rx, c.lon * kDeg, 1e-11);
        EXPECT_NEAR(ry, c.lat * kDeg, 1e-11);
    }
}

TEST_F(ProjectedCoordinatesTest, UnknownOrReleasedCodeIsRefusedWithValuesUnchanged) {
    using SingleForm = std::function<bool(const uint32_t &, double &, double &)>;
    // These four functions share one signature and can run in a loop; the array forms take a count
    // and are called separately below.
    const SingleForm forms[] = {PCS2WGS, PCS2WGS_Degree, WGS2PCS, WGS2PCS_Degree};
    for (uint32_t code : {1u, 7u, 0xFFFFFFFFu}) {
        for (const SingleForm &form : forms) {
            double x = 12.5, y = -3.25;
            EXPECT_FALSE(form(code, x, y));
            EXPECT_EQ(x, 12.5);
            EXPECT_EQ(y, -3.25);
        }
        double xs[2] = {1, 2}, ys[2] = {3, 4};
        const int32_t count = 2;
        EXPECT_FALSE(PCS2WGSEx(code, xs, ys, count));
        EXPECT_FALSE(PCS2WGS_DegreeEx(code, xs, ys, count));
        EXPECT_FALSE(WGS2PCSEx(code, xs, ys, count));
        EXPECT_EQ(xs[0], 1);
        EXPECT_EQ(ys[1], 4);
        EXPECT_EQ(GetPCS(code), nullptr);
    }

    // A code that worked until now must be refused after the release, just like one that was never
    // registered.
    ReleasePCS();
    double x = 117, y = 0;
    EXPECT_FALSE(WGS2PCS_Degree(kUtmCode, x, y));
    EXPECT_EQ(x, 117);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(GetPCS(kUtmCode), nullptr);
}

TEST_F(ProjectedCoordinatesTest, ResultsOutsideTheGeographicRangeAreRefused) {
    struct Case {
        double x, y;
        bool accepted;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limits of 180 and 90 are themselves accepted, and a millionth of a degree beyond them is
    // refused. {180, 0} also proves that x is the longitude, because 180 as a latitude would be
    // out of range.
    const Case cases[] = {
        {10, 90, true},         {10, -90, true},         {180, 0, true},
        {-180, 45, true},       {10, 90.000001, false},  {10, -90.000001, false},
        {180.000001, 0, false}, {-180.000001, 0, false}, {nan, 0, false},
        {0, nan, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        double x = c.x, y = c.y;
        EXPECT_EQ(PCS2WGS_Degree(kGeographicCode, x, y), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        }
        double rx = c.x, ry = c.y;
        EXPECT_EQ(PCS2WGS(kGeographicCode, rx, ry), c.accepted);
        if (c.accepted) {
            EXPECT_NEAR(rx, c.x * kDeg, 1e-15);
            EXPECT_NEAR(ry, c.y * kDeg, 1e-15);
        } else if (!std::isnan(c.x) && !std::isnan(c.y)) {
            // A refused radian call must hand the input back in its original units, not half
            // converted. NaN is left out because it never equals itself.
            EXPECT_EQ(rx, c.x);
            EXPECT_EQ(ry, c.y);
        }
    }
}

TEST_F(ProjectedCoordinatesTest, ArrayFormsAgreeWithTheSingleForms) {
    std::vector<double> lon = {117.0, 116.2, 118.9, 117.5};
    std::vector<double> lat = {0.0, 39.9, 25.0, -10.0};
    const int32_t count = static_cast<int32_t>(lon.size());

    // The forward array form takes radians, so the degree inputs are converted first, while lon
    // and lat stay untouched for the comparisons.
    std::vector<double> rx(lon), ry(lat);
    for (int i = 0; i < count; ++i) {
        rx[i] *= kDeg;
        ry[i] *= kDeg;
    }
    ASSERT_TRUE(WGS2PCSEx(kUtmCode, rx.data(), ry.data(), count));
    for (int i = 0; i < count; ++i) {
        double x = lon[i], y = lat[i];
        ASSERT_TRUE(WGS2PCS_Degree(kUtmCode, x, y));
        EXPECT_NEAR(rx[i], x, 1e-6);
        EXPECT_NEAR(ry[i], y, 1e-6);
    }

    // Both inverse forms work in place, so each needs its own copy of the projected values.
    std::vector<double> dx(rx), dy(ry);
    ASSERT_TRUE(PCS2WGS_DegreeEx(kUtmCode, dx.data(), dy.data(), count));
    ASSERT_TRUE(PCS2WGSEx(kUtmCode, rx.data(), ry.data(), count));
    for (int i = 0; i < count; ++i) {
        EXPECT_NEAR(dx[i], lon[i], 1e-9);
        EXPECT_NEAR(dy[i], lat[i], 1e-9);
        EXPECT_NEAR(rx[i], lon[i] * kDeg, 1e-11);
        EXPECT_NEAR(ry[i], lat[i] * kDeg, 1e-11);
    }
}

TEST_F(ProjectedCoordinatesTest, RegistrationReplacesRefusesBadTextAndReportsWgs84) {
    EXPECT_STREQ(GetPCS(kUtmCode), kUtm50N);
    // Registering under a code in use replaces the old definition, and conversions must follow the
    // new one at once.
    ASSERT_TRUE(CreatePCS(kUtmCode, kBeijing1954));
    EXPECT_STREQ(GetPCS(kUtmCode), kBeijing1954);
    double x = 117, y = 0;
    ASSERT_TRUE(WGS2PCS_Degree(kUtmCode, x, y));
    // A geographic system keeps 117 near 117, apart from a small datum shift, where UTM would give
    // 500000.
    EXPECT_LT(std::abs(x - 117), 0.01) << "now a geographic system, not UTM";

    const uint32_t fresh = 40;
    EXPECT_FALSE(CreatePCS(fresh, "not a wkt"));
    EXPECT_FALSE(CreatePCS(fresh, nullptr));
    // A failed registration must not leave an entry behind.
    EXPECT_EQ(GetPCS(fresh), nullptr);

    struct Case {
        const char *wkt;
        bool initial;
        bool expected;
    };
    // The flag is raised for the geographic WGS 84 text but never lowered: Beijing 1954 leaves it
    // as it was, whether false or true. A projected system does not raise it even on the WGS 84
    // datum, so callers must initialise it.
    const Case cases[] = {
        {kWgs84Geographic, false, true},
        {kBeijing1954, false, false},
        {kBeijing1954, true, true},
        {kUtm50N, false, false},
    };
    for (const Case &c : cases) {
        bool flag = c.initial;
        ASSERT_TRUE(CreatePCS(fresh, c.wkt, &flag));
        EXPECT_EQ(flag, c.expected) << c.wkt;
    }
}

TEST_F(ProjectedCoordinatesTest, ConcurrentConversionsGiveTheSingleThreadedResults) {
    const int kPoints = 200;
    // A failed assertion returns from the lambda early and leaves the vector short. Results go
    // only to the vector passed in, so what concurrent runs share and change is limited to the
    // conversion code itself.
    auto convert = [&](std::vector<double> *out) {
        for (int i = 0; i < kPoints; ++i) {
            // The points run from longitude 114 to 119.97 and latitude -40 to 39.6, on both sides
            // of the central meridian and the equator.
            double x = 114.0 + 0.03 * i, y = -40.0 + 0.4 * i;
            ASSERT_TRUE(WGS2PCS_Degree(kUtmCode, x, y));
            ASSERT_TRUE(PCS2WGS_Degree(kUtmCode, x, y));
            out->push_back(x);
            out->push_back(y);
        }
    };
    // The round trip itself must give the input back, so a conversion that
    // went wrong the same way on every thread is still caught.
    std::vector<double> alone;
    convert(&alone);
    // Two values per point make 400. Stopping here on a short vector keeps the loop below from
    // reading past its end.
    ASSERT_EQ(alone.size(), 2u * kPoints);
    for (int i = 0; i < kPoints; ++i) {
        EXPECT_NEAR(alone[2 * i], 114.0 + 0.03 * i, 1e-7) << i;
        EXPECT_NEAR(alone[2 * i + 1], -40.0 + 0.4 * i, 1e-7) << i;
    }
    test::ExpectSameResultOnThreads<std::vector<double>>(convert, 6);
}

TEST(ControlPointTransformTest, ThreePointFitMapsBothWays) {
    // The three points define x = 10 * pixel and y = 10 * line. The case (-3, 4) lies well outside
    // them and must still map by the same formula, to (-30, 40).
    const double pixel[] = {0, 1, 0};
    const double line[] = {0, 0, 1};
    const double x[] = {0, 10, 0};
    const double y[] = {0, 0, 10};
    ASSERT_TRUE(CreateGCPTransformation(L"scan", pixel, line, x, y, 3));

    struct Case {
        double u, v, x, y;
    };
    const Case cases[] = {{1, 1, 10, 10}, {0, 0, 0, 0}, {0.5, 2, 5, 20}, {-3, 4, -30, 40}};
    for (const Case &c : cases) {
        double u = c.u, v = c.v;
        ASSERT_TRUE(GCP2WGS(L"scan", u, v));
        EXPECT_NEAR(u, c.x, 1e-9);
        EXPECT_NEAR(v, c.y, 1e-9);
        ASSERT_TRUE(WGS2GCP(L"scan", u, v));
        EXPECT_NEAR(u, c.u, 1e-9);
        EXPECT_NEAR(v, c.v, 1e-9);
    }
}

TEST(ControlPointTransformTest, CollinearPixelsFallBackToTheFirstTwoPoints) {
    // All three pixels lie on one diagonal and cannot fix a full affine fit. The first two give
    // scales of (120 - 100) / 2 = 10 and (180 - 200) / 2 = -10 with no rotation, so pixel (1, 0)
    // maps to (110, 200).
    const double pixel[] = {0, 2, 4};
    const double line[] = {0, 2, 4};
    const double x[] = {100, 120, 140};
    const double y[] = {200, 180, 160};
    ASSERT_TRUE(CreateGCPTransformation(L"collinear", pixel, line, x, y, 3));
    // Off the control points' line only the north-up two-point fit is defined.
    double u = 1, v = 0;
    ASSERT_TRUE(GCP2WGS(L"collinear", u, v));
    EXPECT_NEAR(u, 110, 1e-9);
    EXPECT_NEAR(v, 200, 1e-9);
    ASSERT_TRUE(WGS2GCP(L"collinear", u, v));
    EXPECT_NEAR(u, 1, 1e-9);
    EXPECT_NEAR(v, 0, 1e-9);
}

TEST(ControlPointTransformTest, UnknownNamesAndUnfittablePointsAreRefused) {
    double u = 3, v = 4;
    // An unknown name must fail in both directions and leave u and v as they were.
    EXPECT_FALSE(GCP2WGS(L"never registered", u, v));
    EXPECT_FALSE(WGS2GCP(L"Never Registered", u, v));
    EXPECT_EQ(u, 3);
    EXPECT_EQ(v, 4);

    // The same pixel twice cannot be fitted, nor can no points at all.
    const double pixel[] = {5, 5};
    const double line[] = {5, 5};
    const double x[] = {1, 2};
    const double y[] = {1, 2};
    // Two equal pixels with different targets have no span to divide by, so no scale exists.
    EXPECT_FALSE(CreateGCPTransformation(L"degenerate", pixel, line, x, y, 2));
    EXPECT_FALSE(CreateGCPTransformation(L"empty", pixel, line, x, y, 0));
    EXPECT_FALSE(CreateGCPTransformation(L"null", nullptr, line, x, y, 2));
    // The refused fit must not have been stored under its name.
    EXPECT_FALSE(GCP2WGS(L"degenerate", u, v));
}

} // namespace
