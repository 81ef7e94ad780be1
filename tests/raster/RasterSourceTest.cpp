/*
 * Exercises the raster sources for files, databases and web services on rasters that GDAL makes in
 * a test folder, some of them served over HTTP by a helper process. Failures come back as null,
 * false or a thrown long, and the tests pin down which of these a given call uses. Ownership is
 * part of the contract: sources end through Release, while an opened handle is either kept by its
 * source or deleted by the test. The fixture registers GDAL and opens the report log first, since
 * one test reads logged messages back. The longest path goes from service description to layer,
 * handle, saved record and finally pixels compared with the file.
 */
#include "raster/RasterSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/LogFile.h"
#include "platform/brisal/CGlobeTileService.h"
#include "platform/brisal/CGoogleTileService.h"
#include "platform/brisal/CWMSServiceDescription.h"
#include "platform/text/Utf16.h"
#include "raster/CGoogleImageRasterSource.h"
#include "raster/CImgRaster.h"
#include "raster/CRasterVisitor.h"
#include "raster/CTDTRasterSource.h"
#include "raster/CWMSRasterSource.h"
#include "raster/DBRasterSource.h"
#include "raster/FileRasterSource.h"
#include "raster/LRaster.h"
#include "raster/RasterTestData.h"
#include "support/ServeProcess.h"
#include "scene/CMemoryStream.h"
#include "support/TempFolder.h"

namespace {

using namespace Raster;

// Lets unique_ptr end a source through Release instead of delete, so a failed ASSERT that leaves
// the test early still releases it.
template <class Source> struct Releaser {
    void operator()(Source *source) const { source->Release(); }
};
template <class Source> using SourcePtr = std::unique_ptr<Source, Releaser<Source>>;

// Turns a thrown result code into a value that EXPECT_EQ can compare. A call that returns normally
// gives 0, and an exception of another type than long passes through and fails the test.
long CodeOf(const std::function<void()> &call) {
    try {
        call();
        return 0;
    } catch (long code) {
        return code;
    }
}

class RasterSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        rastertest::EnsureGdal();
        g_reportLog.OpenLogFile(kLogModuleWord, kReportLogName, 0, LogFormatTime, 0);
    }
    void TearDown() override { g_reportLog.Close(); }

    std::wstring Wide(const std::filesystem::path &path) {
        return platform::Utf8ToWide(path.string());
    }

    // A smooth RGB GeoTIFF in EPSG:4326 over lon 10..12, lat 49..50.
    std::filesystem::path SmoothRaster() {
        // The grid ends at 10 + 200 * 0.01 = 12 east and 50 - 100 * 0.01 = 49 south. Values stay
        // within 128 ± 90, that is 38 to 218, so a byte band never clips them, and their slow
        // change keeps resampling differences small.
        rastertest::RasterRecipe recipe;
        recipe.width = 200;
        recipe.height = 100;
        recipe.geoTransform = std::vector<double>{10, 0.01, 0, 50, 0, -0.01};
        recipe.value = [](int band, int x, int y) {
            return 128 + 90 * std::sin(x / 19.0 + band) * std::cos(y / 13.0 - band);
        };
        const auto path = m_folder / "served.tif";
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns a path.
        EXPECT_TRUE(rastertest::MakeRaster(path, recipe));
        return path;
    }

    test::ScopedHostModuleFolder m_folder;
};

// The owner of a handle may delete it before the source that opened and keeps
// it; the source must then not destroy it again (a double free under ASan).
TEST_F(RasterSourceTest, AHandleDeletedFirstIsNotDestroyedAgainByItsSource) {
    const auto path = SmoothRaster();
    // Covers both ways to get a handle: one the source creates itself and one the caller creates
    // and passes in.
    for (bool intoHandle : {false, true}) {
        FileRasterSource *source =
            FileRasterSource::CreateFileRasterSource(RasterSourceFile, Wide(path), L"");
        LRaster *raster = nullptr;
        if (intoHandle) {
            raster = new LRaster();
            ASSERT_TRUE(source->OpenRaster(raster));
        } else {
            raster = source->OpenRaster();
        }
        ASSERT_NE(raster, nullptr);
        // A second handle stays alive, so Release has one handle to destroy and one already
        // deleted to leave alone.
        LRaster *kept = source->OpenRaster();
        ASSERT_NE(kept, nullptr);
        delete raster;
        source->Release(); // destroys `kept` only
    }
}

