/*
 * Checks what the tile cache finds for an image (DOM) or heights (DEM) lookup, and how many
 * fetches from the data engine that takes. A store double serves hand-made packages and counts the
 * calls, while the region given to Connect says which tiles may be fetched at all. The first
 * lookup of a listed tile fetches and decodes its package, and later lookups of either half use
 * that outcome, even a failed one. A successful find returns its block locked, so the caller must
 * leave the lock. Without a connection, the cache serves the 32 root tiles from the world image
 * instead.
 */
#include "terrain/TerrainTileCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TerrainStoreDouble.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/TerrainPackage.h"
#include "terrain/TilePyramid.h"

namespace {

constexpr int kLayer = 5;
// The scoped engine's lookup ignores the window, so this handle is never used to reach a real one.
const HWND kWindow = reinterpret_cast<HWND>(uintptr_t(0x77));

// An image whose every pixel reads (tag, tag + 1, tag + 2, 255).
std::vector<uint8_t> TaggedImage(uint8_t tag) {
    std::vector<uint8_t> image(TerrainPackage::kImageBytes);
    for (size_t i = 0; i < image.size(); i += 4) {
        image[i] = tag;
        image[i + 1] = uint8_t(tag + 1);
        image[i + 2] = uint8_t(tag + 2);
        image[i + 3] = 255;
    }
    return image;
}

// A DEM buffer of `size` bytes: byte i holds i * 7 mod 251.
std::vector<uint8_t> DemBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    // A byte depends on its index alone, so the first 1157 bytes of a longer buffer equal
    // DemBytes(1157). The height comparison relies on this.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 % 251);
    return bytes;
}

std::vector<uint8_t> Package(const std::vector<uint8_t> &dem, std::vector<uint8_t> tags) {
    std::vector<std::vector<uint8_t>> images;
    std::vector<const uint8_t *> pointers;
    for (uint8_t tag : tags)
        images.push_back(TaggedImage(tag));
    // The pointers refer to the buffers held in images, which live until Make has returned. Empty
    // tags give a package of heights only, an empty dem one of images only.
    for (const auto &image : images)
        pointers.push_back(image.data());
    return TerrainPackage::Make(pointers, dem.empty() ? nullptr : dem.data(), dem.size());
}

// A cache connected to a terrain whose region lists DEM and DOM for the
// tiles x 0-3, y 0-3 of root 2, level 2.
class TileCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cache.SetUp());
        const CTerrainRegion::Range range{0, 3, 0, 3};
        blob = CTerrainRegion::MakeBlob({{2, 2, range}}, {{2, 2, range}});
        info.layerId = kLayer;
        // info points into blob, which is a member so that the bytes outlast the Connect call.
        info.regionData = blob.data();
        info.regionSize = uint32_t(blob.size());
        cache.Connect(kWindow, info);
    }

    static int64_t Tile(int x, int y) { return tile_pyramid::MakeTileId(2, 2, x, y); }

    // Which halves a lookup finds (their locks are left again).
    std::pair<bool, bool> Lookup(int64_t id) {
        // The image block is unlocked before the heights are looked up, so the two locks are not
        // held together. A miss gives no lock to leave.
        SCachedDOM *dom = nullptr;
        SCachedDEM *dem = nullptr;
        const bool hasDOM = cache.FindDOM(id, dom);
        if (hasDOM)
            dom->lock.Leave();
        const bool hasDEM = cache.FindDEM(id, dem);
        if (hasDEM)
            dem->lock.Leave();
        return {hasDOM, hasDEM};
    }

    // Declaration order matters: the cache is destroyed first, then the engine lookup is cleared,
    // and the store goes last, after everything that could still fetch from it.
    test::TerrainStoreDouble store;
    test::ScopedTerrainDataEngine engine{&store};
    TerrainTileCache cache;
    std::vector<uint8_t> blob;
    TERRAININFO info;
};

