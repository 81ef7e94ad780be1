/*
 * Drives imagery layers against real raster files: their place in a terrain's ordered list,
 * connecting, reading tiles through the terrain's cache, saving and loading, and creation through
 * the scene tree. The fixture writes one small raster of a single colour and registers a window
 * that answers with its terrain, so calls that get just a window handle still reach m_terrain.
 * Layers made directly are added to a terrain by the test or given one before they connect. The
 * numbering of new layers is shared between tests, so SetUp resets it. TearDown goes from the tree
 * to the terrain and then to the raster sources, because layers depend on both.
 */
#include "terrain/CImageryLayer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/MathConstants.h"
#include "platform/text/Utf16.h"
#include "raster/FileRasterSource.h"
#include "raster/LRaster.h"
#include "raster/RasterTestData.h"
#include "scene/CInformationTree.h"
#include "scene/CMemoryStream.h"
#include "scene/ResPacker.h"
#include "scene/SceneTestWindow.h"
#include "scene/SceneTypes.h"
#include "support/TempFolder.h"
#include "terrain/CTerrainManager.h"
#include "terrain/TilePyramid.h"

namespace {

using Raster::LRaster;

// A window of the scene tests that has a terrain.
class TerrainTestWindow : public SceneTestWindow {
public:
    // Tests set this to null to play a window without a terrain.
    CTerrainManager *terrain = nullptr;
    CTerrainManager *GetTerrainManager() override { return terrain; }
};

// One colour in every pixel of a 3-band raster over 10..11 E, 44..45 N.
constexpr uint8_t kRed = 200, kGreen = 100, kBlue = 50;

// Layers that a test owns are locals of its body, so they are gone before TearDown destroys the
// terrain and releases the sources. Layers made in the tree are still alive then, and TearDown has
// to end them itself.
class ImageryLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        rastertest::EnsureGdal();
        // The rule is a bare pointer to a fixture member, so TearDown clears it before that member
        // is destroyed.
        SceneWindows::SetRule(&m_window);
        m_window.terrain = &m_terrain;
        CImageryLayer::InitImageryLayerEnvironment(&m_terrain);
        // The reset starts the numbering again, so the first layer of a test gets order 1 whatever
        // ran before.
        CImageryLayer::ResetImageryLayerEnvironment(&m_terrain);
        // The packer is a singleton. Load errors left by an earlier test would spoil the check for
        // exactly one error.
        ResPacker::instance().ClearLoadInfo();
        rastertest::RasterRecipe recipe;
        // The order is that of a GDAL geotransform: west edge, pixel width, rotation, north edge,
        // rotation, pixel height. At 1/16 degree a pixel, 16 pixels span one degree, and the
        // negative height makes the rows run south from 45 N.
        recipe.geoTransform = std::vector<double>{10, 1.0 / 16, 0, 45, 0, -1.0 / 16};
        recipe.value = [](int band, int, int) {
            return band == 0 ? kRed : band == 1 ? kGreen : kBlue;
        };
        // If this fails, the test body is skipped, but TearDown still runs.
        ASSERT_TRUE(rastertest::MakeRaster(m_folder / "colour.tif", recipe));
        m_path = platform::Utf8ToWide((m_folder / "colour.tif").string());
    }
    void TearDown() override {
        // The tree is released and the deferred work done while the window rule and the terrain
        // still stand, since a layer that is destroyed takes itself off its terrain's list.
        CInformationTree::Release();
        m_window.registry.ProcessDeferred();
        SceneWindows::SetRule(nullptr);
        CImageryLayer::DestroyImageryLayerEnvironment(&m_terrain);
        m_terrain.Destroy();
        for (Raster::FileRasterSource *source : m_sources)
            source->Release();
    }

    // A raster of a file source, handed over to whoever takes it (the
    // source keeps only what it connects to).
    LRaster *OpenRaster(const std::wstring &path) {
        auto *source =
            Raster::FileRasterSource::CreateFileRasterSource(Raster::RasterSourceFile, path, L"");
        // The source is noted before the raster is opened, so TearDown releases it even when
        // opening fails.
        m_sources.push_back(source);
        // A null raster is passed on as it is. An opened one must be forgotten by the source, or
        // the source and the layer that takes it would both hold it.
        LRaster *raster = source->OpenRaster();
        if (raster)
            source->ForgetRaster(raster);
        return raster;
    }
    LRaster *OpenRaster() { return OpenRaster(m_path); }

    HWND Window() const { return m_window.Handle(); }
    // EXPECT is used because ASSERT returns without a value, which a function returning a string
    // does not allow. A failure is recorded and the caller carries on with whatever id was set.
    std::string NewGroup() {
        std::string id;
        EXPECT_TRUE(CInformationTree::CreateGroup(Window(), L"imagery", "__ROOT__", id));
        return id;
    }
    // The layer belongs to the tree. Callers keep a bare pointer and get rid of it through
    // DeleteItem, after which the pointer must not be used. The result code is dropped here, so a
    // failure shows only as null.
    CImageryLayer *CreateInTree(const std::string &group) {
        long code = 0;
        return CInformationTree::CreateImageryLayerFromRasterData(Window(), code, OpenRaster(), 0,
                                                                  1, 2, group);
    }
    // The orders come in list sequence, so one comparison checks both the sorting and the number
    // of layers.
    std::vector<double> ListedOrders() const {
        std::vector<double> orders;
        for (CImageryLayer *layer : m_terrain.GetImageryLayers())
            orders.push_back(layer->GetOrder());
        return orders;
    }

    // Members are destroyed in reverse order, so the folder with the raster files goes after the
    // window and the terrain.
    test::ScopedHostModuleFolder m_folder;
    std::wstring m_path;
    CTerrainManager m_terrain;
    TerrainTestWindow m_window;
    std::vector<Raster::FileRasterSource *> m_sources;
};