TEST_F(RasterSourceTest, DatabaseSourceRefusesFileAndWebKinds) {
    EXPECT_EQ(DBRasterSource::CreateDBRasterSource(RasterSourceFile, L"anything"), nullptr);
    EXPECT_EQ(DBRasterSource::CreateDBRasterSource(RasterSourceWebMap, L"anything"), nullptr);
    // The kind is right here, but no such package exists, and that too gives null rather than an
    // exception.
    EXPECT_EQ(
        DBRasterSource::CreateDBRasterSource(RasterSourceDatabase, Wide(m_folder / "none.gpkg")),
        nullptr);
}

TEST_F(RasterSourceTest, GeoPackageTablesAreSingleRasters) {
    const auto path = m_folder / "two.gpkg";
    ASSERT_TRUE(rastertest::MakeGeoPackage(path, {"north", "south"}));
    SourcePtr<DBRasterSource> source(
        DBRasterSource::CreateDBRasterSource(RasterSourceDatabase, Wide(path)));
    ASSERT_NE(source, nullptr);
    const std::vector<std::wstring> names = source->DatasetNames(RasterDatasetUnknown);
    ASSERT_EQ(names.size(), 2u);
    for (const auto &name : names)
        EXPECT_EQ(source->GetDatasetType(name), RasterDatasetSingle) << name.c_str();
    EXPECT_NE(names[0].find(L"north"), std::wstring::npos);
    EXPECT_NE(names[1].find(L"south"), std::wstring::npos);
    // Asking again returns the same two names; the list does not grow between calls.
    EXPECT_EQ(source->DatasetNames(RasterDatasetUnknown), names);
    EXPECT_EQ(source->GetDatasetType(L"GPKG:elsewhere:none"), RasterDatasetUnknown);

    // This handle belongs to the test. It is declared after the source and is therefore deleted
    // before the source is released.
    std::unique_ptr<LRaster> raster(source->OpenRaster(names[1]));
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->GetBandNum(), 3);
    EXPECT_EQ(raster->GetRasterSource(), source.get());
    // Unlike the creation of a source, opening an unknown dataset throws its result code.
    EXPECT_EQ(CodeOf([&] { source->OpenRaster(L"GPKG:nowhere.gpkg:none"); }), kRasterOpenFailed);
}

TEST_F(RasterSourceTest, FileSourceNamesAndOpens) {
    rastertest::RasterRecipe recipe;
    ASSERT_TRUE(rastertest::MakeRaster(m_folder / "one.tif", recipe));
    const std::wstring path = Wide(m_folder / "one.tif");
    SourcePtr<FileRasterSource> source(
        FileRasterSource::CreateFileRasterSource(RasterSourceFile, path, L""));
    EXPECT_EQ(source->IsValid(), 1);
    // The list grows with each call on a file source: this call leaves one entry, so the next one
    // returns the path twice.
    source->DatasetNames(RasterDatasetSingle);
    EXPECT_EQ(source->DatasetNames(RasterDatasetSingle), (std::vector<std::wstring>{path, path}));
    EXPECT_EQ(source->GetDatasetType(path), RasterDatasetSingle);
    EXPECT_EQ(source->GetDatasetType(L"other"), RasterDatasetUnknown);
    EXPECT_FALSE(source->OpenRaster(nullptr));

    // A handle passed in is named by the path and kept by the source (the
    // source destroys it: nothing to free here).
    auto *handle = new LRaster();
    EXPECT_TRUE(source->OpenRaster(handle));
    EXPECT_EQ(handle->CompleteName(), path);
    EXPECT_EQ(handle->GetRasterSource(), source.get());

    // Creating a source for a missing file still succeeds. The failure shows only as IsValid() ==
    // 0 and as a code thrown on opening.
    SourcePtr<FileRasterSource> missing(
        FileRasterSource::CreateFileRasterSource(RasterSourceFile, path + L"x", L""));
    EXPECT_EQ(missing->IsValid(), 0);
    EXPECT_EQ(CodeOf([&] { missing->OpenRaster(); }), kRasterOpenFailed);
}