TEST_F(TileCacheTest, FetchesOnlyWhatTheRegionListsAndRemembersMisses) {
    store.Put(kLayer, 2, 2, 1, 1, Package(DemBytes(1157), {10}));
    struct Case {
        const char *name;
        int64_t id;
        bool failFetch;
        bool dom, dem;
        int fetches; // after two lookups of both halves
    };
    const Case cases[] = {
        {"outside the region", Tile(4, 1), false, false, false, 0},
        {"another level", tile_pyramid::MakeTileId(2, 3, 1, 1), false, false, false, 0},
        {"a failed fetch is tried once", Tile(2, 2), true, false, false, 1},
        {"no package stored", Tile(3, 3), false, false, false, 1},
        {"both halves from one fetch", Tile(1, 1), false, true, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The store's counter runs on through all cases, so each case measures a difference.
        const int before = store.Fetches();
        if (c.failFetch)
            store.InjectFault(kelvoran::Operation::GetTerrain, kelvoran::Fault::Fail, 1);
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(std::make_pair(c.dom, c.dem), Lookup(c.id));
        // Each case made four lookups, two rounds of two halves. The store counts a call before it
        // can fail, so a failed or empty fetch counts as 1 as well, and a retry would show as 2.
        EXPECT_EQ(c.fetches, store.Fetches() - before);
        // Keeps a fault that was not used up from reaching the next case.
        store.ClearFaults();
    }
}

TEST_F(TileCacheTest, HalvesAndLayersOfThePackage) {
    // Decoding: which layer and which height bytes end up in the block.
    struct Case {
        const char *name;
        std::vector<uint8_t> tags;
        size_t demSize;
        uint8_t domLayer;
        int expectTag; // -1: no image
        bool expectDEM;
    };
    // DOM layers count from 0, so layer 1 of tags 40, 41, 42 gives 41. Layer 4 of a two-layer
    // package gives no image but still heights, while a package with a single layer ignores the
    // setting.
    const Case cases[] = {
        {"image only", {20}, 0, 1, 20, false},
        {"one layer decodes layer 0 whatever the DOM layer", {30}, 1157, 3, 30, true},
        {"DOM layer 1 of three", {40, 41, 42}, 1157, 1, 41, true},
        {"DOM layer beyond the package", {50, 51}, 1157, 4, -1, true},
        {"a longer DEM buffer", {60}, 2000, 1, 60, true},
        {"a short DEM buffer has no heights", {70}, 600, 1, 70, false},
        {"heights only", {}, 1157, 1, -1, true},
    };
    int x = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a tile of its own, because the cache remembers what it found for a tile.
        // The fifth case, x = 4, uses tile (0, 1).
        const int tileX = x % 4, tileY = x / 4;
        ++x;
        const std::vector<uint8_t> dem = c.demSize ? DemBytes(c.demSize) : std::vector<uint8_t>();
        store.Put(kLayer, 2, 2, tileX, tileY, Package(dem, c.tags));
        // Set before the first lookup, since that is when the package is decoded.
        cache.SetDOMLayer(c.domLayer);
        const int before = store.Fetches();
        SCachedDOM *dom = nullptr;
        EXPECT_EQ(c.expectTag >= 0, cache.FindDOM(Tile(tileX, tileY), dom));
        if (dom) {
            EXPECT_EQ(c.expectTag, dom->pixels[0]);
            // The third byte of the last pixel, tag + 2, shows that the image was decoded to its
            // end.
            EXPECT_EQ(c.expectTag + 2, dom->pixels[SCachedDOM::kBytes - 2]);
            dom->lock.Leave();
        }
        SCachedDEM *heights = nullptr;
        EXPECT_EQ(c.expectDEM, cache.FindDEM(Tile(tileX, tileY), heights));
        if (heights) {
            const std::vector<uint8_t> expected = DemBytes(1157);
            // Heights start at byte 1 of the buffer: 17 * 17 floats of 4 bytes make 1156, hence
            // the minimum of 1157. With 2000 bytes the rest is ignored; 600 are too few.
            EXPECT_EQ(0, std::memcmp(heights->heights, expected.data() + 1, 1156));
            heights->lock.Leave();
        }
        EXPECT_EQ(1, store.Fetches() - before);
    }
}

TEST_F(TileCacheTest, DamagedPackagesAreTilesWithoutData) {
    const std::vector<uint8_t> good = Package(DemBytes(1157), {80});
    std::vector<std::vector<uint8_t>> damaged;
    // Cuts the package at its very start, in its leading bytes, halfway and one byte before the
    // end.
    for (size_t size :
         {size_t(0), size_t(1), size_t(2), size_t(9), good.size() / 2, good.size() - 1})
        damaged.emplace_back(good.begin(), good.begin() + ptrdiff_t(size));
    std::vector<uint8_t> hugeLength = good;
    hugeLength[6] = 0xFF; // the first stream's packed length past the end
    damaged.push_back(hugeLength);
    std::vector<uint8_t> hugeImage = good;
    hugeImage[4] = 0x10; // an unpacked image size above its cap
    damaged.push_back(hugeImage);
    std::vector<uint8_t> badStream = good;
    // XOR with a non-zero mask changes the byte whatever its value was.
    badStream[12] ^= 0x5A; // inside the image's zlib stream
    damaged.push_back(badStream);
    int x = 0;
    for (const auto &package : damaged) {
        SCOPED_TRACE(x);
        store.Put(kLayer, 2, 2, x % 4, x / 4, package);
        const auto found = Lookup(Tile(x % 4, x / 4));
        // Only the image half is checked; the test leaves open whether the heights of such a
        // package are found.
        EXPECT_FALSE(found.first);
        ++x;
    }
}

TEST(TileCacheWorld, NotConnectedLevelZeroIsTheWorldTile) {
    TerrainTileCache cache;
    ASSERT_TRUE(cache.SetUp());
    struct Case {
        int width, height;
    };
    // The image's pixel value names the root tile it falls in.
    for (const Case &c : {Case{2048, 1024}, Case{1024, 512}, Case{4096, 2048}}) {
        // A root tile covers 256 x 256 pixels of the first image, 128 x 128 of the second and 512
        // x 512 of the third, so the cache has to copy, enlarge and reduce.
        SCOPED_TRACE(c.width);
        std::vector<uint8_t> image(size_t(c.width) * c.height * 4);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                uint8_t *p = &image[(size_t(y) * c.width + x) * 4];
                // Roots are numbered in rows of 8 from the top of the image. At 2048 x 1024, pixel
                // (300, 600) lies in column 1 of row 2, which is root 17.
                p[0] = uint8_t((y * 4 / c.height) * 8 + x * 8 / c.width);
                p[3] = 255;
            }
        cache.SetBaseGlobeImage(image.data(), c.width, c.height);
        for (int root = 0; root < 32; ++root) {
            SCachedDOM *dom = nullptr;
            ASSERT_TRUE(cache.FindDOM(tile_pyramid::MakeTileId(root, 0, 0, 0), dom));
            // Away from the tile's edges, where resampling blends neighbours.
            EXPECT_EQ(root, dom->pixels[(128 * 256 + 128) * 4]);
            dom->lock.Leave();
            // The world image serves level 0 only and brings no heights.
            EXPECT_FALSE(cache.FindDOM(tile_pyramid::MakeTileId(root, 1, 0, 0), dom));
            SCachedDEM *dem = nullptr;
            EXPECT_FALSE(cache.FindDEM(tile_pyramid::MakeTileId(root, 0, 0, 0), dem));
        }
    }
}

} // namespace
