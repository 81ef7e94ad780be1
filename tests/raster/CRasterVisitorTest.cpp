/*
 * Exercises the raster visitor against real files: a recipe is written as a small raster into the
 * fixture's folder, opened, and the resulting grids, bands, messages and logs are compared with
 * values worked out by hand. Failures reach the tests as thrown long codes, with the error type,
 * message text and log left on the visitor. Where a test goes on to reprojection, the order is
 * Open, then SetSpatialReference, then ComputeSrcExtent. The datum and overview-plan checks call
 * static functions and need no file. GDAL's driver registration is shared by the whole process, so
 * the logging test at the end has to put the drivers back.
 */
#include "raster/CRasterVisitor.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "core/MainCoordinateSystem.h"
#include "platform/azmerot/Azmerot.h"
#include "platform/text/Utf16.h"
#include "raster/RasterReprojector.h"
#include "raster/RasterTestData.h"
#include "support/TempFolder.h"

namespace {

using rastertest::MakeRaster;
using rastertest::RasterRecipe;

class CRasterVisitorTest : public ::testing::Test {
protected:
    void SetUp() override { rastertest::EnsureGdal(); }

    // A failed write is only a non-fatal failure here, so the path is still returned and the test
    // goes on to fail at Open as well. The path is widened because Open takes a wide string.
    std::wstring Make(const std::string &name, const RasterRecipe &recipe) {
        const auto path = m_folder / name;
        EXPECT_TRUE(MakeRaster(path, recipe)) << name;
        return platform::Utf8ToWide(path.string().c_str());
    }

    // Reads the log file from disk while the visitor still exists, so what a test expects must
    // already have been written out by then.
    std::wstring RasterLog(CRasterVisitor &visitor) {
        return test::DecodeUtf16AfterBom(test::ReadFileBytes(visitor.GetLog().GetFileName()));
    }