// Test positions are written in degrees, longitude first, while PyrIDFromCoord takes radians.
int64_t TileAt(double lonDegrees, double latDegrees, int level) {
    return PyrIDFromCoord(lonDegrees * kmt::math::kDegToRad, latDegrees * kmt::math::kDegToRad,
                          level);
}

TEST_F(ImageryLayerTest, ManagerListsLayersByOrderEqualOrdersAsAdded) {
    // The terrain keeps plain pointers. The vector may move its unique_ptrs when it grows, but the
    // layers themselves stay where they are.
    std::vector<std::unique_ptr<CImageryLayer>> layers;
    for (double order : {3.0, 1.0, 2.0, 1.0}) {
        layers.push_back(std::make_unique<CImageryLayer>());
        layers.back()->SetOrder(order);
        m_terrain.AddImageryLayer(layers.back().get());
    }
    m_terrain.AddImageryLayer(layers[0].get()); // listed already: ignored
    const std::vector<CImageryLayer *> listed = m_terrain.GetImageryLayers();
    // The orders 3, 1, 2, 1 belong to indexes 0 to 3. Sorted, the two ones come first in the order
    // they were added (1, then 3), then index 2, then index 0.
    const std::vector<CImageryLayer *> expected = {layers[1].get(), layers[3].get(),
                                                   layers[2].get(), layers[0].get()};
    EXPECT_EQ(expected, listed);

    CImageryLayer unlisted;
    // Removing a layer that was not listed answers false and leaves the list as it was.
    EXPECT_FALSE(m_terrain.RemoveImageryLayer(&unlisted));
    EXPECT_TRUE(m_terrain.RemoveImageryLayer(layers[2].get()));
    EXPECT_EQ((std::vector<double>{1, 1, 3}), ListedOrders());
    // Destroying a listed layer takes it off the list.
    layers[0].reset();
    EXPECT_EQ((std::vector<double>{1, 1}), ListedOrders());
}

