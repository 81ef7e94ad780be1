#include "FeatureLayer/CFeatureLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "FeatureLayer/CFeatureBlock.h"
#include "TestBlockKind.h"
#include "core/CCoordSystem.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "scene/SceneTestWindow.h"

namespace {

// A layer of a window with a grid of cells 10 degrees apart along the
// equator, each one degree on a side, and blocks of the test's own kind.
class BlockTableTest : public testing::Test {
protected:
    void SetUp() override {
        m_info.geographic = 1;
        m_info.sourceKind = 1;
        m_layer.SetFeatureInfo(&m_info);
        m_layer.SetScene(&m_window);
        m_layer.SetLayerStyle(test::ScopedPointBlockKind::Style(AltitudeClampToGround));
        std::vector<CFeatureBlockLinker> &cells = m_cells;
        for (int64_t id = 0; id < 3; ++id) {
            kmt::Vector3D center(0.0, 0.0, 10.0 * double(id));
            GeodeticToWorld(center);
            CFeatureBlockLinker cell(id, center, 1e5);
            cell.geoLongitude = 10.0 * double(id);
            cell.angularSize = 0.5;
            cells.push_back(cell);
        }
        m_layer.SetBlockGrid(cells);
    }
    // A block of the cell's features, built and published as the loader does.
    CFeatureBlock *Load(int64_t id, const std::vector<uint32_t> &features) {
        const std::vector<uint8_t> record =
            test::ScopedPointBlockKind::Record(features, 10.0 * double(id));
        std::unique_ptr<CFeatureBlock> block(CFeatureBlock::Create(
            &m_window, id, &m_layer, record.data(), int32_t(record.size())));
        EXPECT_TRUE(block);
        if (!block || !m_layer.AddBlock(uint64_t(id), block.get()))
            return nullptr;
        m_layer.SetBlockState(uint64_t(id), CFeatureLayer::kBlockLoaded);
        return block.release();
    }
    static bool Holds(const std::vector<IOverlayDrawable *> &list, CFeatureBlock *block) {
        return std::count(list.begin(), list.end(), static_cast<IOverlayDrawable *>(block)) != 0;
    }