    // googletest builds a new fixture object for every test, so each test creates its own folder
    // object and the files of one test are not looked up by another.
    test::ScopedHostModuleFolder m_folder;
};

// Turns the thrown code into a return value so that tests can compare it; 0 means nothing was
// thrown. Only a long is caught: any other exception type passes through and fails the test.
long OpenCode(CRasterVisitor &visitor, const std::wstring &path) {
    try {
        visitor.Open(path);
        return 0;
    } catch (long code) {
        return code;
    }
}

TEST_F(CRasterVisitorTest, OpenRefusesWhatItCannotReadWithItsCodeAndMessage) {
    RasterRecipe rotated;
    // GDAL's order is x origin, pixel width, row rotation, y origin, column rotation, pixel
    // height. The 0.01 in third place is a rotation term, and it alone makes this raster rotated.
    rotated.geoTransform = std::vector<double>{10, 0.1, 0.01, 50, 0, -0.1};
    RasterRecipe complex;
    complex.type = GDT_CInt16;
    complex.bands = 1;
    struct Case {
        const char *name;
        std::optional<RasterRecipe> recipe; // none: the file is missing
        long code;
        ERasterErrorType type;
        std::wstring message; // after the path
        std::wstring prefix;
    } cases[] = {
        {"missing.tif", std::nullopt, kRasterOpenFailed, RasterErrorOpen, L"\"",
         L"Unable to open \""},
        {"rotated.tif", rotated, kRasterRotation, RasterErrorRotation,
         L"\" contains rotation or skew. Such raster is not supported.",
         L"GeoReference of the raster \""},
        {"complex.tif", complex, kRasterDataTypeNotSupported, RasterErrorDataType,
         L"\" data type is not supported ", L"The raster \""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path =
            c.recipe ? Make(c.name, *c.recipe) : m_folder.WidePath() + L"/missing.tif";
        CRasterVisitor visitor;
        EXPECT_EQ(OpenCode(visitor, path), c.code);
        EXPECT_EQ(visitor.GetLastErrorType(), c.type);
        // The path sits between the two parts, as in: Unable to open "<path>". The quotes belong
        // to prefix and message, so a change to either side of the wording shows up here.
        const std::wstring expected = c.prefix + path + c.message;
        EXPECT_EQ(visitor.GetLastErrorMsg(), expected);
        const std::wstring log = RasterLog(visitor);
        EXPECT_NE(log.find(L"[ERROR] "), std::wstring::npos);
        // Searching with the line ending attached proves that the log line stops where the message
        // does.
        EXPECT_NE(log.find(expected + L"\r\n"), std::wstring::npos) << "raster log";
    }
}

TEST_F(CRasterVisitorTest, PathWithChineseCharactersOpens) {
    // The name is given as UTF-8 bytes, so the test does not depend on the encoding of the source
    // file. GetPath must give back the same wide string that went in.
    const std::wstring path =
        Make("\xE5\x9C\xB0\xE5\x9B\xBE \xE5\xBD\xB1\xE5\x83\x8F.tif", RasterRecipe{});
    CRasterVisitor visitor;
    ASSERT_EQ(OpenCode(visitor, path), 0);
    EXPECT_EQ(visitor.m_src.width, 16);
    EXPECT_EQ(visitor.GetPath(), path);
}

TEST_F(CRasterVisitorTest, GridsBandsAndGeoTransformFallback) {
    RasterRecipe plain;
    // With neither a geotransform nor a reference, the grid falls back to pixel units with the
    // origin at 0,0. Rows run downwards, so 30 by 20 pixels reach east 30 and south -20.
    plain.geoTransform.reset();
    plain.wkt.clear();
    plain.width = 30;
    plain.height = 20;
    RasterRecipe many;
    many.bands = 20;
    RasterRecipe snapped;
    snapped.width = 360;
    snapped.height = 180;
    // Unrounded, the east edge would be -180.0000004 + 360 * 1.000000001 = 179.99999996. The exact
    // comparisons below therefore pass only if the noise is removed from the edges, not merely
    // tolerated.
    snapped.geoTransform =
        std::vector<double>{-180.0000004, 1.000000001, 0, 90.0000005, 0, -1.0000000005};

    CRasterVisitor noTransform;
    ASSERT_EQ(OpenCode(noTransform, Make("plain.tif", plain)), 0);
    EXPECT_EQ(noTransform.m_src.xPixel, 1.0);
    EXPECT_EQ(noTransform.m_src.yPixel, -1.0);
    EXPECT_EQ(noTransform.m_src.west, 0.0);
    EXPECT_EQ(noTransform.m_src.east, 30.0);
    EXPECT_EQ(noTransform.m_src.north, 0.0);
    EXPECT_EQ(noTransform.m_src.south, -20.0);
    // Open alone already fills the destination grid; no reference has been set at this point.
    EXPECT_EQ(noTransform.m_dst.east, 30.0);

    CRasterVisitor twenty;
    ASSERT_EQ(OpenCode(twenty, Make("many.tif", many)), 0);
    // The file has 20 bands, but the visitor keeps no more than 16.
    EXPECT_EQ(twenty.m_bandCount, 16);

    CRasterVisitor globe;
    ASSERT_EQ(OpenCode(globe, Make("globe.tif", snapped)), 0);
    EXPECT_EQ(globe.m_src.west, -180.0);
    EXPECT_EQ(globe.m_src.north, 90.0);
    EXPECT_EQ(globe.m_src.east, 180.0);
    EXPECT_EQ(globe.m_src.south, -90.0);
}

TEST_F(CRasterVisitorTest, NoTransformRasterReadsItsPrjSideFile) {
    RasterRecipe recipe;
    recipe.wkt.clear();
    const std::wstring path = Make("side.tif", recipe);
    // The side file shares the raster's stem and must exist before Open. Its second line is there
    // to show that only the first becomes the reference.
    test::WriteFileBytes(m_folder / "side.prj", rastertest::Utm33Wkt() + "\r\nsecond line");
    CRasterVisitor visitor;
    ASSERT_EQ(OpenCode(visitor, path), 0);
    EXPECT_EQ(visitor.m_wkt, rastertest::Utm33Wkt());
}

TEST_F(CRasterVisitorTest, GeographicExtentToleratesOnlyAMicrodegreeBeyondTheGlobe) {
    // East edges: 179.0 + width * pixel.
    struct Case {
        double east;
        bool applies;
    } cases[] = {{180.0000005, true}, {180.000002, false}, {180.0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.east);
        CRasterVisitor visitor;
        RasterRecipe recipe;
        recipe.width = 10;
        // The pixel width is derived so that ten columns end exactly at the wanted edge:
        // (180.0000005 - 179) / 10 = 0.10000005. That edge is 0.0000005 degrees over and accepted;
        // 180.000002 is 0.000002 over and refused.
        recipe.geoTransform = std::vector<double>{179.0, (c.east - 179.0) / 10, 0, 10, 0, -1};
        ASSERT_EQ(OpenCode(visitor, Make("edge.tif", recipe)), 0);
        EXPECT_EQ(visitor.ApplyTransformToGeoExtent(), c.applies);
    }
}

TEST_F(CRasterVisitorTest, WgsDatumNamesBothCount) {
    const std::string wkt = kMainCoordinateSystemWKT;
    // Without authority codes, so GDAL keeps the names as written.
    auto geographic = [](const std::string &datum, const std::string &spheroid) {
        return "GEOGCS[\"x\",DATUM[\"" + datum + "\",SPHEROID[\"" + spheroid +
               "\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
               "0.0174532925199433]]";
    };
    const std::string esri = geographic("D_WGS_1984", "WGS_1984");
    // The spheroid is the WGS 84 one and only the datum name differs, so a match on the spheroid
    // alone would wrongly accept this text.
    const std::string other = geographic("Other_1984", "WGS 84");
    EXPECT_TRUE(CRasterVisitor::IsWGS84(geographic("WGS_1984", "WGS 84")));
    EXPECT_TRUE(CRasterVisitor::IsWGS84(wkt));
    EXPECT_TRUE(CRasterVisitor::IsWGS84(esri));
    EXPECT_FALSE(CRasterVisitor::IsWGS84(other));
    EXPECT_FALSE(CRasterVisitor::IsWGS84(rastertest::Utm33Wkt()));
    EXPECT_TRUE(CRasterVisitor::IsSameCoordAsMain(rastertest::Wgs84Wkt()));
    EXPECT_FALSE(CRasterVisitor::IsSameCoordAsMain(rastertest::Utm33Wkt()));
}

// The pixel size halves with each level, so level n has p / 2^n. A size of 0.75 p lies between
// levels 0 and 1 and gets the finer one, 1. The same position between 18 and 19 gives 18, not 19,
// and a pixel coarser than level 0 also gives 18 rather than 0.
TEST_F(CRasterVisitorTest, LevelRangeFromThePixelSize) {
    const double p = kLevelZeroPixelDegrees;
    const double level18 = p / (1 << 18);
    struct Case {
        double pixel;
        int32_t maxLevel;
    } cases[] = {
        {p / 32, 5},
        {(level18 + level18 / 2) / 2, 18}, // strictly between levels 18 and 19
        {0.2, 18},                         // coarser than level 0
        {p / 2 * 1.5, 1},
    };
    const std::wstring path = Make("levels.tif", RasterRecipe{});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pixel);
        CRasterVisitor visitor;
        ASSERT_EQ(OpenCode(visitor, path), 0);
        // The destination grid is overwritten directly, so one file serves every pixel size. The
        // height stays negative, as in a north-up grid.
        visitor.m_dst.xPixel = c.pixel;
        visitor.m_dst.yPixel = -c.pixel;
        EXPECT_EQ(visitor.ComputeRasterMaxLevel(p), c.maxLevel);
    }
    CRasterVisitor visitor;
    ASSERT_EQ(OpenCode(visitor, path), 0);
    // The smallest level depends on the extent. One degree is wider than p, about 0.176, so level
    // 0 will do; 0.1 degree is narrower than p but wider than p / 2, which gives level 1.
    visitor.m_dst = {0.01, -0.01, 0, 1, 1, 0, 100, 100}; // 1 degree square
    EXPECT_EQ(visitor.ComputeRasterMinLevel(p), 0);
    visitor.m_dst = {0.01, -0.01, 0, 0.1, 0.1, 0, 10, 10}; // 0.1 degree: p/2 = 0.088
    EXPECT_EQ(visitor.ComputeRasterMinLevel(p), 1);
}

