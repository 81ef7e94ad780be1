#include "FeatureLayer/CFeatureLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FeatureLayer/CFeatureBlock.h"
#include "FeatureLayer/CGeometryProxy.h"
#include "FeatureLayer/TestBlockKind.h"
#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneLock.h"
#include "viewer/CGLWindow.h"
#include "viewer/TerrainViewer.h"

namespace {

// A feature layer in a running viewer's window with one loaded cell that
// holds feature 17; the layer is found under its id like any tree object.
class FeatureLayerFocusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_viewer.Start());
        m_info.geographic = 1;
        m_info.sourceKind = 1;
        m_layer = new CFeatureLayer();
        m_layer->SetFeatureInfo(&m_info);
        m_layer->SetScene(m_viewer.window);
        m_layer->SetLayerStyle(test::ScopedPointBlockKind::Style(0));
        kmt::Vector3D center;
        GeodeticToWorld(center);
        m_layer->SetBlockGrid({CFeatureBlockLinker(0, center, 1e4)});
        const std::vector<uint8_t> record = test::ScopedPointBlockKind::Record({17});
        CFeatureBlock *block = CFeatureBlock::Create(nullptr, 0, m_layer, record.data(),
                                                     static_cast<int>(record.size()));
        ASSERT_TRUE(block);
        ASSERT_TRUE(m_layer->AddBlock(0, block));
        ScopedLock lock(&SceneLock());
        ASSERT_TRUE(Registry().Register(m_layer->GetID(), m_layer));
    }
    void TearDown() override {
        // The window releases the layer after its frames, or at its teardown.
        if (m_layer)
            m_viewer.window->Scene().RemoveObject(m_layer->GetID());
        m_viewer.Stop();
    }
    ObjectRegistry &Registry() { return m_viewer.window->GetObjectRegistry(); }
    static TerrainViewer_Render &render() { return TerrainViewer::instance().render; }

    test::ScopedPointBlockKind m_kind;
    FEATUREINFO m_info;
    CFeatureLayer *m_layer = nullptr;
    test::RunningViewer m_viewer;
};

// The layer joins the current window's focus set through the viewer's focus
// call whether or not a loaded cell holds the feature yet, so that the cell
// that brings it later is drawn highlighted.
TEST_F(FeatureLayerFocusTest, FocusingAFeatureFocusesItsLayerInTheCurrentWindow) {
    m_layer->AddFocus(8); // no cell holds it
    EXPECT_TRUE(Registry().IsFocused(m_layer));
    EXPECT_TRUE(m_layer->IsFocused(8));
    // The window's clearing deselects the layer, which drops its focus.
    EXPECT_TRUE(render().ClearFocus(m_viewer.hWnd));
    EXPECT_FALSE(Registry().IsFocused(m_layer));
    EXPECT_FALSE(m_layer->IsFocused(8));
}

// The host focuses a feature by its proxy's id: the proxy is selected, the
// layer records the feature and joins the focus set through the same call,
// nested in the first.
TEST_F(FeatureLayerFocusTest, TheFacadeFocusesAFeatureByItsProxyId) {
    const std::string id = m_layer->GetID() + "/17";
    ASSERT_TRUE(render().AddFocus(m_viewer.hWnd, id));
    EXPECT_TRUE(m_layer->IsFocused(17));
    CGeometryProxy *proxy = m_layer->GetGeometryProxy(17);
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(Registry().IsFocused(proxy));
    EXPECT_TRUE(Registry().IsFocused(m_layer));
    EXPECT_EQ(Registry().GetFocused().size(), 2u);
    // Again: nothing is added twice.
    ASSERT_TRUE(render().AddFocus(m_viewer.hWnd, id));
    EXPECT_EQ(Registry().GetFocused().size(), 2u);
    EXPECT_TRUE(render().ClearFocus(m_viewer.hWnd));
    EXPECT_FALSE(m_layer->IsFocused(17));
}

} // namespace