TEST_F(ImageryLayerTest, NewLayersAreNumberedFromOneAgainAfterAReset) {
    std::vector<std::unique_ptr<CImageryLayer>> layers;
    // The last argument asks Create not to connect, so a raster name that leads nowhere will do.
    // The layer takes the raster over.
    for (int i = 0; i < 3; ++i)
        layers.emplace_back(CImageryLayer::Create(new LRaster(L"none", nullptr), 0, 1, 2, false));
    EXPECT_EQ(1, layers[0]->GetOrder());
    EXPECT_EQ(2, layers[1]->GetOrder());
    EXPECT_EQ(3, layers[2]->GetOrder());
    EXPECT_FALSE(layers[0]->IsConnected());
    // The first three layers are still alive, yet the next one gets 1 again. Orders are therefore
    // not unique, and the list has to cope with equal ones.
    CImageryLayer::ResetImageryLayerEnvironment(&m_terrain);
    std::unique_ptr<CImageryLayer> next(
        CImageryLayer::Create(new LRaster(L"none", nullptr), 0, 1, 2, false));
    EXPECT_EQ(1, next->GetOrder());
}

TEST_F(ImageryLayerTest, VisibleMaskMovesAConnectedLayerInAndOutOfTheList) {
    std::unique_ptr<CImageryLayer> layer(CImageryLayer::Create(OpenRaster(), 0, 1, 2));
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->IsConnected());
    m_terrain.AddImageryLayer(layer.get());
    struct Step {
        uint8_t mask;
        size_t listed;
    };
    // The sequence covers each change and each repeat: 1 keeps the layer listed once, 0 takes it
    // off, a second 0 has nothing to remove, 3 brings it back, and 255 must not list it twice. The
    // nonzero masks used here all count as shown.
    for (const Step &step : {Step{1, 1}, Step{0, 0}, Step{0, 0}, Step{3, 1}, Step{255, 1}}) {
        layer->SetVisibleMask(step.mask);
        EXPECT_EQ(step.listed, m_terrain.GetImageryLayers().size()) << int(step.mask);
    }
    // An order change on a shown layer re-sorts the list.
    std::unique_ptr<CImageryLayer> other(CImageryLayer::Create(OpenRaster(), 0, 1, 2));
    m_terrain.AddImageryLayer(other.get());
    // The two layers were numbered 1 and 2, so this one becomes 3 and has to move from the front
    // to the back without a call to the terrain.
    layer->SetOrder(other->GetOrder() + 1);
    EXPECT_EQ(layer.get(), m_terrain.GetImageryLayers().back());
    EXPECT_EQ(0, layer->Connect()); // connected already: nothing changes
    EXPECT_EQ(2u, m_terrain.GetImageryLayers().size());
}

TEST_F(ImageryLayerTest, ConnectOnAnUnconnectedLayerJoinsItsTerrain) {
    std::unique_ptr<CImageryLayer> layer(CImageryLayer::Create(OpenRaster(), 0, 1, 2, false));
    // Knowing its terrain is not enough to be listed: the layer joins only once it connects.
    layer->SetTerrainManager(&m_terrain);
    EXPECT_TRUE(m_terrain.GetImageryLayers().empty());
    EXPECT_EQ(0, layer->Connect());
    EXPECT_TRUE(layer->IsConnected());
    EXPECT_EQ(1u, m_terrain.GetImageryLayers().size());

    std::unique_ptr<CImageryLayer> broken(
        CImageryLayer::Create(new LRaster(L"/no/such/raster.tif", nullptr), 0, 1, 2, false));
    // Connect answers 0 on success and 1 when the raster cannot be opened. The layer stays usable
    // as an object but unconnected.
    EXPECT_EQ(1, broken->Connect());
    EXPECT_FALSE(broken->IsConnected());
}

