/*
 * Drives the viewer through the facades its host calls and checks the effect in the scene, the
 * shared settings or the log. The first tests need no window: they cover coordinate systems,
 * buffer settings and display switches on the one viewer instance, so they put changed values back
 * for the tests that follow. The fixture then starts a viewer and adds a second window that is not
 * the current one. Calls naming that window are expected to be refused, leaving state and output
 * arguments alone and answering a fixed value where they return one.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "support/ProjectedSystems.h"
#include "support/ReportLogCapture.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "viewer/TerrainViewer.h"
#include "viewer/ViewerGlobals.h"
#include "viewer/WindowRegistry.h"

namespace {

using kmt::Vector3D;

TerrainViewer &Viewer() {
    return TerrainViewer::instance();
}

TEST(CoordSysFacade, IdsCountOnAfterAFailedSystem) {
    TerrainViewer_CoordSys &cs = Viewer().coordSys;
    const uint32_t first = cs.CreateCS(test::kUtm50NWkt);
    ASSERT_GE(first, 2u) << "1 is WGS 84";
    EXPECT_EQ(0u, cs.CreateCS("PROJCS[nonsense"));
    const uint32_t next = cs.CreateCS(test::kUtm50NWkt);
    // The failed call uses up a number although it answers 0: if first is 2, the broken text takes
    // 3 and the next system gets 4.
    EXPECT_EQ(first + 2, next);
    EXPECT_EQ("WGS84", cs.GetWKT(1));
    EXPECT_NE(std::string::npos, cs.GetWKT(next).find("UTM zone 50N"));
    EXPECT_EQ("", cs.GetWKT(next + 1000));

    struct Case {
        uint32_t from, to;
        double x, y;
        bool ok;
        double outX, outY, tolerance;
    };
    // Equal ids succeed without changing the point, and a failed call leaves it as it was. Two
    // different projected systems are refused even when made from the same text, as next to first
    // shows; the conversions that succeed have WGS 84, id 1, on one side. Longitude 117 is the
    // central meridian of UTM zone 50N, so on the equator it maps to easting 500000 and northing
    // 0. Tolerances are in the target's units: metres one way, degrees the other.
    const Case cases[] = {
        {1, 1, 116.5, 39.9, true, 116.5, 39.9, 0.0},
        {5, 7, 1.0, 2.0, false, 1.0, 2.0, 0.0},
        {next, next, 1.0, 2.0, true, 1.0, 2.0, 0.0},
        {1, next, 117.0, 0.0, true, 500000.0, 0.0, 1e-3},
        {next, 1, 500000.0, 0.0, true, 117.0, 0.0, 1e-9},
        {next, first, 500000.0, 0.0, false, 500000.0, 0.0, 0.0},
    };
    for (const Case &c : cases) {
        double x = c.x, y = c.y;
        EXPECT_EQ(c.ok, cs.Reproject(c.from, c.to, x, y)) << c.from << " -> " << c.to;
        EXPECT_NEAR(c.outX, x, c.tolerance);
        EXPECT_NEAR(c.outY, y, c.tolerance);
    }
}

TEST(CoordSysFacade, SetCurrentCSAnswersThePreviousId) {
    TerrainViewer_CoordSys &cs = Viewer().coordSys;
    ASSERT_EQ(1u, cs.GetCurrentCS());
    EXPECT_EQ(1u, cs.SetCurrentCS(9));
    // Setting the id that is already current answers that same id.
    EXPECT_EQ(9u, cs.SetCurrentCS(9));
    EXPECT_EQ(9u, cs.GetCurrentCS());
    // Back to 1, which the assertion at the top of this test relies on if the tests are repeated
    // in one process.
    EXPECT_EQ(9u, cs.SetCurrentCS(1));
}

TEST(CoordSysFacade, DistancesAreMetresBetweenSourcePoints) {
    TerrainViewer_CoordSys &cs = Viewer().coordSys;
    EXPECT_NEAR(100.0, cs.GetDistance(116.0, 40.0, 0.0, 116.0, 40.0, 100.0), 1e-6);
    // One degree on the equator is about 111 km, which makes the tolerance about 11 m. The
    // straight chord is only some 1.4 m shorter than the arc, so either measure would pass.
    const double oneDegree = CCoordSystem::kEarthRadius * M_PI / 180.0;
    EXPECT_NEAR(oneDegree, cs.GetDistance(0.0, 0.0, 0.0, 1.0, 0.0, 0.0), oneDegree * 1e-4);
}

TEST(CoordSysFacade, AnglesFromQuaternions) {
    struct Case {
        double angle, ax, ay, az;
        double heading, pitch, roll;
    };
    // Turning about z changes heading in the opposite sense, wrapped into 0 to 360: 90 gives -90,
    // read as 270. Turning about x gives pitch and about y gives roll, and roll keeps its sign, so
    // -40 stays -40. A zero axis counts as no rotation.
    const Case cases[] = {
        {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0},
        {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, // no axis
        {90.0, 0.0, 0.0, 1.0, 270.0, 0.0, 0.0},
        {90.0, 0.0, 0.0, 5.0, 270.0, 0.0, 0.0}, // the axis is normalised
        {30.0, 1.0, 0.0, 0.0, 0.0, 30.0, 0.0},
        {-40.0, 0.0, 1.0, 0.0, 0.0, 0.0, -40.0},
        {90.0, 1.0, 0.0, 0.0, 0.0, 90.0, 0.0}, // straight up: roll 0
    };
    for (const Case &c : cases) {
        // No case expects -1, so an output that was never written shows up as a failure.
        double heading = -1.0, pitch = -1.0, roll = -1.0;
        Viewer().coordSys.GetAnglesFromQuaternion(c.angle, c.ax, c.ay, c.az, heading, pitch, roll);
        EXPECT_NEAR(c.heading, heading, 1e-9) << c.angle << " about " << c.ax << c.ay << c.az;
        EXPECT_NEAR(c.pitch, pitch, 1e-9) << c.angle << " about " << c.ax << c.ay << c.az;
        EXPECT_NEAR(c.roll, roll, 1e-9) << c.angle << " about " << c.ax << c.ay << c.az;
    }
}

TEST(TopologicalFacade, MitreLimitAnswersOneForAnyValue) {
    TerrainViewer_TopologicalAnalysis &topo = Viewer().topologicalAnalysis;
    // Negative, zero and large limits are stored exactly as given, with no clamping, and also
    // appear in the buffer style.
    for (double limit : {-3.0, 0.0, 0.5, 12.0}) {
        EXPECT_EQ(1, topo.SetBufferMitreLimit(limit));
        EXPECT_EQ(limit, topo.GetBufferMitreLimit());
        EXPECT_EQ(limit, topo.GetBufferStyle().mitreLimit);
    }
    topo.SetBufferMitreLimit(0.5);
}

// Every switch starts at its value at load, reads back what was set and is
// what the frames read; the values at load are put back afterwards.
TEST(EffectAndOverlayFacades, SwitchesReadBackWhatWasSet) {
    TerrainViewer_Effect &effect = Viewer().effect;
    TerrainViewer_Overlay &overlay = Viewer().overlay;
    struct Switch {
        const char *name;
        bool atLoad;
        std::function<void(bool)> set;
        std::function<bool()> get;
        // Refers to the live setting rather than a copy, so the check after a set sees what the
        // setter wrote.
        const SharedValue<bool> &setting;
    };
    const Switch switches[] = {
        {"specular", true, [&](bool v) { effect.SetSpecularLight(v); },
         [&] { return effect.GetSpecularLight(); }, g_renderSettings.specular},
        {"water", true, [&](bool v) { effect.SetDynamicWater(v); },
         [&] { return effect.GetDynamicWater(); }, g_renderSettings.dynamicWater},
        {"atmosphere", false, [&](bool v) { effect.SetAtmosphere(v); },
         [&] { return effect.GetAtmosphere(); }, g_renderSettings.atmosphere},
        {"logo", true, [&](bool v) { overlay.SetShowLogo(v); },
         [&] { return overlay.GetShowLogo(); }, g_renderSettings.showLogo},
        {"compass", true, [&](bool v) { overlay.SetShowCompass(v); },
         [&] { return overlay.GetShowCompass(); }, g_renderSettings.showCompass},
        {"scale bar", true, [&](bool v) { overlay.SetShowScaleBar(v); },
         [&] { return overlay.GetShowScaleBar(); }, g_renderSettings.showScaleBar},
        {"camera info", true, [&](bool v) { overlay.SetShowCameraInfo(v); },
         [&] { return overlay.GetShowCameraInfo(); }, g_renderSettings.showCameraInfo},
        {"help", true, [&](bool v) { overlay.SetShowHelpInfo(v); },
         [&] { return overlay.GetShowHelpInfo(); }, g_renderSettings.showHelpInfo},
    };
    EXPECT_EQ(0, effect.GetWeatherType()) << "none at load";
    EXPECT_EQ(0, effect.GetModelRenderStyle()) << "as modelled at load";
    for (const Switch &s : switches) {
        EXPECT_EQ(s.atLoad, s.get()) << s.name << " at load";
        // The opposite value comes first, so a setter that does nothing fails, and the second
        // round restores the value at load.
        for (bool value : {!s.atLoad, s.atLoad}) {
            s.set(value);
            EXPECT_EQ(value, s.get()) << s.name;
            EXPECT_EQ(value, bool(s.setting)) << s.name;
        }
    }
    // Both properties take a value such as 200 without limiting it. Zero comes last because it is
    // the value at load.
    for (uint8_t value : {6, 200, 0}) {
        effect.SetWeatherType(value);
        EXPECT_EQ(value, effect.GetWeatherType());
        effect.SetModelRenderStyle(value);
        EXPECT_EQ(value, effect.GetModelRenderStyle());
        EXPECT_EQ(value, uint8_t(g_renderSettings.modelRenderStyle));
    }
}

// The window-bound facades of a running viewer, and their refusals for a
// window that is not the current viewer's.
class HostFacadesTest : public ::testing::Test {
protected:
    // Wide enough that a capture 3000 pixels wide takes few tiles.
    void SetUp() override {
        ASSERT_TRUE(m_viewer.Start(nullptr, 1024, 64));
        // No viewer is started on this window, which makes it the handle for provoking refusals.
        m_other = test::MakeOffScreenWindow(32, 32);
    }
    void TearDown() override {
        m_viewer.Stop();
        platform::DestroyHostWindow(m_other);
    }
    CScene &Scene() { return m_viewer.window->Scene(); }
    // Returns a copy made under the scene's lock, so a test can examine the records without
    // holding it.
    std::vector<TriggerRecord> CameraTriggers() {
        ScopedLock lock(&Scene().m_cameraTriggerLock);
        return Scene().m_cameraTriggers;
    }
    std::vector<TriggerRecord> MouseTriggers() {
        ScopedLock lock(&Scene().m_mouseTriggerLock);
        return Scene().m_mouseTriggers;
    }

    test::RunningViewer m_viewer;
    HWND m_other = nullptr;
};

TEST_F(HostFacadesTest, PoisAndTextsGoToTheCurrentWindowsScene) {
    TerrainViewer_POI &poi = Viewer().poi;
    const HWND h = m_viewer.hWnd;
    poi.AddPoiSphere(m_other, 1, 0, 1e6f, 116.0, 40.0, 0.0, L"refused", nullptr);
    EXPECT_EQ(0u, Scene().PoiCount());
    EXPECT_EQ(0u, poi.PickPOI(m_other, {32, 24}));

    poi.AddPoiSphere(h, 1, 0, 1e6f, 116.0, 40.0, 100.0, L"sphere", nullptr);
    poi.AddPoiWorld(h, 2, 0, 1e6f, 1.0, 2.0, 3.0, L"world", L"info");
    poi.SetPoiSize(h, 2, 3.0f);
    poi.SetPoiVisibleDistance(h, 2, 5.0f);
    poi.SetPoiName(h, 2, L"renamed");
    const std::vector<PoiRecord> pois = Scene().Pois();
    ASSERT_EQ(2u, pois.size());
    // Longitude 116, latitude 40 and height 100 become a point on a sphere of radius 6378137 +
    // 100, with z towards the north pole. The second POI is given in world coordinates and must be
    // stored unchanged.
    const Vector3D expected(
        6378237.0 * std::cos(40.0 * M_PI / 180.0) * std::cos(116.0 * M_PI / 180.0),
        6378237.0 * std::cos(40.0 * M_PI / 180.0) * std::sin(116.0 * M_PI / 180.0),
        6378237.0 * std::sin(40.0 * M_PI / 180.0));
    // Records are told apart by id, so the test does not depend on the order in which the scene
    // returns them.
    for (const PoiRecord &p : pois) {
        if (p.id == 1) {
            EXPECT_NEAR(0.0, (p.position - expected).Length(), 1e-6);
        } else {
            EXPECT_EQ(Vector3D(1.0, 2.0, 3.0), p.position);
            EXPECT_EQ(3.0f, p.size);
            EXPECT_EQ(5.0f, p.visibleDistance);
        }
    }
    poi.SetCurrentPoi(m_other, 2);
    // The refused call leaves -1, the value before any POI is made current.
    EXPECT_EQ(-1, Scene().currentPoiId.load());
    poi.SetCurrentPoi(h, 2);
    EXPECT_EQ(2, Scene().currentPoiId.load());
    poi.RemovePoi(h, 1);
    EXPECT_EQ(1u, Scene().PoiCount());
    poi.RemoveAllPoi(m_other);
    EXPECT_EQ(1u, Scene().PoiCount());
    poi.RemoveAllPoi(h);
    EXPECT_EQ(0u, Scene().PoiCount());

    poi.AddText(h, 116.0, 40.0, 0.0, L"text", 1e6f);
    poi.AddText(h, 116.0, 40.0, 0.0, nullptr, 1e6f);
    poi.AddText(m_other, 116.0, 40.0, 0.0, L"refused", 1e6f);
    // One of three calls adds a text: null text is ignored and the other window is refused.
    ASSERT_EQ(1u, Scene().ScreenTexts().size());
    EXPECT_EQ(L"text", Scene().ScreenTexts()[0].text);
    poi.RemoveAllText(h);
    EXPECT_TRUE(Scene().ScreenTexts().empty());

    poi.SetMessageText(h, L"status");
    EXPECT_EQ(L"status", Scene().StatusText());
    // The HUD action and the pick mode are globals, not part of the scene. A status message sets
    // 19; the tag help sets 17 and turns picking on, and hiding it resets both.
    EXPECT_EQ(19, g_hudAction.load());
    poi.ShowAddTagHelp(h);
    EXPECT_EQ(17, g_hudAction.load());
    EXPECT_TRUE(g_bMousePickMode.load());
    poi.HideAddTagHelp(m_other);
    EXPECT_TRUE(g_bMousePickMode.load());
    poi.HideAddTagHelp(h);
    EXPECT_EQ(0, g_hudAction.load());
    EXPECT_FALSE(g_bMousePickMode.load());
}

TEST_F(HostFacadesTest, TriggersAreKeptPerWindowAndRemovedOneAtATime) {
    TerrainViewer_Trigger &trigger = Viewer().trigger;
    const HWND h = m_viewer.hWnd;
    trigger.AddCameraTriggerWorld(m_other, 7, 1.0, 2.0, 3.0, 9, true);
    EXPECT_TRUE(CameraTriggers().empty());
    trigger.AddCameraTriggerWorld(h, 7, 1.0, 2.0, 3.0, 9, true);
    // Shares id 7 with the trigger before it, so the removal below has two candidates. At latitude
    // 90 the point lies on the z axis, which is why z is expected to equal the earth radius.
    trigger.AddCameraTriggerSphere(h, 7, 0.0, 90.0, 0.0, 10, false);
    trigger.AddMouseTriggerSphere(h, 8, 90.0, 0.0, 100.0, 11, true);
    trigger.AddMouseTriggerWorld(h, 9, 4.0, 5.0, 6.0, 12, false);

    trigger.RemoveCameraTrigger(m_other, 7);
    EXPECT_EQ(2u, CameraTriggers().size());
    // Takes out a single record, the oldest with this id; the trigger with value 10 stays under
    // the same id.
    trigger.RemoveCameraTrigger(h, 7);
    const std::vector<TriggerRecord> camera = CameraTriggers();
    ASSERT_EQ(1u, camera.size());
    EXPECT_EQ(7u, camera[0].id);
    EXPECT_EQ(10u, camera[0].value) << "the first record went";
    EXPECT_NEAR(CCoordSystem::kEarthRadius, camera[0].z, 1e-6);

    const std::vector<TriggerRecord> mouse = MouseTriggers();
    ASSERT_EQ(2u, mouse.size());
    // Longitude 90 on the equator points along y, so a height of 100 gives y as radius + 100 and x
    // as 0.
    EXPECT_NEAR(CCoordSystem::kEarthRadius + 100.0, mouse[0].y, 1e-6);
    EXPECT_NEAR(0.0, mouse[0].x, 1e-6);
    EXPECT_TRUE(mouse[0].flag);
    EXPECT_FALSE(mouse[0].fired);
    EXPECT_EQ(12u, mouse[1].value);
}

TEST_F(HostFacadesTest, VisualAnalysisSettingsAndRefusals) {
    TerrainViewer_VisualAnalysis &analysis = Viewer().visualAnalysis;
    const HWND h = m_viewer.hWnd;
    struct Opening {
        double set, get;
    } openings[] = {{200.0, 179.0}, {4.0, 10.0}, {60.0, 60.0}};
    for (const Opening &o : openings) {
        analysis.SetViewshedAngleHor(h, o.set);
        analysis.SetViewshedAngleVer(h, o.set);
        EXPECT_EQ(o.get, analysis.GetViewshedAngleHor(h)) << o.set;
        EXPECT_EQ(o.get, analysis.GetViewshedAngleVer(h)) << o.set;
    }
    analysis.SetViewshedAngleHor(m_other, 100.0);
    EXPECT_EQ(60.0, analysis.GetViewshedAngleHor(h));
    EXPECT_EQ(0.0, analysis.GetViewshedAngleHor(m_other));

    analysis.SetShadowColor(h, 0x11223344u);
    EXPECT_EQ(0x11223344u, analysis.GetShadowColor(h));
    // A refused colour query answers this fixed value, not the colour just set.
    EXPECT_EQ(0x80000000u, analysis.GetShadowColor(m_other));

    analysis.SetViewerPosition(h, 116.0, 40.0, 25.0);
    analysis.SetTargetPosition(h, 117.0, 41.0, 5.0);
    double x = -1.0, y = -1.0, z = -1.0;
    analysis.GetViewerPosition(m_other, x, y, z);
    EXPECT_EQ(-1.0, x) << "untouched when refused";
    analysis.GetViewerPosition(h, x, y, z);
    EXPECT_NEAR(116.0, x, 1e-9);
    EXPECT_NEAR(40.0, y, 1e-9);
    EXPECT_NEAR(25.0, z, 1e-6);
    analysis.GetTargetPosition(h, x, y, z);
    EXPECT_NEAR(117.0, x, 1e-9);
    EXPECT_NEAR(5.0, z, 1e-6);

    TerrainViewer_Camera &camera = Viewer().camera;
    EXPECT_FALSE(analysis.StartAnalyse(m_other, 3));
    // True means that the window was served, not that the mode was taken: 7 is answered with true
    // and the analysis mode stays 0.
    EXPECT_TRUE(analysis.StartAnalyse(h, 7));
    EXPECT_EQ(0, analysis.GetAnalysisMode(h));
    EXPECT_TRUE(analysis.StartAnalyse(h, 3));
    EXPECT_EQ(3, analysis.GetAnalysisMode(h));
    // Starting analysis 3 also switches the camera to interactive mode 12, and stopping puts both
    // back to 0.
    EXPECT_EQ(12, camera.GetInteractiveMode(h));
    analysis.StopAnalyse(h);
    EXPECT_EQ(0, analysis.GetAnalysisMode(h));
    EXPECT_EQ(0, camera.GetInteractiveMode(h));
}

// The current viewer is one word for the whole machine: when another engine
// process makes its window current, this process's calls are refused. The
// host learns why from one WARN record per run of refusals, not one a call.
TEST_F(HostFacadesTest, ARunOfRefusalsIsLoggedOnce) {
    test::ReportLogCapture log;
    ASSERT_TRUE(log.IsOpen());
    TerrainViewer_POI &poi = Viewer().poi;
    const HWND h = m_viewer.hWnd;
    const auto refusals = [&] { return log.Count(L"Calls refused until one is served"); };
    // What another process's viewer leaves in the shared word: a handle
    // that names no window of this process.
    const HWND foreign = reinterpret_cast<HWND>(uintptr_t(0x7ffe));
    ASSERT_EQ(nullptr, WindowRegistry::Find(foreign));

    // Being served, this call also ends any run of refusals left open by an earlier test, so the
    // first refusal below starts a new run.
    poi.AddPoiSphere(h, 1, 0, 1e6f, 116.0, 40.0, 0.0, L"served", nullptr);
    EXPECT_EQ(0u, refusals()) << "a served call logs nothing";

    // Changes just the current handle. The window and its scene live on, and Scene() reaches them
    // without that handle, so the POI count can still be read.
    WindowRegistry::SetCurrentHandle(foreign);
    for (uint32_t id = 2; id < 6; ++id)
        poi.AddPoiSphere(h, id, 0, 1e6f, 116.0, 40.0, 0.0, L"refused", nullptr);
    EXPECT_EQ(0u, poi.PickPOI(h, {32, 24}));
    EXPECT_EQ(1u, Scene().PoiCount()) << "the refused calls changed nothing";
    // Four adds and one pick are five refused calls, yet they share one record, which names the
    // method refused first.
    EXPECT_EQ(1u, refusals()) << "one record for the whole run";
    EXPECT_TRUE(log.Contains(L"TerrainViewer_POI::AddPoiSphere refused:"));
    EXPECT_TRUE(log.Contains(L"another engine process"));

    // The host's viewer current again: served, and the next run is logged
    // afresh, for a window that is simply not the current one.
    WindowRegistry::SetCurrentHandle(h);
    // A served call closes the run, so the two refusals after it add one more record and bring the
    // count to 2.
    poi.SetPoiName(h, 1, L"served again");
    EXPECT_EQ(1u, refusals());
    poi.SetPoiName(m_other, 1, L"refused");
    poi.SetPoiName(m_other, 1, L"refused");
    EXPECT_EQ(2u, refusals());
    EXPECT_EQ(1u, log.Count(L"TerrainViewer_POI::SetPoiName refused:"));
}

TEST_F(HostFacadesTest, UtilitiesAndTheOrthographicBox) {
    TerrainViewer_Utils &utils = Viewer().utils;
    const HWND h = m_viewer.hWnd;
    struct Size {
        int w, h, outW, outH;
    } sizes[] = {{5000, 10, 3000, 8}, {2, 7, 4, 4}};
    for (const Size &s : sizes) {
        int w = s.w, hh = s.h;
        EXPECT_NE(nullptr, utils.CaptureScreen(h, w, hh)) << s.w << " x " << s.h;
        EXPECT_EQ(s.outW, w);
        EXPECT_EQ(s.outH, hh);
    }
    int w = 5000, hh = 10;
    EXPECT_EQ(nullptr, utils.CaptureScreen(m_other, w, hh));
    // A refused capture answers null and leaves the requested size unadjusted.
    EXPECT_EQ(5000, w);

    utils.StartMousePick(h);
    EXPECT_EQ(21, g_hudAction.load());
    EXPECT_TRUE(g_bMousePickMode.load());
    utils.StopMousePick(h);
    EXPECT_FALSE(g_bMousePickMode.load());
    utils.DumpMemory();

    Viewer().camera.SetOrtho(m_other, -1.0, 1.0, -2.0, 2.0);
    // The arguments run left, right, bottom, top; four different numbers reveal any two that get
    // swapped.
    Viewer().camera.SetOrtho(h, -500.0, 400.0, -300.0, 200.0);
    // Held to the end of the test, so that code taking the same lock cannot change the box between
    // the four checks.
    ScopedLock lock(&m_viewer.window->GLLock());
    const RenderView &view = m_viewer.window->Views().GetView(0);
    EXPECT_EQ(-500.0, view.left);
    EXPECT_EQ(400.0, view.right);
    EXPECT_EQ(-300.0, view.bottom);
    EXPECT_EQ(200.0, view.top);
}

} // namespace