TEST_F(CRasterVisitorTest, ReprojectedRasterGetsAGeographicDestinationGrid) {
    RasterRecipe recipe;
    recipe.width = 100;
    recipe.height = 100;
    recipe.wkt = rastertest::Utm33Wkt();
    recipe.geoTransform = std::vector<double>{500000, 100, 0, 5000000, 0, -100};
    CRasterVisitor visitor;
    ASSERT_EQ(OpenCode(visitor, Make("utm.tif", recipe)), 0);
    // The false flag keeps the chooser from being shown if the reference is unknown.
    ASSERT_TRUE(visitor.SetSpatialReference(visitor.m_wkt, false));
    EXPECT_TRUE(visitor.m_reproject);
    // UTM 33N 500 km east, 5000 km north lies on 15 degrees east, about 45 north.
    EXPECT_NEAR(visitor.m_dst.west, 15.0, 0.01);
    EXPECT_NEAR(visitor.m_dst.north, 45.1, 0.1);
    // ComputeSrcExtent works in place: degrees go in, and the same struct comes back in the source
    // raster's metres. The tolerance of 200 is two source pixels.
    RasterExtent extent{visitor.m_dst.west, visitor.m_dst.north, visitor.m_dst.east,
                        visitor.m_dst.south};
    ASSERT_TRUE(visitor.ComputeSrcExtent(extent));
    EXPECT_NEAR(extent.west, 500000, 200);
    EXPECT_NEAR(extent.north, 5000000, 200);
}