// On a sphere of 6378 km radius, one degree of latitude is about 111.3 km and one of longitude at
// 44.5 N about 79.4 km. The diagonal is then about 136.7 km, which lies within the tolerance of
// 200 m.
TEST_F(ImageryLayerTest, ViewingDistanceSpansTheRasterAndAPointGetsFiveHundred) {
    std::unique_ptr<CImageryLayer> layer(CImageryLayer::Create(OpenRaster(), 0, 1, 2));
    ASSERT_NE(layer, nullptr);
    // The diagonal from (10 E, 44 N) to (11 E, 45 N) on the sphere.
    EXPECT_NEAR(136800.0, layer->GetViewingDistance(), 200.0);
    // The centre is a point in space, so its latitude is worked out from the height z over the
    // distance from the axis. It should be halfway between 44 and 45.
    const kmt::Vector3D &centre = layer->GetCenterEP();
    EXPECT_NEAR(44.5, std::atan2(centre.z, std::hypot(centre.x, centre.y)) * kmt::math::kRadToDeg,
                0.01);

    rastertest::RasterRecipe tiny;
    tiny.width = tiny.height = 1;
    // A pixel of 1e-13 degrees is about a hundred-millionth of a metre wide. The diagonal is
    // practically nothing, and the fixed distance is used instead.
    tiny.geoTransform = std::vector<double>{10, 1e-13, 0, 45, 0, -1e-13};
    ASSERT_TRUE(rastertest::MakeRaster(m_folder / "point.tif", tiny));
    std::unique_ptr<CImageryLayer> point(CImageryLayer::Create(
        OpenRaster(platform::Utf8ToWide((m_folder / "point.tif").string())), 0, 1, 2));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(500.0, point->GetViewingDistance());
}

TEST_F(ImageryLayerTest, GetDOMReadsTilesInsideTheRegionOnly) {
    std::unique_ptr<CImageryLayer> layer(CImageryLayer::Create(OpenRaster(), 0, 1, 2));
    ASSERT_NE(layer, nullptr);
    CImageryLayerDataCache &cache = m_terrain.GetImageryCache();
    // Starts as null so that the check below can tell that a refused request leaves it alone.
    CImageryLayerDataCache::SImageryLayerData *tile = nullptr;

    EXPECT_FALSE(CImageryLayer::GetDOM(TileAt(-60, -30, 3), layer.get(), cache, tile));
    EXPECT_EQ(nullptr, tile);
    // Outside the region the raster is not asked: nothing is listed missing.
    EXPECT_EQ(0u, cache.MissingCount());

    const int64_t inside = TileAt(10.5, 44.5, 2);
    ASSERT_TRUE(CImageryLayer::GetDOM(inside, layer.get(), cache, tile));
    ASSERT_NE(tile, nullptr);
    bool found = false;
    // Pixels are four bytes: red, green, blue, alpha. One opaque pixel of the raster's colour is
    // enough, because the tile may reach beyond the one degree the raster covers.
    for (size_t i = 0; i < tile->pixels.size() && !found; i += 4)
        found = tile->pixels[i + 3] == 255 && tile->pixels[i] == kRed &&
                tile->pixels[i + 1] == kGreen && tile->pixels[i + 2] == kBlue;
    // A successful GetDOM returns the tile with its lock held, and the caller has to leave it. The
    // pixels are not read after this.
    tile->lock.Leave();
    EXPECT_TRUE(found);
    EXPECT_EQ(1u, cache.CachedCount());
    // A second request is served from the cache.
    ASSERT_TRUE(CImageryLayer::GetDOM(inside, layer.get(), cache, tile));
    tile->lock.Leave();
    EXPECT_EQ(1u, cache.CachedCount());
}

TEST_F(ImageryLayerTest, SavedLayerReloadsConnectedWithItsOrderAndMask) {
    std::unique_ptr<CImageryLayer> layer(CImageryLayer::Create(OpenRaster(), 0, 1, 2));
    ASSERT_NE(layer, nullptr);
    layer->SetOrder(7.5);
    layer->SetVisibleMask(3);
    CMemoryStream stream;
    const int written = layer->Save(stream);
    // The stream was empty at the start, so its position equals the number of bytes that Save
    // reports.
    EXPECT_EQ(stream.Tell(), written);

    // A second stream over the same bytes, limited to what was written. The first one must live
    // on, as its data is used again for the cut records.
    CMemoryStream reader(stream.GetData(), stream.Tell());
    int read = 0;
    std::unique_ptr<CImageryLayer> loaded(CImageryLayer::Load(reader, read));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(written, read);
    // Nobody calls Connect here: Load opens the raster again from what the record says.
    EXPECT_TRUE(loaded->IsConnected());
    EXPECT_EQ(7.5, loaded->GetOrder());
    EXPECT_EQ(3, loaded->GetVisibleMask());
    EXPECT_EQ(1, loaded->GetGreenBand());

    // A record cut inside its header or the raster's kind yields no layer.
    for (int length = 0; length < 28; ++length) {
        // The same bytes with a shorter length. The 28 lengths from 0 to 27 put the end at every
        // position in that stretch, and Load must answer null for each.
        CMemoryStream cut(stream.GetData(), length);
        int cutRead = 0;
        std::unique_ptr<CImageryLayer> none(CImageryLayer::Load(cut, cutRead));
        EXPECT_EQ(nullptr, none) << length;
    }
}

