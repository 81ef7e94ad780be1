#include "terrain/TerrainOverlayManager.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/MathConstants.h"
#include "scene/IOverlayDrawable.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"

namespace {

using tile_pyramid::MakeTileId;
using Reload = std::pair<int64_t, int32_t>;

// A drawable covering a rectangle (radians); modifies heights when asked.
class AreaDrawable : public IOverlayDrawable {
public:
    AreaDrawable(GeoRect area, bool modifier = false) : m_area(area), m_modifier(modifier) {}
    bool Cull(GeoRect *tile) override {
        return tile->west < m_area.east && m_area.west < tile->east && tile->south < m_area.north &&
               m_area.south < tile->north;
    }
    void OnDrawOverlay(COverlayRender &, COverlayBufferObject &) override {}
    bool ModifiesTerrainHeights() const override { return m_modifier; }

private:
    GeoRect m_area;
    bool m_modifier;
};

// Touches every tile but one.
class RefusingDrawable : public IOverlayDrawable {
public:
    explicit RefusingDrawable(int64_t refused) : m_refused(refused) {}
    bool Cull(GeoRect *tile) override {
        const GeoRect r =
            GetRect(tile_pyramid::TileIdRoot(m_refused), tile_pyramid::TileIdLevel(m_refused),
                    tile_pyramid::TileIdX(m_refused), tile_pyramid::TileIdY(m_refused));
        return !(tile->west == r.west && tile->east == r.east && tile->south == r.south &&
                 tile->north == r.north);
    }
    void OnDrawOverlay(COverlayRender &, COverlayBufferObject &) override {}

private:
    int64_t m_refused;
};

// A small area inside tile (root 12, level 5, x 7, y 0).
GeoRect InsideTile(int root, int level, int x, int y) {
    GeoRect rect = GetRect(root, level, x, y);
    const double inset = (rect.east - rect.west) / 4;
    return {rect.west + inset, rect.east - inset, rect.south + inset, rect.north - inset};
}

class TerrainOverlayTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_tree.SetReloadRequest(
            [this](int64_t id, int32_t what) { reloads.emplace_back(id, what); });
        ASSERT_TRUE(m_tree.SetUp());
    }

    // The record of the tile, its lock left at once.
    TerrainOverlayTile *Find(int64_t id) {
        TerrainOverlayTile *record = m_tree.FindTile(id);
        if (record)
            record->lock.Leave();
        return record;
    }

    TerrainOverlayManager m_tree;
    std::vector<Reload> reloads;
};

TEST_F(TerrainOverlayTreeTest, DrawablesAskForTheirKindOfReloadOnce) {
    struct Case {
        const char *name;
        bool modifier;
        int32_t what;
    };
    for (const Case &c : {Case{"shape", false, 1}, Case{"modifier", true, 2}}) {
        reloads.clear();
        AreaDrawable drawable(InsideTile(12, 5, 7, 0), c.modifier);
        m_tree.AddDrawable(&drawable);
        m_tree.AddDrawable(&drawable); // held already: nothing more
        const int64_t root = MakeTileId(12, 0, 0, 0);
        EXPECT_EQ(std::vector<Reload>{Reload(root, c.what)}, reloads) << c.name;
        EXPECT_EQ(c.modifier ? 0 : 1, m_tree.Root(12)->drawableCount) << c.name;
        EXPECT_EQ(c.modifier ? 1 : 0, m_tree.Root(12)->modifierCount) << c.name;
        reloads.clear();
        m_tree.RemoveDrawable(&drawable);
        EXPECT_EQ(std::vector<Reload>{Reload(root, c.what)}, reloads) << c.name;
        EXPECT_EQ(0, m_tree.Root(12)->drawableCount + m_tree.Root(12)->modifierCount);
    }
}

TEST_F(TerrainOverlayTreeTest, NewRecordsLinkTheirAncestorsAndInheritWithoutReloads) {
    AreaDrawable drawable(InsideTile(12, 5, 7, 0));
    m_tree.AddDrawable(&drawable);
    reloads.clear();

    const int64_t tile = MakeTileId(12, 5, 7, 0);
    TerrainOverlayTile *record = m_tree.FindTile(tile);
    ASSERT_NE(record, nullptr);
    // Returned locked: another thread cannot enter it.
    bool enteredElsewhere = true;
    std::thread([&] {
        enteredElsewhere = record->lock.TryEnter();
        if (enteredElsewhere)
            record->lock.Leave();
    }).join();
    EXPECT_FALSE(enteredElsewhere);
    record->lock.Leave();

    EXPECT_TRUE(reloads.empty());
    EXPECT_EQ(32u + 5u, m_tree.RecordsInUse());
    int level = 5;
    int x = 7, y = 0;
    for (TerrainOverlayTile *r = record; r; r = r->parent, --level, x /= 2, y /= 2) {
        EXPECT_EQ(MakeTileId(12, level, x, y), r->tileId);
        EXPECT_EQ(1u, r->drawables.count(&drawable)) << level;
        EXPECT_EQ(1, r->drawableCount) << level;
        if (r->parent) {
            EXPECT_EQ(r, r->parent->children[r->childSlot]) << level;
        }
    }
    EXPECT_EQ(-1, level);
    EXPECT_EQ(record, Find(tile)); // found, not created again

    // A drawable added now sinks to the tile and reloads every record it
    // touches on the way.
    AreaDrawable later(InsideTile(12, 5, 7, 0), true);
    m_tree.AddDrawable(&later);
    EXPECT_EQ(6u, reloads.size());
    EXPECT_EQ(Reload(tile, 2), reloads.front()); // children before their parent
}

