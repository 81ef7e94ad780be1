// Two viewer windows, each reading its own store and showing a city layer of
// its own, cull, page in, draw and query their entities at once while the
// host recolours the entities through their proxies; then one window's layer
// goes and the window leaves while the other goes on drawing its city. Run
// under ThreadSanitizer in CI.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ViewerCity.h"
#include "ViewerTestSupport.h"
#include "core/CLockable.h"
#include "scene/CInformationTree.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

// One window with its own store, its city of one roof and the roof's colour.
struct CityWindow {
    HWND hWnd = nullptr;
    CGLWindow *window = nullptr;
    test::ViewerCity city;
    CSceneLayer *layer = nullptr;
    std::function<bool(int r, int g, int b)> isRoof;
};

// The window's picture: how many pixels show each city's roof.
std::array<int, 2> CountRoofs(HWND hWnd, const std::array<CityWindow *, 2> &cities) {
    // The host's calls act on the current window.
    EXPECT_TRUE(WindowRegistry::Activate(hWnd));
    int width = kWidth, height = kHeight;
    const unsigned char *bgr = TerrainViewer::instance().utils.CaptureScreen(hWnd, width, height);
    std::array<int, 2> counts = {0, 0};
    if (!bgr)
        return counts;
    for (int i = 0; i < width * height; ++i) {
        const unsigned char *p = bgr + size_t(i) * 3;
        for (size_t c = 0; c < 2; ++c)
            counts[c] += cities[c]->isRoof(p[2], p[1], p[0]) ? 1 : 0;
    }
    return counts;
}

// When the render thread last queried the entity's occlusion (read under
// the layer's lock, which keeps the entity, and the entity's own).
int32_t OcclusionTime(CSceneLayer &layer, const MyGUID &id) {
    ScopedLock item(layer);
    CSceneEntity *entity = layer.GetEntity(id);
    if (!entity)
        return -1;
    ScopedLock lock(*entity);
    return entity->GetOcclusionTime();
}

class SceneLayerTwoWindowsConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EventRecorder::Install();
        WindowRegistry::SetMaxWindowCount(3);
        g_renderSettings.showCompass = false;
        g_renderSettings.showLogo = false;
        g_renderSettings.showScaleBar = false;
        g_renderSettings.showCameraInfo = false;
        g_renderSettings.showHelpInfo = false;
    }
    void TearDown() override {
        for (CityWindow *c : {&m_a, &m_b})
            Leave(*c);
        g_renderSettings = RenderSettings{};
    }
    // A window over its own store: one roof 200 m square, 30 m up, seen
    // whole from 1.2 km above it (a building wholly in view is queried).
    void Open(CityWindow &c, const wchar_t *name, double east,
              const std::array<uint8_t, 4> &rgba) {
        c.hWnd = test::MakeOffScreenWindow(kWidth, kHeight);
        ASSERT_EQ(0, TerrainViewer::instance().entry(c.hWnd));
        c.window = WindowRegistry::Find(c.hWnd);
        ASSERT_NE(nullptr, c.window);
        test::ViewerCity::Square roof{.east = east, .north = 0.0, .half = 100.0, .height = 30.0,
                                      .rgba = rgba};
        ASSERT_NO_FATAL_FAILURE(c.city.Build(name, {roof}));
        c.layer = c.city.ShowIn(c.hWnd);
        ASSERT_NE(nullptr, c.layer);
        const auto [latitude, longitude] = c.city.CentreDegrees();
        // East of the centre by `east` metres: a degree of longitude there
        // is cos(latitude) times a degree of the equator.
        const double metresPerDegree = 6378137.0 * 3.14159265358979323846 / 180.0 *
                                       std::cos(latitude * 3.14159265358979323846 / 180.0);
        test::LookStraightDown(*c.window, 1250.0, latitude, longitude + east / metresPerDegree);
    }
    void Leave(CityWindow &c) {
        if (!c.hWnd)
            return;
        if (c.layer) {
            WindowRegistry::Activate(c.hWnd);
            CInformationTree::DeleteItem(c.hWnd, c.layer->GetID());
            c.layer = nullptr;
        }
        TerrainViewer::instance().leave(c.hWnd);
        platform::DestroyHostWindow(c.hWnd);
        TerrainViewer::instance().setKelvoran(c.hWnd, nullptr);
        c.hWnd = nullptr;
    }
    // Pictures of the window until its own roof covers `minimum` pixels
    // (a minute at most); the last counts, [city].
    std::array<int, 2> WaitForRoof(CityWindow &c, size_t own, int minimum) {
        std::array<int, 2> counts = {0, 0};
        test::WaitFor([&] {
            counts = CountRoofs(c.hWnd, {&m_a, &m_b});
            return counts[own] >= minimum;
        });
        return counts;
    }

    CityWindow m_a, m_b;
};