TEST_F(ImageryLayerTest, GroupFileReloadsTheLayerIntoTheWindowsTerrain) {
    const std::string group = NewGroup();
    CImageryLayer *layer = CreateInTree(group);
    ASSERT_NE(layer, nullptr);
    // A new layer would be numbered 1 after the reset in SetUp, so a 4 after loading can only have
    // come from the file. The mask is left alone and must come back as 255.
    layer->SetOrder(4);
    const std::wstring file = (m_folder.Path() / "imagery.tqx").wstring();
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), file, L"", group));
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), group));
    // Deletion is finished by the deferred work. From here on the old layer pointer is dead.
    m_window.registry.ProcessDeferred();
    EXPECT_TRUE(m_terrain.GetImageryLayers().empty());

    // Only the window is passed, so the reloaded layer has to find its terrain through it.
    ASSERT_TRUE(CInformationTree::LoadGroup(Window(), file, L"", "__ROOT__"));
    const std::vector<CImageryLayer *> listed = m_terrain.GetImageryLayers();
    ASSERT_EQ(1u, listed.size());
    EXPECT_TRUE(listed[0]->IsConnected());
    EXPECT_EQ(4, listed[0]->GetOrder());
    EXPECT_EQ(255, listed[0]->GetVisibleMask());
    EXPECT_NE(nullptr, listed[0]->GetParentGroup());
}

TEST_F(ImageryLayerTest, CreatorAnswersByTheRulesOfTheTree) {
    const std::string group = NewGroup();
    // A start value of 5 separates two kinds of refusal: a null raster sets the code to kFail,
    // while the other refusals leave the 5 in place.
    long code = 5;
    // A null raster is refused before the window is looked at.
    EXPECT_EQ(nullptr, CInformationTree::CreateImageryLayerFromRasterData(
                           reinterpret_cast<HWND>(1), code, nullptr, 1, 2, 3, group));
    EXPECT_EQ(SceneResult::kFail, code);
    code = 5;
    EXPECT_EQ(nullptr, CInformationTree::CreateImageryLayerFromRatsterClass(Window(), code, nullptr,
                                                                            1, 2, 3, group));
    EXPECT_EQ(SceneResult::kFail, code);

    // One condition is broken in each row and the others hold, so a refusal can be put down to
    // that condition alone.
    struct Case {
        const char *name;
        HWND window;
        bool terrain;
        std::string group;
    };
    const Case refused[] = {
        {"other window", reinterpret_cast<HWND>(1), true, group},
        {"no terrain", Window(), false, group},
        {"no group", Window(), true, "no-such-group"},
    };
    for (const Case &c : refused) {
        m_window.terrain = c.terrain ? &m_terrain : nullptr;
        // A refused creator does not take the raster, so the test still owns it and frees it at
        // the end of the round.
        std::unique_ptr<LRaster> raster(OpenRaster());
        code = 5;
        EXPECT_EQ(nullptr, CInformationTree::CreateImageryLayerFromRasterData(
                               c.window, code, raster.get(), 0, 1, 2, c.group))
            << c.name;
        EXPECT_EQ(5, code) << c.name;
    }
    // The last row restores this too, but it is set here so that what follows does not depend on
    // the order of the rows.
    m_window.terrain = &m_terrain;
    EXPECT_TRUE(m_terrain.GetImageryLayers().empty());

    // A raster that cannot connect: null, one load error with the password
    // masked.
    LRaster broken(L"PG:dbname=tiles user=viewer password=secret", nullptr);
    code = 5;
    // The raster lives on the stack. This works only because a creator that fails leaves the
    // raster to its caller.
    EXPECT_EQ(nullptr, CInformationTree::CreateImageryLayerFromRasterData(Window(), code, &broken,
                                                                          1, 2, 3, group));
    EXPECT_EQ(5, code);
    const std::vector<LoadErrorInfo> &errors = ResPacker::instance().GetErrorInfo();
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(37, errors[0].objectType);
    // Just the password is masked: the rest of the connection text stays readable, so the message
    // still says which source failed.
    EXPECT_EQ(std::wstring::npos, errors[0].name.find(L"secret"));
    EXPECT_NE(std::wstring::npos, errors[0].name.find(L"dbname=tiles"));

    CImageryLayer *layer = CreateInTree(group);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(&m_terrain, layer->GetTerrainManager());
    // The list holds this layer alone, so none of the refused attempts left anything behind in the
    // terrain.
    EXPECT_EQ(std::vector<CImageryLayer *>{layer}, m_terrain.GetImageryLayers());
    std::string first;
    ASSERT_TRUE(CInformationTree::GetNextItem(Window(), group, 11, first));
    EXPECT_EQ(layer->GetID(), first);

    // Deleting it from the tree takes it off the terrain's list.
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), layer->GetID()));
    m_window.registry.ProcessDeferred();
    EXPECT_TRUE(m_terrain.GetImageryLayers().empty());
}

