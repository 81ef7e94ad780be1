// Label placement per frame under a moving camera: DistanceScaledText's
// BuildGeometry of n labels (fade, matrices, glyph positions; the layout and
// glyph cells stay) against a brute-force O(n^2) overlap test of the same
// labels' screen boxes, the least a frame that declutters labels would add.
// n = 1,000 and 10,000 labels of four characters 20 to 60 km ahead of a
// camera 30 km up, moving 10 m per frame.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "core/RefPtr.h"
#include "labels/CharTextureManager.h"
#include "labels/DistanceScaledText.h"
#include "labels/FontFixture.h"
#include "labels/TextRender.h"
#include "support/OffscreenTarget.h"

using kmt::Vector3D;
using kmt::math::kDegToRad;

namespace {

constexpr int32_t kViewportHeight = 768;

// GeodeticToWorld converts in place, so the vector first carries altitude and the two angles in
// radians, in that order, and holds world coordinates only after the call.
Vector3D World(double altitude, double latDeg, double lonDeg) {
    Vector3D p(altitude, latDeg * kDegToRad, lonDeg * kDegToRad);
    GeodeticToWorld(p);
    return p;
}

// Pixels measured from the centre of the view, x to the right and y upwards, not from a corner of
// the window.
struct ScreenBox {
    float x0, y0, x1, y1;
};

class LabelScene {
public:
    // The GL target and the fonts folder are members, so both exist before this body touches the
    // atlas. Labels are then created, their glyphs requested and their geometry built, and only
    // after that are the screen boxes taken.
    explicit LabelScene(size_t count) {
        CharTextureManager &atlas = CharTextureManager::instance();
        atlas.Initialize(2);
        // A camera 30 km above (0, 0) looking north and down 30 degrees.
        const double tilt = 30.0 * kDegToRad;
        view.viewport[2] = 1024;
        view.viewport[3] = kViewportHeight;
        view.eye = World(30000.0, 0.0, 0.0);
        const Vector3D up(1, 0, 0), north(0, 0, 1), east(0, 1, 0);
        // With a tilt of 30 degrees, forward is (-0.5, 0, 0.866) and up is (0.866, 0, 0.5). Their
        // dot product is zero, so with east they form an orthonormal view.
        view.forward = north * std::cos(tilt) - up * std::sin(tilt);
        view.up = north * std::sin(tilt) + up * std::cos(tilt);
        view.right = east;
        // Half the view's height at depth 1, about 0.577, which gives a vertical field of 60
        // degrees. The 4:3 factor on the width matches the 1024 x 768 viewport, so pixels are
        // square.
        const double halfHeight = std::tan(30.0 * kDegToRad);
        view.frustum[0] = -halfHeight * 4.0 / 3.0;
        view.frustum[1] = halfHeight * 4.0 / 3.0;
        view.frustum[2] = -halfHeight;
        view.frustum[3] = halfHeight;
        view.frustum[4] = 1.0;
        view.frustum[5] = 1e7;
        // Both keep the starting eye; Step later moves view.eye alone.
        view.textOrigin = view.eye;
        view.renderOffset = -view.eye;

        // The fixed seed gives both benchmarks the same labels for the same count. The latitudes
        // put them about 22 to 56 km north of the camera, the longitudes up to 22 km to either
        // side.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> lat(0.2, 0.5), lon(-0.2, 0.2);
        std::uniform_int_distribution<int> digit(0, 9);
        for (size_t i = 0; i < count; ++i) {
            DistanceScaledTextInfo info;
            info.text = {L'P', wchar_t(L'0' + digit(random)), wchar_t(L'0' + digit(random)),
                         wchar_t(L'0' + digit(random))};
            info.fontName = L"Arial";
            info.scaleFactor = 50.0;
            info.fadePixelHeight = 0;
            info.leaderMode = 0;
            info.placementPosition = World(0.0, lat(random), lon(random));
            RefPtr<DistanceScaledText> label(new DistanceScaledText);
            label->InitLabel(info, false, true);
            labels.push_back(label);
        }
        // Every glyph in its cell before the frames are timed.
        for (int pass = 0; pass < 10; ++pass) {
            atlas.BeginFrame();
            for (RefPtr<DistanceScaledText> &label : labels)
                label->RequestGlyphs();
            // The keys put in this set are not read; each pass starts with an empty one.
            GlyphKeySet evicted;
            atlas.Refresh(evicted);
        }
        Step();
        // BuildGeometry stands before ok in the condition, so every label is built even after one
        // has failed.
        for (RefPtr<DistanceScaledText> &label : labels)
            ok = label->BuildGeometry(view) && ok;
        boxes = ScreenBoxes();
    }