    test::ScopedPointBlockKind m_kind;
    std::vector<CFeatureBlockLinker> m_cells;
    SceneTestWindow m_window;
    FEATUREINFO m_info;
    CFeatureLayer m_layer;
};

// The load state belongs to the grid's cells: an id outside the grid stays
// unknown whatever is asked of it.
TEST_F(BlockTableTest, StatesBelongToTheGridsCells) {
    m_layer.SetBlockState(1, CFeatureLayer::kBlockFailed);
    EXPECT_EQ(m_layer.GetBlockState(1), CFeatureLayer::kBlockFailed);
    m_layer.SetBlockState(7, CFeatureLayer::kBlockLoading);
    EXPECT_EQ(m_layer.GetBlockState(7), CFeatureLayer::kBlockUnknown);
    EXPECT_EQ(m_layer.GetBlockCount(), 3u);
    const std::vector<uint8_t> record = test::ScopedPointBlockKind::Record({1});
    std::unique_ptr<CFeatureBlock> stray(
        CFeatureBlock::Create(&m_window, 7, &m_layer, record.data(), int32_t(record.size())));
    ASSERT_TRUE(stray);
    EXPECT_FALSE(m_layer.AddBlock(7, stray.get())); // the caller keeps it
    EXPECT_FALSE(m_layer.RemoveBlock(7));
    EXPECT_FALSE(m_layer.RemoveBlock(0)); // a cell without block
    EXPECT_FALSE(m_layer.AddBlockCell(CFeatureBlockLinker(2)));
}

// A cell loaded again (after a style change) takes the new block: the older
// one leaves the overlay and the layer, and its later clean-up by the memory
// monitor leaves the new one published.
TEST_F(BlockTableTest, ANewBlockReplacesTheCellsOlderOne) {
    CFeatureBlock *older = Load(1, {4});
    ASSERT_TRUE(older);
    CFeatureBlock *newer = Load(1, {4, 5});
    ASSERT_TRUE(newer);
    EXPECT_TRUE(older->IsUnlinked());
    EXPECT_FALSE(newer->IsUnlinked());
    EXPECT_TRUE(Holds(m_window.overlayRemoves, older));
    EXPECT_FALSE(Holds(m_window.overlayRemoves, newer));
    const size_t removals = m_window.overlayRemoves.size();
    older->OnCleanUp(); // deletes it, touching neither the layer nor the window
    EXPECT_EQ(m_window.overlayRemoves.size(), removals);
    EXPECT_TRUE(m_layer.HasBlock(1));
    EXPECT_EQ(m_layer.GetBlockState(1), CFeatureLayer::kBlockLoaded);
    EXPECT_TRUE(m_layer.GetGeometryProxy(5));
    newer->OnCleanUp();
    EXPECT_FALSE(m_layer.HasBlock(1));
    EXPECT_EQ(m_layer.GetBlockState(1), CFeatureLayer::kBlockNotRequested);
}

// Focus asked for before any block held the feature: the block that brings
// it draws it highlighted, and the window's focus pass gets the layer.
TEST_F(BlockTableTest, ABlockBringingFocusedFeaturesEntersTheFocusRegistry) {
    Load(0, {1});
    m_layer.AddFocus(9);
    EXPECT_FALSE(m_window.registry.IsFocused(&m_layer));
    CFeatureBlock *block = Load(2, {9});
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->GetFocusSet().IsInside(9));
    EXPECT_TRUE(m_window.registry.IsFocused(&m_layer));
    m_window.registry.RemoveFocus(&m_layer);
}

// The visible mask drapes or undrapes every loaded clamped block; the
// terrain switch and a height change restart the blocks' height refinement,
// the latter only where its square meets the cell's (touching counts).
TEST_F(BlockTableTest, MaskAndTerrainChangesReachTheLoadedBlocks) {
    CFeatureBlock *first = Load(0, {1});
    CFeatureBlock *second = Load(1, {2});
    ASSERT_TRUE(first && second);
    m_layer.SetVisibleMask(255); // unchanged
    EXPECT_TRUE(m_window.overlayAdds.empty());
    m_layer.SetVisibleMask(0);
    EXPECT_TRUE(Holds(m_window.overlayRemoves, first) && Holds(m_window.overlayRemoves, second));
    m_layer.SetVisibleMask(4);
    EXPECT_TRUE(Holds(m_window.overlayAdds, first) && Holds(m_window.overlayAdds, second));

    struct Case {
        double longitude, halfSize;
        bool first, second;
    };
    const Case cases[] = {
        {5.0, 1.0, false, false},  // between the cells
        {1.5, 1.0, true, false},   // touches the first cell's edge
        {5.0, 4.5, true, true},    // reaches both
        {11.6, 1.0, false, false}, // just past the second cell
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.longitude);
        m_layer.SetBlockGrid(m_cells); // fresh blocks for each case
        CFeatureBlock *a = Load(0, {1});
        CFeatureBlock *b = Load(1, {2});
        ASSERT_TRUE(a && b);
        m_layer.UpdateAltitude({c.longitude, 0.0, c.halfSize});
        EXPECT_EQ(a->GetRefineLevel() != 0, c.first);
        EXPECT_EQ(b->GetRefineLevel() != 0, c.second);
    }
    m_layer.SetBlockGrid(m_cells);
    CFeatureBlock *a = Load(0, {1});
    CFeatureBlock *b = Load(2, {2});
    ASSERT_TRUE(a && b);
    m_layer.SetDEMMode(true);
    EXPECT_NE(a->GetRefineLevel(), 0);
    EXPECT_NE(b->GetRefineLevel(), 0);
}

} // namespace