// A transformation that fails the first `failing` points of every call.
class FailingReprojector : public RasterReprojector {
public:
    explicit FailingReprojector(int failing) : m_failing(failing) {}
    // Coordinates are left untouched and the call as a whole reports success, so the caller can
    // notice the failures only through the per-point flags. With 22 failing of 44, flags 0 to 21
    // are false and 22 to 43 true.
    bool Inverse(int count, double *, double *, double *, int *success) override {
        for (int i = 0; i < count; ++i)
            success[i] = i >= m_failing;
        return true;
    }

private:
    int m_failing;
};

// The border is sampled at 44 points. Exactly half failing, 22, is still accepted; one more, 23,
// makes the extent fail and writes the count to the log.
TEST_F(CRasterVisitorTest, BorderSamplingFailsWhenMoreThanHalfThePointsFail) {
    RasterRecipe recipe;
    recipe.wkt = rastertest::Utm33Wkt();
    recipe.geoTransform = std::vector<double>{500000, 100, 0, 5000000, 0, -100};
    const std::wstring path = Make("utm.tif", recipe);
    struct Case {
        int failing;
        bool succeeds;
    } cases[] = {{22, true}, {23, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing);
        CRasterVisitor visitor;
        ASSERT_EQ(OpenCode(visitor, path), 0);
        ASSERT_TRUE(visitor.SetSpatialReference(visitor.m_wkt, false));
        visitor.SetReprojector(std::make_unique<FailingReprojector>(c.failing));
        RasterExtent extent{15, 45, 15.1, 44.9};
        EXPECT_EQ(visitor.ComputeSrcExtent(extent), c.succeeds);
        const bool logged =
            RasterLog(visitor).find(L"Too many points (23 out of 44) failed to transform!") !=
            std::wstring::npos;
        EXPECT_EQ(logged, !c.succeeds);
    }
}