TEST_F(RasterSourceTest, WebSourcesWithoutDocument) {
    // No image-tile address is configured: no document, no raster.
    CGoogleTileService::SetAddress("");
    SourcePtr<CGoogleImageRasterSource> google(new CGoogleImageRasterSource(true));
    EXPECT_EQ(google->Open(L"satellite"), nullptr);
    // The type does not depend on the name: even an unknown one counts as a set, though the source
    // lists no datasets.
    EXPECT_EQ(google->GetDatasetType(L"anything"), RasterDatasetSet);
    EXPECT_TRUE(google->DatasetNames(RasterDatasetUnknown).empty());

    LRaster handle;
    // A null document is accepted and leaves the handle without a visitor, whereas a null handle
    // is refused even with a document.
    EXPECT_TRUE(google->OpenRaster(nullptr, &handle));
    EXPECT_EQ(handle.GetRasterVisitor(), nullptr);
    EXPECT_FALSE(google->OpenRaster(L"<GDAL_WMS/>", nullptr));

    SourcePtr<CWMSRasterSource> wms(new CWMSRasterSource(L"", L"", L"", L""));
    EXPECT_TRUE(wms->OpenRaster(nullptr, &handle));
    EXPECT_EQ(handle.CompleteName(), L"");
    EXPECT_EQ(wms->Open(), nullptr); // no service address

    // With this address Open gives null, and a null document makes OpenRaster throw, where the two
    // sources above return true.
    SourcePtr<CTDTRasterSource> tiles(new CTDTRasterSource(L"ftp://example"));
    EXPECT_EQ(tiles->Open(L"layer"), nullptr);
    EXPECT_EQ(CodeOf([&] { tiles->OpenRaster(nullptr, &handle); }), kRasterOpenFailed);
}