TEST_F(TerrainOverlayTreeTest, RemovalStopsAtARecordThatLacksTheDrawable) {
    const int64_t child = MakeTileId(3, 1, 1, 1);
    const int64_t grandchild = MakeTileId(3, 2, 2, 2);
    TerrainOverlayTile *grand = Find(grandchild);
    TerrainOverlayTile *middle = Find(child);
    // Touches the root and the grandchild but not the child record.
    RefusingDrawable drawable(child);
    m_tree.AddDrawable(&drawable);
    ASSERT_EQ(0u, middle->drawables.size());
    ASSERT_EQ(0u, grand->drawables.size());
    // Put into the grandchild by hand, behind a parent that lacks it.
    grand->AddDrawable(&drawable, true);
    ASSERT_EQ(1u, grand->drawables.size());
    m_tree.RemoveDrawable(&drawable);
    EXPECT_EQ(0u, m_tree.Root(3)->drawables.size());
    EXPECT_EQ(1u, grand->drawables.count(&drawable));
    grand->RemoveDrawable(&drawable);
}

TEST_F(TerrainOverlayTreeTest, ResetKeepsOnlyEmptyRoots) {
    AreaDrawable drawable(InsideTile(12, 5, 7, 0));
    m_tree.AddDrawable(&drawable);
    Find(MakeTileId(12, 5, 7, 0));
    Find(MakeTileId(20, 3, 1, 2));
    m_tree.Reset();
    EXPECT_EQ(32u, m_tree.RecordsInUse());
    for (int root = 0; root < 32; ++root) {
        const TerrainOverlayTile *record = m_tree.Root(root);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(MakeTileId(root, 0, 0, 0), record->tileId);
        EXPECT_TRUE(record->drawables.empty());
        EXPECT_EQ(0, record->drawableCount);
        EXPECT_TRUE(std::all_of(std::begin(record->children), std::end(record->children),
                                [](TerrainOverlayTile *c) { return c == nullptr; }));
    }
    // A new record under a reset root inherits nothing.
    EXPECT_TRUE(Find(MakeTileId(12, 5, 7, 0))->drawables.empty());
}

TEST_F(TerrainOverlayTreeTest, AFullPoolReusesTheLeastRecentTileBeforeItsAncestors) {
    const int64_t oldTile = MakeTileId(0, 2, 0, 0);
    TerrainOverlayTile *oldRecord = Find(oldTile);
    TerrainOverlayTile *oldParent = oldRecord->parent;
    // Fill the pool breadth first below another root: one new record each.
    for (int level = 1; level <= 7 && m_tree.RecordsInUse() < TerrainOverlayManager::kRecordCount;
         ++level) {
        const int side = 1 << level;
        for (int y = 0; y < side && m_tree.RecordsInUse() < TerrainOverlayManager::kRecordCount;
             ++y)
            for (int x = 0; x < side && m_tree.RecordsInUse() < TerrainOverlayManager::kRecordCount;
                 ++x)
                Find(MakeTileId(5, level, x, y));
    }
    ASSERT_EQ(TerrainOverlayManager::kRecordCount, m_tree.RecordsInUse());

    TerrainOverlayTile *first = Find(MakeTileId(9, 1, 0, 0));
    EXPECT_EQ(oldRecord, first);
    EXPECT_EQ(nullptr, oldParent->children[0]); // unlinked from its old parent
    TerrainOverlayTile *second = Find(MakeTileId(9, 1, 1, 0));
    EXPECT_EQ(oldParent, second);
    EXPECT_EQ(MakeTileId(9, 1, 1, 0), second->tileId);
    EXPECT_EQ(TerrainOverlayManager::kRecordCount, m_tree.RecordsInUse());
    for (int root = 0; root < 32; ++root)
        EXPECT_EQ(MakeTileId(root, 0, 0, 0), m_tree.Root(root)->tileId);
}

