/*
 * Tests the analysis modes, measurement, viewshed angles and configuration switches at two levels.
 * The first fixture calls the window's own methods and needs no render thread. The second starts a
 * real viewer on an off-screen window and goes through the TerrainViewer facades, then reads the
 * result back from the window found in the registry. Many of its calls are repeated with a second
 * handle that was never entered, and these must leave the current viewer as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "NavigationTestWindow.h"
#include "ViewerTestSupport.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace navtest {
namespace {

using kmt::Vector3D;

// The analysis state of a window without its render thread.
class AnalysisStateTest : public NavigationTest {};

// State 2 and two points are set first so that there is something to clear. Mode 3 has already
// switched the interaction mode to 12, so once the event list is emptied, starting mode 5 must add
// no further mode event.
TEST_F(AnalysisStateTest, StartingAMeasurementEmptiesItAndSwitchesToModeTwelve) {
    m_window->StartAnalysis(3);
    m_window->SetMeasurePoints({World(0.0, 0.0, 0.0), World(0.0, 0.0, 1e-5)}, 2);
    ModeEvents::List().clear();
    m_window->StartAnalysis(5);
    EXPECT_EQ(5, m_window->GetAnalysisMode());
    EXPECT_EQ(12, m_window->GetInteractiveMode());
    EXPECT_EQ(0, m_window->GetMeasureState());
    EXPECT_TRUE(m_window->GetMeasurePoints().empty());
    EXPECT_TRUE(m_window->IsAnalysisDirty());
    EXPECT_TRUE(ModeEvents::List().empty()) << "already in mode 12";

    // Stopping a measurement returns to free navigation.
    m_window->StopAnalysis();
    EXPECT_EQ(0, m_window->GetAnalysisMode());
    EXPECT_EQ(0, m_window->GetInteractiveMode());
}

TEST_F(AnalysisStateTest, ViewshedAndShadowKeepTheInteractionMode) {
    // Starting from 2 rather than 0 matters: a stop that returned to free navigation, as it does
    // after a measurement, would show up as 0 here.
    m_window->SetInteractiveMode(2);
    for (uint8_t mode : {1, 2}) {
        m_window->StartAnalysis(mode);
        EXPECT_EQ(mode, m_window->GetAnalysisMode());
        // The cast makes a failure message print the number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(2, m_window->GetInteractiveMode()) << int(mode);
        m_window->StopAnalysis();
        EXPECT_EQ(0, m_window->GetAnalysisMode());
        EXPECT_EQ(2, m_window->GetInteractiveMode()) << int(mode);
    }
}

TEST_F(AnalysisStateTest, ModeZeroAndModesAboveFiveChangeNothing) {
    m_window->StartAnalysis(1);
    m_window->DrawMeasureOverlay(); // takes the dirty flag
    ASSERT_FALSE(m_window->IsAnalysisDirty());
    // These are the values next to the valid range 1 to 5 and the largest a uint8_t holds.
    // Analysis 1 stays active with its dirty flag taken, so an ignored call can be told from one
    // that restarts or stops it.
    for (uint8_t mode : {0, 6, 255}) {
        m_window->StartAnalysis(mode);
        EXPECT_EQ(1, m_window->GetAnalysisMode()) << int(mode);
        EXPECT_FALSE(m_window->IsAnalysisDirty()) << int(mode);
        EXPECT_EQ(0, m_window->GetInteractiveMode()) << int(mode);
    }
}

// The stored half angle is held between 5 and 89.5 degrees. An opening of 9 halves to 4.5 and is
// raised to 5, 400 halves to 200 and is cut to 89.5, and -20 ends at 5.
TEST_F(AnalysisStateTest, ViewshedOpeningsKeepHalfTheAngleWithinLimits) {
    const struct {
        double degrees;
        double half;
    } cases[] = {{30.0, 15.0}, {9.0, 5.0}, {10.0, 5.0}, {179.0, 89.5}, {400.0, 89.5}, {-20.0, 5.0}};
    for (const auto &c : cases) {
        m_window->SetViewshedAngleHor(c.degrees);
        m_window->SetViewshedAngleVer(c.degrees);
        double hor = 0.0, ver = 0.0;
        m_window->GetViewshedHalfAngles(hor, ver);
        EXPECT_EQ(c.half, hor) << c.degrees;
        EXPECT_EQ(c.half, ver) << c.degrees;
    }
}

TEST(ConfigFacade, MinimumAltitudeIsAtLeastTwoMetres) {
    TerrainViewer_Config &config = TerrainViewer::instance().config;
    // NaN compares false with everything, so a plain "less than 2" check would let it through; it
    // has to end at 2 as well.
    for (const auto &[metres, stored] : {std::pair{1.0, 2.0},
                                         {-5.0, 2.0},
                                         {std::numeric_limits<double>::quiet_NaN(), 2.0},
                                         {2.0, 2.0},
                                         {7.5, 7.5}}) {
        config.SetMinAltitude(metres);
        EXPECT_EQ(stored, GetNavigationSettings().minAltitude.load()) << metres;
    }
    // The setting is read through a global accessor, not a window, so the last value, 7.5, would
    // otherwise carry over into later tests of the same process.
    config.SetMinAltitude(2.0);
}

// The facades on a running viewer, and on a handle that is not the current
// viewer's.
class AnalysisFacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EventRecorder::Install();
        m_hWnd = test::MakeOffScreenWindow(64, 48);
        ASSERT_EQ(0, TerrainViewer::instance().entry(m_hWnd));
        m_window = WindowRegistry::Find(m_hWnd);
        // A fatal failure here skips the test body and the creation of the second window, but
        // TearDown still runs. That is why it checks both handles for null.
        ASSERT_NE(nullptr, m_window);
        m_other = test::MakeOffScreenWindow(64, 48);
    }
    void TearDown() override {
        if (m_hWnd) {
            // The viewer leaves the window before the window itself is destroyed.
            TerrainViewer::instance().leave(m_hWnd);
            platform::DestroyHostWindow(m_hWnd);
        }
        if (m_other)
            platform::DestroyHostWindow(m_other);
    }

    HWND m_hWnd = nullptr;
    HWND m_other = nullptr;
    // Looked up in the registry and not owned by the fixture, which never deletes it.
    CGLWindow *m_window = nullptr;
};

TEST_F(AnalysisFacadeTest, VisualAnalysisActsOnTheCurrentViewerOnly) {
    TerrainViewer_VisualAnalysis &analysis = TerrainViewer::instance().visualAnalysis;
    EXPECT_FALSE(analysis.StartAnalyse(m_other, 3));
    EXPECT_FALSE(analysis.AddOccluder(m_other, "a"));
    // The refused start on the other handle must not have reached the current viewer either.
    EXPECT_EQ(0, analysis.GetAnalysisMode(m_hWnd));

    EXPECT_TRUE(analysis.StartAnalyse(m_hWnd, 4));
    EXPECT_EQ(4, analysis.GetAnalysisMode(m_hWnd));
    EXPECT_EQ(0, analysis.GetAnalysisMode(m_other));
    EXPECT_EQ(12, TerrainViewer::instance().camera.GetInteractiveMode(m_hWnd));
    analysis.StopAnalyse(m_other);
    EXPECT_EQ(4, analysis.GetAnalysisMode(m_hWnd));
    analysis.StopAnalyse(m_hWnd);
    EXPECT_EQ(0, analysis.GetAnalysisMode(m_hWnd));
    EXPECT_EQ(0, TerrainViewer::instance().camera.GetInteractiveMode(m_hWnd));

    // Positions are source coordinates (degrees and metres by default).
    analysis.SetViewerPosition(m_hWnd, 90.0, 0.0, 100.0);
    analysis.SetTargetPosition(m_hWnd, 0.0, 90.0, 0.0);
    analysis.SetViewerPosition(m_other, 0.0, 0.0, 0.0);
    // Longitude 90 on the equator is the +y axis and latitude 90 the +z axis. Had the call with
    // the other handle counted, the start would lie on +x. The tolerance absorbs the rounding of
    // cos(90°), which is not exactly zero in doubles.
    EXPECT_LT(kmt::Distance(m_window->GetMeasureStart(), Vector3D(0.0, kEarthRadius + 100.0, 0.0)),
              1e-6);
    EXPECT_LT(kmt::Distance(m_window->GetMeasureEnd(), Vector3D(0.0, 0.0, kEarthRadius)), 1e-6);

    analysis.SetViewshedAngleHor(m_hWnd, 60.0);
    analysis.SetViewshedAngleVer(m_other, 60.0);
    double hor = 0.0, ver = 0.0;
    m_window->GetViewshedHalfAngles(hor, ver);
    EXPECT_EQ(30.0, hor);
    // The vertical opening was set only through the other handle, so it keeps its earlier 15; had
    // the call been accepted it would read 30.
    EXPECT_EQ(15.0, ver);

    const bool dirty = m_window->IsAnalysisDirty();
    EXPECT_TRUE(analysis.AddOccluder(m_hWnd, "house"));
    EXPECT_EQ(std::set<std::string>{"house"}, m_window->GetOccluders());
    analysis.ClearOccluder(m_other);
    EXPECT_EQ(1u, m_window->GetOccluders().size());
    analysis.ClearOccluder(m_hWnd);
    EXPECT_TRUE(m_window->GetOccluders().empty());
    EXPECT_EQ(dirty, m_window->IsAnalysisDirty()) << "occluders alone do not redo the analysis";
}

TEST_F(AnalysisFacadeTest, ConfigSwitchesReachTheCurrentViewer) {
    TerrainViewer_Config &config = TerrainViewer::instance().config;
    EXPECT_TRUE(config.GetRenderEnabled(m_hWnd));
    EXPECT_FALSE(config.GetRenderEnabled(m_other));
    config.EnableRender(m_other, false);
    EXPECT_TRUE(config.GetRenderEnabled(m_hWnd));
    config.EnableRender(m_hWnd, false);
    EXPECT_FALSE(config.GetRenderEnabled(m_hWnd));
    config.EnableRender(m_hWnd, true);

    config.EnableJoystick(m_hWnd, true);
    EXPECT_TRUE(m_window->IsJoystickEnabled());
    config.EnableJoystick(m_other, false);
    EXPECT_TRUE(m_window->IsJoystickEnabled());
    config.EnableJoystick(m_hWnd, false);
    EXPECT_FALSE(m_window->IsJoystickEnabled());

    // Returns once the render thread has reset the scene.
    config.Reset(m_other);
    config.Reset(m_hWnd);
    EXPECT_FALSE(m_window->IsResetRequested());
}

} // namespace
} // namespace navtest
