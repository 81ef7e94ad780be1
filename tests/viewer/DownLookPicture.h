#pragma once

// A small viewer window looking straight down at one place, and the
// captures the factory's picture tests compare: objects made near the
// place show in the window's middle.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "core/Vector3D.h"
#include "viewer/TerrainViewer.h"

namespace test::downlook {

constexpr int kWidth = 160, kHeight = 120;
// The place the camera looks at, straight below it.
constexpr double kLon = 10.0, kLat = 10.0;
constexpr double kEyeHeight = 1500.0;
// Pixels of the window's middle that must change for an object to count as
// drawn.
constexpr int kEnoughPixels = 12;

// The middle of the window, where objects made near the place stand.
constexpr int kNearX0 = kWidth / 2 - 30, kNearX1 = kWidth / 2 + 30;
constexpr int kNearY0 = kHeight / 2 - 24, kNearY1 = kHeight / 2 + 24;

// A source point (degrees, metres) east and north of the place by metres.
inline kmt::Vector3D Near(double east, double north, double height) {
    constexpr double kPi = 3.14159265358979323846;
    const double metresPerDegree = CCoordSystem::kEarthRadius * kPi / 180.0;
    return kmt::Vector3D(kLon + east / (metresPerDegree * std::cos(kLat * kPi / 180.0)),
                         kLat + north / metresPerDegree, height);
}

// A capture, rows top-down, red-green-blue; empty when the capture failed.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *At(int x, int y) const { return &rgb[size_t(y * width + x) * 3]; }
    bool Empty() const { return rgb.empty(); }
};

inline Picture Capture(const HWND &hWnd) {
    Picture picture;
    int w = kWidth, h = kHeight;
    const unsigned char *bgr = TerrainViewer::instance().utils.CaptureScreen(hWnd, w, h);
    if (bgr == nullptr)
        return picture;
    picture.width = w;
    picture.height = h;
    picture.rgb.resize(size_t(w * h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                picture.rgb[size_t(y * w + x) * 3 + size_t(c)] =
                    bgr[size_t((h - 1 - y) * w + x) * 3 + size_t(2 - c)];
    return picture;
}

// Pixels more than 5/255 off in a channel, as the host's image checks count.
inline int PixelsOff(const Picture &a, const Picture &b) {
    if (a.width != b.width || a.height != b.height)
        return a.width * a.height + 1;
    int off = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
        off += std::abs(a.rgb[i] - b.rgb[i]) > 5 || std::abs(a.rgb[i + 1] - b.rgb[i + 1]) > 5 ||
               std::abs(a.rgb[i + 2] - b.rgb[i + 2]) > 5;
    return off;
}

// Pixels near the place that differ from the picture without the object;
// -1 when either picture is missing.
inline int ChangedNearPlace(const Picture &p, const Picture &empty) {
    if (p.Empty() || empty.Empty() || p.width != empty.width || p.height != empty.height)
        return -1;
    int count = 0;
    for (int y = kNearY0; y < kNearY1; ++y)
        for (int x = kNearX0; x < kNearX1; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(p.At(x, y)[c] - empty.At(x, y)[c]) > 24) {
                    ++count;
                    break;
                }
    return count;
}

// The picture once the terrain has settled, two captures a few frames apart
// agree and the wanted condition holds (or the wait ran out: the caller's
// checks then say what is missing). A video's first frame, for one, comes
// from its decoder some frames after its label: two empty captures agree
// before it.
inline Picture Settled(RunningViewer &viewer, const std::function<bool(const Picture &)> &wanted,
                       int timeoutMs = 60000) {
    Picture last;
    WaitFor(
        [&] {
            viewer.WaitForPasses(2);
            if (!TerrainViewer::instance().terrain.IsSettled(viewer.hWnd))
                return false;
            Picture now = Capture(viewer.hWnd);
            const bool steady = !last.Empty() && !now.Empty() && PixelsOff(now, last) == 0;
            last = std::move(now);
            return steady && wanted(last);
        },
        timeoutMs);
    return last;
}

} // namespace test::downlook