// Fills the middle half of every tile it draws on with one colour.
class SquareDrawable : public IOverlayDrawable {
public:
    SquareDrawable(std::string id, uint32_t colour, int32_t order)
        : m_id(std::move(id)), m_colour(colour), m_order(order) {}
    bool Cull(GeoRect *) override { return true; }
    void OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &items) override {
        ++calls;
        const double side = canvas.GetSide();
        OverlayDrawItem fill(OverlayDrawItem::kFill, m_id);
        fill.secondColor = m_colour;
        fill.points = {{side / 4, side / 4},
                       {3 * side / 4, side / 4},
                       {3 * side / 4, 3 * side / 4},
                       {side / 4, 3 * side / 4}};
        items.AddItem(std::move(fill));
        items.SetDrawOrder(m_order);
    }
    int calls = 0;

private:
    std::string m_id;
    uint32_t m_colour;
    int32_t m_order;
};

TEST_F(TerrainOverlayTreeTest, RecordsDrawByDrawOrderAndPickTheTopmostDrawable) {
    // Map order is by address; the draw order alone decides what is on top
    // (here the one at the higher address, so that map order would differ).
    SquareDrawable shapes[2] = {{"blue", 0xFFFF0000u, 1}, {"red", 0xFF0000FFu, 2}};
    for (SquareDrawable &shape : shapes)
        m_tree.AddDrawable(&shape);
    const int64_t tile = MakeTileId(12, 5, 7, 0);
    COverlayRender canvas(256);
    for (int pass = 0; pass < 2; ++pass) {
        TerrainOverlayTile *record = m_tree.FindTile(tile);
        canvas.Clear();
        record->DrawDrawables(canvas);
        record->lock.Leave();
        const uint8_t *centre = canvas.PixelAt(128, 128);
        EXPECT_EQ(255, centre[0]);
        EXPECT_EQ(0, centre[2]);
        EXPECT_EQ(255, centre[3]);
        EXPECT_EQ(0, canvas.PixelAt(10, 10)[3]);
    }
    // Items are made once per record and kept.
    EXPECT_EQ(1, shapes[0].calls);

    const GeoRect rect = GetRect(12, 5, 7, 0);
    COverlayRender pickCanvas(256);
    std::vector<std::string> ids;
    TerrainOverlayTile *record = m_tree.FindTile(tile);
    EXPECT_TRUE(record->PickDrawables((rect.west + rect.east) / 2, (rect.south + rect.north) / 2,
                                      pickCanvas, ids));
    // Nothing beside the squares.
    std::vector<std::string> none;
    EXPECT_FALSE(record->PickDrawables(rect.west + 1e-6, rect.south + 1e-6, pickCanvas, none));
    record->lock.Leave();
    // One id for each of the nine pixels around the point, from the topmost
    // drawable that covers it.
    ASSERT_EQ(9u, ids.size());
    EXPECT_TRUE(
        std::all_of(ids.begin(), ids.end(), [&](const std::string &id) { return id == "red"; }));
    EXPECT_TRUE(none.empty());

    // A stopped tree neither draws nor picks.
    m_tree.Release();
    EXPECT_EQ(nullptr, m_tree.FindTile(tile));
}

TEST_F(TerrainOverlayTreeTest, DrawablesOfEqualOrderPaintInTheOrderTheyWereMade) {
    // Made in the opposite order of their addresses: the later one, at the
    // lower address, is on top.
    std::optional<SquareDrawable> slots[2];
    slots[1].emplace("red", 0xFF0000FFu, 0);
    slots[0].emplace("blue", 0xFFFF0000u, 0);
    m_tree.AddDrawable(&*slots[0]);
    m_tree.AddDrawable(&*slots[1]);
    TerrainOverlayTile *record = m_tree.FindTile(MakeTileId(12, 5, 7, 0));
    COverlayRender canvas(256);
    canvas.Clear();
    record->DrawDrawables(canvas);
    record->lock.Leave();
    const uint8_t *centre = canvas.PixelAt(128, 128);
    EXPECT_EQ(0, centre[0]);
    EXPECT_EQ(255, centre[2]);
    // The pick finds the one on top.
    const GeoRect rect = GetRect(12, 5, 7, 0);
    COverlayRender pickCanvas(256);
    std::vector<std::string> ids;
    record = m_tree.FindTile(MakeTileId(12, 5, 7, 0));
    EXPECT_TRUE(record->PickDrawables((rect.west + rect.east) / 2, (rect.south + rect.north) / 2,
                                      pickCanvas, ids));
    record->lock.Leave();
    ASSERT_FALSE(ids.empty());
    EXPECT_TRUE(
        std::all_of(ids.begin(), ids.end(), [](const std::string &id) { return id == "blue"; }));
    m_tree.Release();
}

} // namespace