TEST_F(RasterSourceTest, WebMapLayerTilesLikeTheRasterItServes) {
    const auto served = SmoothRaster();
    test::ServeProcess server({served.string(), "--layer", "smooth"});
    ASSERT_TRUE(server.IsRunning());

    // The last two arguments are plain markers, looked for again in the connection info of the
    // reloaded raster.
    SourcePtr<CWMSRasterSource> source(new CWMSRasterSource(
        platform::Utf8ToWide(server.Address() + "/wms"), L"1.1.1", L"third", L"fourth"));
    CWMSServiceDescription *description = source->Open();
    ASSERT_NE(description, nullptr);
    CWMSLayerDescription *layer = description->FindLayer(L"smooth");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->m_srs, L"EPSG:4326");
    // The resolution found through the service is the pixel step of the file, 0.01 degrees.
    EXPECT_NEAR(layer->m_resolution, 0.01, 1e-12);

    // Layers the service describes badly.
    struct Case {
        double resolution;
        std::wstring srs;
        long code;
        std::wstring logged;
    } cases[] = {
        {0.0, L"", kRasterNoResolution, L"Not set resolution for bad!"},
        {0.01, L"", kRasterUnknownReference, L"bad is not have SRS!"},
    };
    // The first case lacks both resolution and reference system and yields the resolution code, so
    // that check comes first. The second supplies 0.01 to get past it and reach the reference
    // check.
    for (const Case &c : cases) {
        CWMSLayerDescription bad;
        bad.m_name = L"bad";
        bad.m_resolution = c.resolution;
        bad.m_srs = c.srs;
        EXPECT_EQ(CodeOf([&] { source->OpenRaster(&bad); }), c.code);
        // The log is read from disk while still open, so a message must have reached the file by
        // the time the code is thrown. Searching for a substring allows for timestamps and earlier
        // messages.
        const std::wstring report =
            test::DecodeUtf16AfterBom(test::ReadFileBytes(g_reportLog.GetFileName()));
        EXPECT_NE(report.find(c.logged), std::wstring::npos);
    }

    LRaster *raster = source->OpenRaster(layer);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->GetBandNum(), 3);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(raster->CompleteName().rfind(L"<GDAL_WMS>", 0), 0u);

    // The stored record brings the web map back through the service.
    CMemoryStream stream;
    ASSERT_GT(raster->Save(stream), 0);
    // The reader spans exactly the bytes written, so a Load that returns the same count has
    // consumed the whole record.
    CMemoryStream reader(stream.GetData(), stream.Tell());
    LRaster *loaded = nullptr;
    EXPECT_EQ(LRaster::Load(reader, loaded), stream.Tell());
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->IsConnected());
    EXPECT_EQ(loaded->CompleteName(), raster->CompleteName());
    EXPECT_EQ(loaded->GetConnectionInfo()->connection[2], L"third");
    EXPECT_EQ(loaded->GetConnectionInfo()->connection4, L"fourth");
    loaded->Release();

    // A level-8 tile through the web map and straight from the file.
    auto tileOf = [](LRaster *handle, std::vector<uint8_t> &tile) {
        std::unique_ptr<CImgRaster, void (*)(CImgRaster *)> image(
            CImgRaster::CreateInstance(handle, 0, 1, 2), CImgRaster::DestroyInstance);
        // Starts at -1 so that the final test for 0 passes only if GetImageryData really wrote the
        // flag.
        int32_t empty = -1;
        // Root 4 (lon 0..45, lat 90..45); level 8 tiles of 45/256 degrees.
        const double size = 45.0 / 256;
        // A tile spans 0.17578125 degrees, so 10.5 / size = 59.7 gives column 59 and 40.2 / size =
        // 228.7 gives row 228. That tile covers about lon 10.37..10.55 and lat 49.75..49.92,
        // wholly inside the raster, so no pixel lies beyond the data.
        const int x = static_cast<int>(10.5 / size), y = static_cast<int>((90 - 49.8) / size);
        return image && image->GetImageryData(4, 8, x, y, tile.data(), empty) && empty == 0;
    };
    std::vector<uint8_t> viaService(CImgRaster::kTileBytes);
    std::vector<uint8_t> direct(CImgRaster::kTileBytes);
    ASSERT_TRUE(tileOf(raster, viaService));
    SourcePtr<FileRasterSource> file(
        FileRasterSource::CreateFileRasterSource(RasterSourceFile, Wide(served), L""));
    // The file source keeps the handle it opens, so nothing is deleted here.
    ASSERT_TRUE(tileOf(file->OpenRaster(), direct));
    int worst = 0;
    // Both bytes are promoted to int before the subtraction, so a negative difference does not
    // wrap. The largest one over the whole tile may be two levels.
    for (size_t i = 0; i < direct.size(); ++i)
        worst = std::max(worst, std::abs(direct[i] - viaService[i]));
    EXPECT_LE(worst, 2);
}

TEST_F(RasterSourceTest, TileMapServiceOpensALayer) {
    const auto served = SmoothRaster();
    test::ServeProcess server({served.string(), "--layer", "smooth"});
    ASSERT_TRUE(server.IsRunning());
    SourcePtr<CTDTRasterSource> source(
        new CTDTRasterSource(platform::Utf8ToWide(server.Address() + "/tiles")));
    std::unique_ptr<LRaster> raster(source->Open(L"smooth"));
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->GetBandNum(), 3);
    double west = 0, east = 0, north = 0, south = 0;
    ASSERT_TRUE(raster->GetExtent(west, east, north, south));
    // West and north are the corner of the world, not the 10 and 50 of the served raster: the
    // extent describes the tile grid rather than the data.
    EXPECT_EQ(west, -180.0);
    EXPECT_EQ(north, 90.0);
}

} // namespace