TEST_F(CRasterVisitorTest, UnknownReferenceAsksTheChooserOnce) {
    RasterRecipe recipe;
    recipe.wkt.clear();
    const std::wstring path = Make("nowkt.tif", recipe);
    struct Case {
        int answer;
        std::string chosen;
        bool accepted;
    } cases[] = {
        {0, "", false},                        // cancelled
        {1, "not a spatial reference", false}, // still unknown: no second round
        {1, rastertest::Wgs84Wkt(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // SetAnswer also restarts the count of chooser calls: ShownCount is expected to be 1 in
        // every round and 0 after the last SetAnswer below.
        Azmerot::SetAnswer(c.answer, c.chosen);
        CRasterVisitor visitor;
        ASSERT_EQ(OpenCode(visitor, path), 0);
        long code = 0;
        try {
            // The outcome is read from the thrown code, not from the return value. After an
            // unusable choice the visitor throws instead of asking again, which is why the count
            // stays at 1.
            visitor.SetSpatialReference(visitor.m_wkt, true);
        } catch (long thrown) {
            code = thrown;
        }
        EXPECT_EQ(code, c.accepted ? 0 : kRasterUnknownReference);
        EXPECT_EQ(Azmerot::ShownCount(), 1);
        if (c.accepted)
            EXPECT_EQ(visitor.m_wkt, c.chosen);
        else
            EXPECT_EQ(visitor.GetLastErrorType(), RasterErrorUnknownReference);
    }
    Azmerot::SetAnswer(0, "");
    CRasterVisitor visitor;
    ASSERT_EQ(OpenCode(visitor, path), 0);
    // With asking turned off, an unknown reference throws straight away and the chooser is never
    // shown.
    EXPECT_THROW(visitor.SetSpatialReference("", false), long);
    EXPECT_EQ(Azmerot::ShownCount(), 0);
    EXPECT_EQ(visitor.GetLastErrorMsg(), L"Unknown spatial reference: ");
}

// Each factor is double the one before; the GTiff lists start at 4 and the GeoRaster list at 2. At
// factor 32 the 10000 by 8000 raster is down to about 313 by 250 pixels.
TEST(OverviewPlan, FactorsAndResampling) {
    struct Case {
        int width, height;
        std::wstring driver;
        std::vector<int> factors;
    } cases[] = {
        {300, 300, L"GTiff", {4}},
        {10000, 8000, L"GTiff", {4, 8, 16, 32}},
        {600, 600, L"GeoRaster", {2, 4}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CRasterVisitor::OverviewFactors(c.width, c.height, c.driver), c.factors)
            << c.width << " x " << c.height;
    // MODE picks the most frequent value and AVERAGE blends them. MODE is expected only when the
    // first argument is 1 and the flag is set; either condition alone gives AVERAGE.
    EXPECT_EQ(CRasterVisitor::OverviewResampling(1, true), "MODE");
    EXPECT_EQ(CRasterVisitor::OverviewResampling(1, false), "AVERAGE");
    EXPECT_EQ(CRasterVisitor::OverviewResampling(3, true), "AVERAGE");
}

TEST_F(CRasterVisitorTest, BuildOverviewsWritesTheSideFileOnce) {
    RasterRecipe recipe;
    recipe.width = 300;
    recipe.height = 300;
    recipe.noData = {7.0, 7.0, 7.0}; // a GeoTIFF holds one value for all bands
    recipe.value = [](int b, int x, int y) { return (x + y + b * 30) % 256; };
    const std::wstring path = Make("ovr.tif", recipe);
    CRasterVisitor visitor;
    ASSERT_EQ(OpenCode(visitor, path), 0);
    EXPECT_FALSE(visitor.m_hasOverviews);
    ASSERT_TRUE(visitor.BuildOverviews());
    EXPECT_TRUE(visitor.m_hasOverviews);
    EXPECT_EQ(visitor.m_bands[0].overviewCount, 1);
    // A side of 300 gets the single factor 4, and 300 / 4 = 75.
    EXPECT_EQ(visitor.m_bands[0].overviews[0]->GetXSize(), 75);

    const std::filesystem::path side = m_folder / "ovr.rrdaux";
    const std::string bytes = test::ReadFileBytes(side);
    // The header takes 8 + 5 + 20 + 4 = 37 bytes, followed by 16 bytes per band, so three bands
    // make 85.
    ASSERT_EQ(bytes.size(), 37u + 16u * 3);
    // The length is passed explicitly because the text holds NUL bytes, at which a plain literal
    // would be cut off.
    EXPECT_EQ(bytes.substr(0, 8), std::string("RRDAUX\0\0", 8));
    EXPECT_EQ(bytes.substr(8, 5), std::string("\x01\x00\x00\x00\x01", 5));
    // The resampling name fills a fixed field of 20 bytes: 7 letters and 13 NULs.
    EXPECT_EQ(bytes.substr(13, 20), std::string("AVERAGE") + std::string(13, '\0'));
    int32_t count = 0;
    // Offset 33 is not aligned for an int32_t, so the bytes are copied out instead of being read
    // through a cast pointer.
    std::memcpy(&count, bytes.data() + 33, 4);
    EXPECT_EQ(count, 3);
    for (int band = 0; band < 3; ++band) {
        // Records follow each other without gaps: the third starts at 37 + 32 = 69 and ends with
        // the file at 85. Band numbers in the file count from 1, and the no-data value fills the
        // second half of the record.
        const char *record = bytes.data() + 37 + 16 * band;
        EXPECT_EQ(record[0], band + 1);
        EXPECT_EQ(record[1], 1); // built
        EXPECT_EQ(record[2], 1);
        EXPECT_EQ(std::string(record + 3, 5), std::string(5, '\0'));
        double noData = 0;
        std::memcpy(&noData, record + 8, 8);
        EXPECT_EQ(noData, 7.0);
    }

    const auto written = std::filesystem::last_write_time(side);
    CRasterVisitor again;
    ASSERT_EQ(OpenCode(again, path), 0);
    EXPECT_TRUE(again.m_hasOverviews);
    EXPECT_TRUE(again.BuildOverviews());
    // A rewrite with equal content would leave the bytes the same, so the time stamp is what shows
    // that the second visitor left the file alone.
    EXPECT_EQ(std::filesystem::last_write_time(side), written);
    EXPECT_EQ(test::ReadFileBytes(side), bytes);
}

TEST_F(CRasterVisitorTest, PaletteRasterOpensWithItsColourTable) {
    RasterRecipe recipe;
    recipe.bands = 1;
    recipe.palette = true;
    recipe.noData = {0.0};
    CRasterVisitor visitor;
    ASSERT_EQ(OpenCode(visitor, Make("palette.tif", recipe)), 0);
    EXPECT_NE(visitor.m_bands[0].colorTable, nullptr);
    // The no-data value is 0 here, so its presence has to come from the flag and cannot be judged
    // from the value.
    EXPECT_TRUE(visitor.m_bands[0].hasNoData);
}

// GDAL's debug output names every file and server it touches: written only
// when asked for, owner-only, and never through GDAL's own unbounded file.
TEST(GdalLogging, OffByDefaultAndOwnerOnlyWhenOn) {
    // The switch is set before registration in each round, so the test must start with no
    // registration still open.
    ASSERT_EQ(CRasterVisitor::RegistrationCount(), 0);
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        test::ScopedHostModuleFolder folder;
        CRasterVisitor::SetGDALLogging(on);
        CRasterVisitor::RegisterGDALRaster();
        // Must hold in both rounds: even with logging on, GDAL is not given a log file of its own.
        EXPECT_EQ(CPLGetConfigOption("CPL_LOG", nullptr), nullptr);
        EXPECT_EQ(CPLTestBool(CPLGetConfigOption("CPL_DEBUG", "NO")), on);
        CPLDebug("GdalLoggingTest", "opened /private/data.tif");
        const std::filesystem::path log =
            std::filesystem::path(platform::WideToUtf8(CRasterVisitor::GDALLogFileName()));
        // The log is checked only after GDAL has been shut down, and its name was fetched before
        // that.
        CRasterVisitor::DestroyGDALRaster();
        CRasterVisitor::SetGDALLogging(false);
        GDALAllRegister(); // the other tests' drivers
        ASSERT_EQ(std::filesystem::exists(log), on) << log;
        if (on) {
            // The mask leaves out special bits such as set-uid, and the comparison is exact: any
            // group or other permission, or an execute bit, fails it.
            EXPECT_EQ(std::filesystem::status(log).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            const std::wstring text = test::DecodeUtf16AfterBom(test::ReadFileBytes(log));
            EXPECT_NE(text.find(L"opened /private/data.tif"), std::wstring::npos);
        }
    }
}

} // namespace