    // Forward points down, so a step of 10 m goes about 8.66 m north and 5 m lower.
    void Step() { view.eye = view.eye + view.forward * 10.0; }

    // Each label's box on the screen, from its world corners.
    std::vector<ScreenBox> ScreenBoxes() {
        std::vector<ScreenBox> out;
        // 768 / 1.155 is about 665 pixels for an offset of one unit at depth 1. It serves x as
        // well, since the pixels are square.
        const double pixelsPerUnit = kViewportHeight / (view.frustum[3] - view.frustum[2]);
        for (RefPtr<DistanceScaledText> &label : labels) {
            kmt::Matrix4D m;
            // A label without a matrix or corner points is left out, so the result can be shorter
            // than labels and its indices need not match theirs.
            std::vector<Vector3D> corners;
            if (!label->GetLabelMatrix(m) || !label->GetPoints(corners))
                continue;
            // The box starts inside out, so the first corner sets all four sides.
            ScreenBox box{1e30f, 1e30f, -1e30f, -1e30f};
            for (const Vector3D &corner : corners) {
                const Vector3D p = m.TransformPoint(corner) - view.eye;
                // Distance along the view direction, which must be positive for the divisions
                // below. The nearest labels, 22 km north and 30 km down, have about 22 * 0.866 +
                // 30 * 0.5 = 34 km.
                const double depth = p.Dot(view.forward);
                const float x = float(p.Dot(view.right) / depth * pixelsPerUnit);
                const float y = float(p.Dot(view.up) / depth * pixelsPerUnit);
                box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x),
                       std::max(box.y1, y)};
            }
            out.push_back(box);
        }
        return out;
    }

    test::OffscreenTarget target{16, 16};
    test::ScopedFontsFolder fonts;
    TextViewRecord view;
    std::vector<RefPtr<DistanceScaledText>> labels;
    std::vector<ScreenBox> boxes;
    bool ok = true;
};

void BM_LabelBuildGeometry(benchmark::State &state) {
    LabelScene scene(size_t(state.range(0)));
    if (!scene.ok) {
        state.SkipWithError("a label did not build");
        return;
    }
    size_t built = 0;
    for (auto _ : state) {
        // The camera moves before each frame, so no frame repeats the view of the one before.
        scene.Step();
        for (RefPtr<DistanceScaledText> &label : scene.labels) {
            if (!label->BuildGeometry(scene.view)) {
                state.SkipWithError("a label did not build");
                return;
            }
            ++built;
        }
    }
    state.counters["labels/s"] = benchmark::Counter(double(built), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LabelBuildGeometry)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LabelOverlapBruteForce(benchmark::State &state) {
    LabelScene scene(size_t(state.range(0)));
    const std::vector<ScreenBox> &boxes = scene.boxes;
    // A missing box would leave fewer pairs to test and make the loop look faster.
    if (boxes.size() != scene.labels.size()) {
        state.SkipWithError("a label has no screen box");
        return;
    }
    for (auto _ : state) {
        // Each pair is tested once: 499,500 pairs for 1,000 labels and 49,995,000 for 10,000. The
        // comparisons are strict, so boxes that merely share an edge do not count. Without a use
        // of the sum the compiler could drop the loops.
        size_t overlaps = 0;
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j)
                overlaps += boxes[i].x0 < boxes[j].x1 && boxes[j].x0 < boxes[i].x1 &&
                            boxes[i].y0 < boxes[j].y1 && boxes[j].y0 < boxes[i].y1;
        benchmark::DoNotOptimize(overlaps);
    }
}
BENCHMARK(BM_LabelOverlapBruteForce)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
