// The end of a camera route's recording as a host sees it: the route answers
// IsExporting until everything of the recording is closed, so a host that
// deletes the route (or reads the file) the moment it turns false finds
// nothing still in use. Stepped on the test's thread through a stub window
// that notes what the route answers at each closing step.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "models/CTerrainRoute.h"
#include "scene/RouteCameraWindow.h"
#include "scene/SharedRoute.h"
#include "support/StubSceneWindow.h"

namespace {

// A window that records a route's video in memory and notes, whenever the
// route closes a part of its recording, whether the route still answers
// that it is exporting.
class RecordingWindow : public StubSceneWindow, public IRouteCameraWindow {
public:
    const CTerrainRoute *watched = nullptr;
    bool exportingWhenCaptureEnded = false;
    bool exportingWhenFileClosed = false;
    bool exportingWhenNotified = false;
    bool captureOpen = false;
    bool videoOpen = false;
    int framesWritten = 0;
    int notifications = 0;

    platform::CriticalSection &RouteLock() override { return m_routeLock; }
    RouteCamera GetRouteCamera() const override { return m_camera; }
    void SetRouteCamera(const RouteCamera &camera, bool) override { m_camera = camera; }
    void SettleRouteCamera(bool) override {}
    void PlaceRouteCamera(const kmt::Vector3D &eye, const kmt::Vector3D &direction) override {
        m_camera.eye = eye;
        m_camera.direction = direction;
    }
    CTerrainRoute *GetCurrentCameraRoute() const override { return m_cameraRoute; }
    void SetCurrentCameraRoute(CTerrainRoute *route) override { m_cameraRoute = route; }
    void StopSceneRoute() override {}
    CSceneRoute *GetCurrentSceneRoute() const override { return nullptr; }
    void SetCurrentSceneRoute(CSceneRoute *) override {}
    void StopCameraRoute() override { m_cameraRoute = nullptr; }
    void SetCameraMotion(int32_t) override {}
    RouteCamera &PausedRouteCamera() override { return m_paused; }
    uint8_t GetRouteInteractiveMode() const override { return m_mode; }
    void SetRouteInteractiveMode(uint8_t mode) override { m_mode = mode; }
    void MarkRouteCameraChanged() override {}
    void PostRouteNotification(uint32_t, long) override {
        ++notifications;
        exportingWhenNotified = Exporting();
    }
    void BeginRecordCapture(int32_t &width, int32_t &height) override {
        width = kWidth;
        height = kHeight;
        captureOpen = true;
    }
    uint8_t *CaptureRouteFrame(int32_t &width, int32_t &height) override {
        if (!captureOpen)
            return nullptr;
        width = kWidth;
        height = kHeight;
        return m_pixels.data();
    }
    void EndRecordCapture() override {
        exportingWhenCaptureEnded = Exporting();
        captureOpen = false;
    }
    bool BeginRouteVideo(const std::wstring &, int32_t, int32_t, int32_t, int32_t) override {
        videoOpen = true;
        return true;
    }
    bool AddRouteVideoFrame(const uint8_t *, int32_t length) override {
        EXPECT_EQ(length, kWidth * kHeight * 3);
        ++framesWritten;
        return videoOpen;
    }
    void EndRouteVideo() override {
        exportingWhenFileClosed = Exporting();
        videoOpen = false;
    }
    bool IsRouteVideoOpen() const override { return videoOpen; }

private:
    static constexpr int32_t kWidth = 8;
    static constexpr int32_t kHeight = 4;
    bool Exporting() const { return watched && watched->IsExporting(); }

    platform::CriticalSection m_routeLock;
    RouteCamera m_camera{{7000000.0, 0.0, 0.0}, {-1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    RouteCamera m_paused;
    // The window's hold on the route it flies, as a viewer window keeps it.
    RouteShare<CTerrainRoute> m_cameraRoute;
    uint8_t m_mode = 0;
    std::vector<uint8_t> m_pixels = std::vector<uint8_t>(kWidth * kHeight * 3, 0x80);
};

class CTerrainRouteExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousRule = SceneWindows::GetRule();
        SceneWindows::SetRule(&m_window);
        m_window.watched = m_route.get();
    }
    void TearDown() override {
        m_route.reset();
        SceneWindows::SetRule(m_previousRule);
    }

    RecordingWindow m_window;
    ICurrentWindowRule *m_previousRule = nullptr;
    // Ended as the tree ends its routes.
    std::unique_ptr<CTerrainRoute, RouteDiscard> m_route{
        new CTerrainRoute(HeightAbsolute, L"recorded")};
};

TEST_F(CTerrainRouteExportTest, ExportingLastsUntilTheRecordingIsClosedWhole) {
    // 1000 m at 1000 m/s: a one-second flight, 25 frames at 25 a second.
    kmt::Vector3D a(0.0, 0.0, 20000.0), b(0.0, 0.0, 21000.0);
    ASSERT_TRUE(m_route->AddWaypoint(a, 0, 0, 0, 0, -89, 1000, L"a"));
    ASSERT_TRUE(m_route->AddWaypoint(b, 0, 0, 0, 0, -89, 1000, L"b"));
    ASSERT_TRUE(m_route->ExportVideo(L"flight.avi", 25));
    int frames = 0;
    for (; m_route->IsExporting() && frames < 100; ++frames)
        m_route->UpdateCamera();
    ASSERT_FALSE(m_route->IsExporting());
    EXPECT_LT(frames, 100);
    EXPECT_GT(m_window.framesWritten, 20);
    // A host polling IsExporting saw true through every closing step.
    EXPECT_TRUE(m_window.exportingWhenCaptureEnded);
    EXPECT_TRUE(m_window.exportingWhenFileClosed);
    EXPECT_EQ(m_window.notifications, 1);
    EXPECT_TRUE(m_window.exportingWhenNotified) << "the end is posted before the host may go";
    EXPECT_FALSE(m_window.captureOpen);
    EXPECT_FALSE(m_window.videoOpen);
    EXPECT_EQ(m_route->GetPlayStatus(), CTerrainRoute::kStopped);
    EXPECT_EQ(m_window.GetCurrentCameraRoute(), nullptr);
    EXPECT_EQ(m_window.GetRouteInteractiveMode(), 0) << "the window's mode is given back";
}

} // namespace