TEST_F(ImageryLayerTest, LayersKeepToTheTerrainOfTheirOwnScene) {
    // Declared before the layers, so that they are destroyed first. The fixture knows only
    // m_terrain, so this terrain is reset and destroyed by hand at the end.
    CTerrainManager other;
    CImageryLayer::InitImageryLayerEnvironment(&other);
    std::unique_ptr<CImageryLayer> mine(CImageryLayer::Create(OpenRaster(), 0, 1, 2));
    std::unique_ptr<CImageryLayer> theirs(CImageryLayer::Create(OpenRaster(), 0, 1, 2));
    m_terrain.AddImageryLayer(mine.get());
    other.AddImageryLayer(theirs.get());

    // Hiding and showing again makes the layer leave and rejoin a list. It must be the list of its
    // own terrain, not the one set up first or last.
    theirs->SetVisibleMask(0);
    theirs->SetVisibleMask(9);
    EXPECT_EQ(std::vector<CImageryLayer *>{mine.get()}, m_terrain.GetImageryLayers());
    EXPECT_EQ(std::vector<CImageryLayer *>{theirs.get()}, other.GetImageryLayers());

    // One scene's reset leaves the other's cache and list alone.
    CImageryLayerDataCache::SImageryLayerData *tile = nullptr;
    // Puts one tile into the first terrain's cache, so that the other scene's reset has something
    // it could wrongly clear.
    ASSERT_TRUE(CImageryLayer::GetDOM(TileAt(10.5, 44.5, 2), mine.get(),
                                      m_terrain.GetImageryCache(), tile));
    tile->lock.Leave();
    other.Reset();
    // The reset cuts the layer's tie to its terrain. Without that, the layer would keep a pointer
    // to a terrain that is destroyed below while the layer is still alive.
    CImageryLayer::ResetImageryLayerEnvironment(&other);
    EXPECT_EQ(nullptr, theirs->GetTerrainManager());
    EXPECT_EQ(1u, m_terrain.GetImageryCache().CachedCount());
    EXPECT_EQ(std::vector<CImageryLayer *>{mine.get()}, m_terrain.GetImageryLayers());
    theirs->SetVisibleMask(0); // no scene any more: nothing to leave
    CImageryLayer::DestroyImageryLayerEnvironment(&other);
    other.Destroy();
}

} // namespace
