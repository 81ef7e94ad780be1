// Two windows drape at once, each with its own terrain, imagery layer and
// clamped circle: render thread and terrain loader of both run together, and
// each window's tiles hold only its own circle. Releasing one window's layer
// and circle while the other draws leaves the other's overlay records
// intact. (Checked through the overlay picks and the tile records, not the
// pixels: tile textures still go through the process-wide texture manager,
// which uploads into whichever window's context runs its update.)

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DrapedTerrainWindow.h"
#include "OverlayRecords.h"
#include "platform/text/Utf16.h"
#include "raster/FileRasterSource.h"
#include "raster/LRaster.h"
#include "raster/RasterTestData.h"
#include "support/TempFolder.h"
#include "terrain/CImageryLayer.h"
#include "terrain/TerrainOverlayTile.h"
#include "terrain/TilePyramid.h"

namespace {

using test::ClampedCircle;
using test::DrapedTerrainWindow;
using test::OnGround;
using test::Rgba;
using test::TerrainCamera;

// Both circles lie under both cameras, 80 km apart.
struct Place {
    double lon, lat;
};
constexpr Place kPlaces[2] = {{10.0, 44.3}, {11.0, 44.3}};
const TerrainCamera kCamera = TerrainCamera::Above(10.5, 44.3, 400000.0);

// A three-band raster of one colour over 9..12 E, 43..46 N.
std::filesystem::path MakeColourRaster(const std::filesystem::path &folder, int index) {
    rastertest::RasterRecipe recipe;
    recipe.geoTransform = std::vector<double>{9, 3.0 / 16, 0, 46, 0, -3.0 / 16};
    recipe.value = [index](int band, int, int) { return band == index ? 200.0 : 50.0; };
    const std::filesystem::path path = folder / ("colour" + std::to_string(index) + ".tif");
    EXPECT_TRUE(rastertest::MakeRaster(path, recipe));
    return path;
}

// An imagery layer of the raster listed with the window's terrain, as the
// information tree does when it creates one.
CImageryLayer *DrapeLayer(DrapedTerrainWindow &window, const std::filesystem::path &path,
                          std::vector<Raster::FileRasterSource *> &sources) {
    auto *source = Raster::FileRasterSource::CreateFileRasterSource(
        Raster::RasterSourceFile, platform::Utf8ToWide(path.string()), L"");
    sources.push_back(source);
    Raster::LRaster *raster = source ? source->OpenRaster() : nullptr;
    if (!raster)
        return nullptr;
    source->ForgetRaster(raster);
    CImageryLayer *layer = CImageryLayer::Create(raster, 0, 1, 2);
    if (layer)
        window.Terrain().AddImageryLayer(layer);
    return layer;
}

int RecordsHolding(DrapedTerrainWindow &window, const IOverlayDrawable *drawable, int64_t tileId) {
    return test::RecordsHolding(window.Terrain().GetOverlayManager(), drawable, tileId);
}

int64_t TileAt(const Place &place, int level) {
    return PyrIDFromCoord(place.lon * M_PI / 180.0, place.lat * M_PI / 180.0, level);
}

// Every id the pick found is the expected one, and there is one.
void ExpectOnly(const std::vector<std::string> &ids, const std::string &id, int window) {
    EXPECT_FALSE(ids.empty()) << "window " << window;
    for (const std::string &found : ids)
        EXPECT_EQ(found, id) << "window " << window;
}

TEST(TwoWindowDrapeConcurrency, EachWindowKeepsOnlyItsOwnCircleWhileTheOtherLetsGo) {
    rastertest::EnsureGdal();
    test::TempFolder folder;
    const std::filesystem::path rasters[2] = {MakeColourRaster(folder.Path(), 0),
                                              MakeColourRaster(folder.Path(), 2)};
    std::barrier sync(2);
    std::atomic<bool> firstReleased{false};
    // Written before the first meeting, read after it.
    std::string ids[2];
    const IOverlayDrawable *circles[2] = {nullptr, nullptr};

    auto run = [&](int me) {
        const int other = 1 - me;
        const Place own = kPlaces[me], theirs = kPlaces[other];
        std::vector<Raster::FileRasterSource *> sources;
        {
            DrapedTerrainWindow window(128, me == 0 ? Rgba{128, 64, 128, 255}
                                                    : Rgba{64, 128, 64, 255});
            const bool valid = window.IsValid();
            EXPECT_TRUE(valid) << me;
            std::unique_ptr<CImageryLayer> layer(valid ? DrapeLayer(window, rasters[me], sources)
                                                       : nullptr);
            EXPECT_NE(layer, nullptr) << me;
            auto circle = std::make_unique<ClampedCircle>(own.lon, own.lat, 20000.0,
                                                          me == 0 ? 0x0000FF : 0xFF0000);
            ids[me] = circle->GetID();
            circles[me] = circle.get();
            if (valid)
                circle->AddToOverlay(window);
            // Both windows are set up: from here on both draw and compose.
            sync.arrive_and_wait();

            if (valid) {
                EXPECT_TRUE(window.DrawUntilSettled(kCamera)) << me;
                ExpectOnly(window.Pick(kCamera, OnGround(own.lon, own.lat)), ids[me], me);
                EXPECT_TRUE(window.Pick(kCamera, OnGround(theirs.lon, theirs.lat)).empty()) << me;
                EXPECT_EQ(0, RecordsHolding(window, circles[other],
                                            TileAt(theirs, 7)))
                    << me;
            }
            sync.arrive_and_wait();

            if (me == 0) {
                // The first window lets go of its layer and its circle while
                // the second draws and composes.
                if (layer)
                    layer->Release();
                circle->Release();
                firstReleased = true;
                if (valid) {
                    EXPECT_TRUE(window.Terrain().GetImageryLayers().empty());
                    EXPECT_TRUE(window.DrawUntilSettled(kCamera));
                    EXPECT_TRUE(window.Pick(kCamera, OnGround(own.lon, own.lat)).empty());
                    EXPECT_EQ(0, RecordsHolding(window, circle.get(), TileAt(own, 7)));
                }
            } else if (valid) {
                while (!firstReleased)
                    window.DrawFrame(kCamera);
                EXPECT_TRUE(window.DrawUntilSettled(kCamera));
                EXPECT_EQ(1u, window.Terrain().GetImageryLayers().size());
                ExpectOnly(window.Pick(kCamera, OnGround(own.lon, own.lat)), ids[me], me);
                EXPECT_LT(0, RecordsHolding(window, circle.get(), TileAt(own, 7)));
            }
            sync.arrive_and_wait();
            if (me == 1)
                circle->Release();
            layer.reset();
        }
        for (Raster::FileRasterSource *source : sources)
            if (source)
                source->Release();
    };
    std::thread first(run, 0), second(run, 1);
    first.join();
    second.join();
}

} // namespace
