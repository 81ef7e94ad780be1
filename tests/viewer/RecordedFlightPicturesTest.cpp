// A recorded camera flight shows in each of its pictures the place of the
// flight at that picture's time on the video's clock: 80 ms, 120 ms, ...
// (one video step of 40 ms at 25 frames a second after the first two).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ViewerTestSupport.h"
#include "models/CTerrainRoute.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "support/TempFolder.h"
#include "support/VideoFileProbe.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "viewer/WindowRegistry.h"

namespace {

using kmt::Vector3D;

constexpr double kPi = 3.14159265358979323846;
constexpr double kMetresPerDegree = 6378137.0 * kPi / 180.0; // along the equator

// Where the red box lies in a picture: its middle column and its width in
// pixels (width 0 when it does not show).
struct BoxInPicture {
    double middle = 0.0;
    int width = 0;
};

BoxInPicture FindRedBox(const test::VideoFileProbe &video, size_t frame) {
    int left = video.width, right = -1;
    for (int y = 0; y < video.height; ++y)
        for (int x = 0; x < video.width; ++x) {
            const auto p = video.Pixel(frame, x, y);
            if (p[0] > 150 && p[1] < 90 && p[2] < 90) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    if (right < left)
        return {};
    return {0.5 * (left + right), right - left + 1};
}

TEST(RecordedFlightPictures, EachPictureShowsTheFlightAtItsVideoTime) {
    const RenderSettings savedSettings = g_renderSettings;
    g_renderSettings.showScaleBar = false;
    g_renderSettings.showCameraInfo = false;
    g_renderSettings.showHelpInfo = false;
    {
        test::RunningViewer viewer;
        ASSERT_TRUE(viewer.Start(nullptr, 160, 120));
        ASSERT_TRUE(WindowRegistry::Activate(viewer.hWnd));
        // A red box 400 m square on the equator at longitude 0: it spans a
        // fifth of the picture.
        constexpr double kBoxSide = 400.0;
        ASSERT_NE(nullptr,
                  ObjectManager::CreateBox(viewer.hWnd, Vector3D(0.0, 0.0, 0.0), kBoxSide, kBoxSide,
                                           10.0, 0.0, 0xFF0000FFu, 1.0, 0xFF0000FFu, HeightAbsolute,
                                           CInformationTree::GetRootID(), L"box"));
        // Looking down from 2000 m, from 500 m west of the box to 500 m
        // east of it at 500 m/s: 2 s of flight.
        constexpr double kSpeed = 500.0, kStartEast = -500.0;
        Vector3D a(kStartEast / kMetresPerDegree, 0.0, 2000.0);
        Vector3D b(-kStartEast / kMetresPerDegree, 0.0, 2000.0);
        CTerrainRoute route(HeightAbsolute, L"recorded");
        ASSERT_TRUE(route.AddWaypoint(a, 0, 0, 0, 0, -89, kSpeed, L"a"));
        ASSERT_TRUE(route.AddWaypoint(b, 0, 0, 0, 0, -89, kSpeed, L"b"));
        test::TempFolder folder;
        const std::filesystem::path file = folder / "flight";
        ASSERT_TRUE(route.ExportVideo(file.wstring(), 25));
        ASSERT_TRUE(test::WaitFor([&] { return !route.IsExporting(); }, 240000));
        viewer.Stop();

        const test::VideoFileProbe video(file.string());
        ASSERT_TRUE(video.opened);
        ASSERT_GE(video.frames.size(), 40u);
        // The box's middle column in every picture, and the straight line
        // through them: the flight is steady, so each picture one video step
        // later shows the box the same distance further west (within half a
        // step: a picture repeated or skipped moves the rest by a whole one).
        std::vector<double> middles;
        for (size_t i = 0; i < video.frames.size(); ++i) {
            const BoxInPicture box = FindRedBox(video, i);
            ASSERT_GT(box.width, 10) << "frame " << i;
            middles.push_back(box.middle);
        }
        const double n = double(middles.size());
        double si = 0, sm = 0, sii = 0, sim = 0;
        for (size_t i = 0; i < middles.size(); ++i) {
            si += double(i);
            sm += middles[i];
            sii += double(i) * double(i);
            sim += double(i) * middles[i];
        }
        const double step = (n * sim - si * sm) / (n * sii - si * si); // pixels a picture
        const double first = (sm - step * si) / n;
        EXPECT_LT(step, -1.0); // westwards, over a pixel a picture
        for (size_t i = 0; i < middles.size(); ++i)
            EXPECT_NEAR(middles[i], first + step * double(i), 0.75) << "frame " << i;
        // The camera is above the box's middle at 1000 ms of flight: the
        // picture of 80 + 40 i ms shows it there at i = 23.
        const double overTheBox = (0.5 * (video.width - 1) - first) / step;
        EXPECT_NEAR(overTheBox, (1000.0 - 80.0) / 40.0, 0.25);
    }
    g_renderSettings = savedSettings;
}

} // namespace
