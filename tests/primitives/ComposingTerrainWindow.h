#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ClampedCircle.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/TerrainPackage.h"
#include "scene/SceneTestWindow.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/CTerrainManager.h"
#include "terrain/CTerrainRegion.h"
#include "terrain/TerrainOverlayTile.h"
#include "terrain/TerrainStoreDouble.h"
#include "terrain/TilePyramid.h"

namespace test {

// A window whose terrain composes tiles as its loader thread would, without
// GL: a connected terrain that holds one tile (root 12, level 5, x 7, y 0,
// about 1.4 degrees across) with an image of one colour and heights rising
// from 30 m at its west edge to 70 m at its east edge. Shapes registering
// with the window's overlays reach the terrain's overlay tree, and the
// reloads its records ask for are recorded.
class ComposingTerrainWindow : public SceneTestWindow {
public:
    static constexpr int kLayerId = 9;
    static constexpr std::array<uint8_t, 4> kGround{90, 140, 60, 255};
    static int64_t Tile() { return tile_pyramid::MakeTileId(12, 5, 7, 0); }
    // The ground height of grid column `column` (0 west to 16 east).
    static float GroundAt(int column) { return 30.0f + 40.0f * float(column) / 16.0f; }

    ComposingTerrainWindow() {
        m_terrain.GetOverlayManager().SetReloadRequest([this](int64_t tileId, int32_t what) {
            std::lock_guard<std::mutex> guard(m_requestLock);
            m_requests.emplace_back(tileId, what);
        });
        EXPECT_TRUE(m_terrain.GetTileCache().SetUp());
        EXPECT_TRUE(m_terrain.GetOverlayManager().SetUp());
        std::vector<uint8_t> image(SCachedDOM::kBytes);
        for (size_t i = 0; i < image.size(); i += 4)
            std::memcpy(&image[i], kGround.data(), 4);
        std::array<float, COverlayRender::kGridSamples> heights;
        for (int row = 0; row < COverlayRender::kGridSide; ++row)
            for (int column = 0; column < COverlayRender::kGridSide; ++column)
                heights[size_t(row * COverlayRender::kGridSide + column)] = GroundAt(column);
        std::vector<uint8_t> dem(TerrainPackage::kDEMBufferBytes);
        TerrainPackage::MakeDEMBuffer(heights.data(), dem.data());
        m_store.Put(kLayerId, 12, 5, 7, 0,
                    TerrainPackage::Make({image.data()}, dem.data(), dem.size()));
        const CTerrainRegion::BlobRange range{12, 5, {7, 7, 0, 0}};
        m_blob = CTerrainRegion::MakeBlob({range}, {range});
        TERRAININFO info;
        info.layerId = kLayerId;
        info.regionData = m_blob.data();
        info.regionSize = uint32_t(m_blob.size());
        m_terrain.ConnectTerrain(Handle(), info);
    }
    ~ComposingTerrainWindow() { m_terrain.Destroy(); }

    CTerrainManager &Terrain() { return m_terrain; }
    CTerrainManager *GetTerrainManager() override { return &m_terrain; }
    void AddOverlayDrawable(IOverlayDrawable &drawable) override {
        SceneTestWindow::AddOverlayDrawable(drawable);
        m_terrain.GetOverlayManager().AddDrawable(&drawable);
    }
    void RemoveOverlayDrawable(IOverlayDrawable &drawable) override {
        SceneTestWindow::RemoveOverlayDrawable(drawable);
        m_terrain.GetOverlayManager().RemoveDrawable(&drawable);
    }

    // The point (degrees) at fractions of the tile, east and north from its
    // south-west corner.
    static kmt::Vector3D InTile(double east, double north, double altitude = 0.0) {
        const GeoRect r = GetRect(12, 5, 7, 0);
        return {(r.west + east * (r.east - r.west)) / kDegree,
                (r.south + north * (r.north - r.south)) / kDegree, altitude};
    }
    // A square of the tile between two fractions, counter-clockwise.
    static std::vector<kmt::Vector3D> Square(double from, double to, double altitude = 0.0) {
        return {InTile(from, from, altitude), InTile(to, from, altitude), InTile(to, to, altitude),
                InTile(from, to, altitude)};
    }