// Magenta and cyan, lit or not.
bool Magenta(int r, int g, int b) {
    return r > 80 && b > 80 && std::abs(r - b) < 40 && g < r / 3;
}
bool Cyan(int r, int g, int b) {
    return g > 80 && b > 80 && std::abs(g - b) < 40 && r < g / 3;
}

TEST_F(SceneLayerTwoWindowsConcurrencyTest, EachWindowCullsQueriesAndDrawsItsOwnCity) {
    m_a.isRoof = Magenta;
    m_b.isRoof = Cyan;
    // 3 km apart: neither window's view reaches the other's roof, though
    // both cull both layers (the tree is shared).
    ASSERT_NO_FATAL_FAILURE(Open(m_a, L"west.scene", 0.0, {255, 0, 255, 255}));
    ASSERT_NO_FATAL_FAILURE(Open(m_b, L"east.scene", 3000.0, {0, 255, 255, 255}));

    // The roof spans about a sixth of the window's width and height.
    constexpr int kRoofPixels = 40;
    const std::array<CityWindow *, 2> windows = {&m_a, &m_b};
    for (size_t own = 0; own < 2; ++own) {
        const std::array<int, 2> counts = WaitForRoof(*windows[own], own, kRoofPixels);
        EXPECT_GE(counts[own], kRoofPixels) << "window " << own << " shows its own roof";
        EXPECT_EQ(0, counts[1 - own]) << "window " << own << " shows no roof of the other city";
    }

    // The host recolours both roofs through their proxies while both render
    // threads cull, draw and query them; each entity is queried again (every
    // two seconds while wholly in view).
    std::array<CEntityProxy *, 2> proxies = {};
    std::array<int32_t, 2> queried = {};
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(WindowRegistry::Activate(windows[i]->hWnd));
        proxies[i] = windows[i]->layer->GetEntityProxy(windows[i]->city.EntityIds()[0]);
        ASSERT_NE(nullptr, proxies[i]);
        queried[i] = OcclusionTime(*windows[i]->layer, windows[i]->city.EntityIds()[0]);
    }
    for (int round = 0; round < 20; ++round)
        for (CEntityProxy *proxy : proxies)
            proxy->SetColor(round % 2 ? 0xFFFFFFFFu : 0xFF808080u);
    for (size_t i = 0; i < 2; ++i) {
        CityWindow &c = *windows[i];
        EXPECT_TRUE(test::WaitFor([&] {
            return OcclusionTime(*c.layer, c.city.EntityIds()[0]) > queried[i];
        })) << "window " << i << " queries its roof again";
        proxies[i]->Reset();
    }

    // The west window's layer goes and the window leaves; the east one goes
    // on drawing its roof.
    Leave(m_a);
    const int passes = test::EventRecorder::passes + 6;
    EXPECT_TRUE(test::WaitFor([&] { return test::EventRecorder::passes >= passes; }));
    const std::array<int, 2> counts = WaitForRoof(m_b, 1, kRoofPixels);
    EXPECT_GE(counts[1], kRoofPixels);
}

} // namespace