    // The tile composed (image, heights) as the loader composes it; the
    // canvas keeps them until the next composition.
    std::pair<const uint8_t *, const float *> Compose(int64_t tileId = Tile()) {
        const uint8_t *image = nullptr;
        const float *heights = nullptr;
        uint8_t overlay = 0;
        m_terrain.BuildTileData(tileId, 1, 1, image, heights, overlay);
        return {image, heights};
    }
    // The pixel of a composed image of the tile at fractions of it.
    static std::array<uint8_t, 4> PixelAt(const uint8_t *image, double east, double north) {
        const int i = std::clamp(int(east * 256), 0, 255);
        const int j = std::clamp(int(north * 256), 0, 255);
        const uint8_t *p = image + (size_t(255 - j) * 256 + size_t(i)) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // Whether the tile's record holds the drawable.
    bool RecordHolds(IOverlayDrawable *drawable, int64_t tileId = Tile()) {
        TerrainOverlayTile *record = m_terrain.GetOverlayManager().FindTile(tileId);
        if (!record)
            return false;
        const bool holds = record->drawables.count(drawable) != 0;
        record->lock.Leave();
        return holds;
    }
    // The ids the overlay pick finds at fractions of the tile.
    std::vector<std::string> PickAt(double east, double north, int64_t tileId = Tile()) {
        const kmt::Vector3D at = InTile(east, north);
        COverlayRender canvas(256);
        std::vector<std::string> ids;
        TerrainOverlayTile *record = m_terrain.GetOverlayManager().FindTile(tileId);
        if (!record)
            return ids;
        record->PickDrawables(at.x * kDegree, at.y * kDegree, canvas, ids);
        record->lock.Leave();
        return ids;
    }
    // The reloads asked for since the last call (tile id, 1 imagery or 2 heights).
    std::vector<std::pair<int64_t, int32_t>> TakeRequests() {
        std::lock_guard<std::mutex> guard(m_requestLock);
        return std::exchange(m_requests, {});
    }
    // Whether a reload of that kind was asked for the tile (any tile for -1)
    // since the last call.
    bool Requested(int32_t what, int64_t tileId = Tile()) {
        for (const auto &[id, kind] : TakeRequests())
            if ((tileId == -1 || id == tileId) && kind == what)
                return true;
        return false;
    }

private:
    test::TerrainStoreDouble m_store;
    test::ScopedTerrainDataEngine m_engine{&m_store};
    std::vector<uint8_t> m_blob;
    CTerrainManager m_terrain;
    std::mutex m_requestLock;
    std::vector<std::pair<int64_t, int32_t>> m_requests;
};

// A test whose current window is a ComposingTerrainWindow; the shapes it
// keeps leave the window's overlays at its end.
template <class Shape> class ComposingTerrainTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousRule = SceneWindows::GetRule();
        SceneWindows::SetRule(&window);
    }
    void TearDown() override {
        for (const std::unique_ptr<Shape> &shape : m_shapes)
            shape->RemoveFromAllOverlays();
        SceneWindows::SetRule(m_previousRule);
    }
    Shape &Keep(std::unique_ptr<Shape> shape) {
        m_shapes.push_back(std::move(shape));
        return *m_shapes.back();
    }
    // The items the shape leaves for a tile.
    std::vector<OverlayDrawItem> ItemsOn(Shape &shape, int64_t tileId) {
        COverlayRender canvas(256);
        canvas.SetTile(tileId);
        COverlayBufferObject container;
        shape.OnDrawOverlay(canvas, container);
        return container.GetItems();
    }

    ComposingTerrainWindow window;
    std::vector<std::unique_ptr<Shape>> m_shapes;

private:
    ICurrentWindowRule *m_previousRule = nullptr;
};

} // namespace test
