// Feeds random rings and hole sets to TriangulateWithHoles. Coordinates lie
// on a small grid so that repeated points, touching rings, collinear edges,
// spikes and crossings come up often. Any crash or sanitizer report is a
// finding, and so is a result of 0 whose triangles the GLU tessellator (odd
// winding rule) and the even-odd inside test do not confirm. The triangles
// are judged on the grid's own small integers, where GLU is precise: far
// from the origin with fine steps GLU's own rounding of crossing points
// would swamp the comparison. All the points as one ring also go to the
// ear clipper of drawn polygons, which takes any ring (crossing ones too)
// and must end with one triangle per vertex past two, all inside the ring.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/EarClipTriangulator.h"
#include "core/TriangulateWithHoles.h"
#include "support/PolygonOracle.h"

namespace {

// Rings that all turn the same way are filled each on its own, overlapping
// or nested (the engine's rule for such input): judge every ring alone
// against the triangles that index its points.
bool EachRingMatches(const std::vector<kmt::Vector2D> &points, const std::vector<int> &starts,
                     const std::vector<int> &triangles, double tolerance) {
    const std::vector<testpoly::RingView> rings = testpoly::RingViews(points.size(), starts);
    int orientation = 0;
    for (const testpoly::RingView &ring : rings) {
        double twice = 0.0;
        for (int i = ring.first, j = ring.end - 1; i < ring.end; j = i++)
            twice += points[j].x * points[i].y - points[i].x * points[j].y;
        const int sign = twice > 0 ? 1 : twice < 0 ? -1 : 0;
        if (sign == 0)
            continue;
        if (orientation != 0 && sign != orientation)
            return false;
        orientation = sign;
    }
    for (const testpoly::RingView &ring : rings) {
        std::vector<kmt::Vector2D> own(points.begin() + ring.first, points.begin() + ring.end);
        std::vector<int> mine;
        for (size_t t = 0; t + 2 < triangles.size(); t += 3)
            if (triangles[t] >= ring.first && triangles[t] < ring.end)
                for (int k = 0; k < 3; ++k)
                    mine.push_back(triangles[t + k] - ring.first);
        if (own.empty())
            continue;
        if (!testpoly::JudgeTriangulation(own, {0}, mine).Matches(tolerance))
            return false;
    }
    return true;
}

// GLU misplaces part of its fill on some rings whose collinear runs pass
// through crossing points (a ring along y = 0 through two of its own
// crossings covered 9e-3 more than the even-odd region): where GLU's area
// disagrees with the area by slabs and the triangles agree with the slabs,
// the fault is GLU's. Every other part of the verdict must still hold.
bool MatchesBySlabs(const std::vector<kmt::Vector2D> &grid, const std::vector<int> &starts,
                    const testpoly::OracleVerdict &verdict, double tolerance) {
    const double slabs = testpoly::EvenOddRegion(grid, starts).SlabArea();
    auto near = [&](double a, double b) { return std::abs(a - b) <= tolerance * std::max(b, 1e-300); };
    return verdict.oracleArea >= 0 && !near(verdict.oracleArea, slabs) &&
           near(verdict.area, slabs) && verdict.badIndices == 0 &&
           verdict.outsideArea <= tolerance * slabs;
}

// The fill as given and the fill split at the rings' crossings, each judged
// against the oracle on the grid's own integers.
void JudgeFills(const std::vector<kmt::Vector2D> &points, const std::vector<kmt::Vector2D> &grid,
                const std::vector<int> &starts, double step, double offset) {
    // Where edges cross, GLU places the crossing points with an error of its
    // own (about 1e-8 of the coordinates).
    // Asked only of inputs that were filled: the oracle needs real rings.
    auto toleranceFor = [&] {
        return testpoly::EvenOddRegion(grid, starts).HasCrossingEdges() ? 1e-6 : 1e-9;
    };
    std::vector<int> triangles;
    uint8_t reversed = 0;
    if (TriangulateWithHoles(points, starts, triangles, reversed) == 0) {
        const double tolerance = toleranceFor();
        const testpoly::OracleVerdict verdict =
            testpoly::JudgeTriangulation(grid, starts, triangles);
        if (!verdict.Matches(tolerance) && !MatchesBySlabs(grid, starts, verdict, tolerance) &&
            !EachRingMatches(grid, starts, triangles, tolerance)) {
            std::fprintf(stderr, "result 0 but %s\n", verdict.Describe().c_str());
            std::abort();
        }
    }
    // Split at their crossings, the rings' even-odd region itself.
    std::vector<int> split;
    std::vector<kmt::Vector2D> crossings;
    if (TriangulateWithHoles(points, starts, split, reversed, &crossings) == 0) {
        for (kmt::Vector2D &c : crossings)
            c = {(c.x - offset) / step, (c.y - offset) / step};
        // The crossing points come from the coordinates as given: the grid
        // steps each rounded to a double, which far from the origin with
        // fine steps is a few tenths of a step off the grid, and where two
        // edges cross at a shallow angle their crossing moves many times
        // that. So the fill is judged on the given coordinates carried back
        // to the grid. The crossing points themselves are rounded to the
        // coordinates' last place too; moving one by that much moves at
        // most that times the rings' length of area, which the tolerance
        // also allows.
        std::vector<kmt::Vector2D> given = grid;
        double slack = 0.0;
        if (!crossings.empty()) {
            double largest = 0.0;
            for (size_t k = 0; k < points.size(); ++k) {
                given[k] = {(points[k].x - offset) / step, (points[k].y - offset) / step};
                largest = std::max({largest, std::abs(points[k].x), std::abs(points[k].y)});
            }
            const double lastPlace = (std::nextafter(largest, HUGE_VAL) - largest) / step;
            double length = 0.0;
            for (const testpoly::RingView &ring : testpoly::RingViews(given.size(), starts))
                for (int i = ring.first, j = ring.end - 1; i < ring.end; j = i++)
                    length += std::hypot(given[i].x - given[j].x, given[i].y - given[j].y);
            const double region = testpoly::EvenOddRegion(given, starts).SlabArea();
            if (region > 0)
                slack = 2 * lastPlace * length * static_cast<double>(crossings.size()) / region;
        }
        const double tolerance = toleranceFor() + slack;
        const testpoly::OracleVerdict verdict =
            testpoly::JudgeTriangulation(given, starts, split, crossings);
        // Without crossings the fill is the plain one: rings of one turn
        // are each filled on their own.
        if (!verdict.Matches(tolerance) && !MatchesBySlabs(given, starts, verdict, tolerance) &&
            (!crossings.empty() || !EachRingMatches(grid, starts, split, tolerance))) {
            std::fprintf(stderr, "split: result 0 but %s\n", verdict.Describe().c_str());
            std::abort();
        }
    }
}

// At the ends of the doubles' range the oracle's areas overflow or vanish:
// there a fill only has to name its points (and the crossing points it
// added), besides running without a crash or a sanitizer report.
void RequireIndicesOnly(const std::vector<kmt::Vector2D> &points, const std::vector<int> &starts) {
    auto require = [](const std::vector<int> &triangles, size_t named, const char *fill) {
        for (int index : triangles)
            if (index < 0 || static_cast<size_t>(index) >= named) {
                std::fprintf(stderr, "%s: index %d outside %zu points\n", fill, index, named);
                std::abort();
            }
    };
    std::vector<int> triangles;
    uint8_t reversed = 0;
    if (TriangulateWithHoles(points, starts, triangles, reversed) == 0)
        require(triangles, points.size(), "result 0");
    std::vector<int> split;
    std::vector<kmt::Vector2D> crossings;
    if (TriangulateWithHoles(points, starts, split, reversed, &crossings) == 0)
        require(split, points.size() + crossings.size(), "split");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    // The first byte picks the grid spacing, so some inputs sit far from the
    // origin with fine steps (as map coordinates do). Its bit 6 puts the grid
    // at the ends of the doubles' range instead: steps of the smallest
    // subnormal, or so large that the rings' widths overflow.
    const uint8_t style = next();
    const bool extreme = (style & 0x40) != 0;
    const double step = extreme ? ((style & 1) ? DBL_MAX / 16 : DBL_TRUE_MIN)
                                : (style & 1) ? 1.0 : 1e-7;
    const double offset = !extreme && (style & 2) ? 179.5 : 0.0;
    const int ringCount = 1 + next() % 6;
    std::vector<kmt::Vector2D> points;
    std::vector<kmt::Vector2D> grid;
    std::vector<int> starts;
    for (int r = 0; r < ringCount && at < size; ++r) {
        const int count = next() % 24;
        starts.push_back(static_cast<int>(points.size()));
        for (int v = 0; v < count; ++v) {
            const int x = static_cast<int8_t>(next()) / 8;
            const int y = static_cast<int8_t>(next()) / 8;
            points.emplace_back(offset + x * step, offset + y * step);
            grid.emplace_back(x, y);
        }
    }
    if (starts.empty())
        return 0;
    if (extreme) {
        RequireIndicesOnly(points, starts);
    } else {
        JudgeFills(points, grid, starts, step, offset);
    }
    EarClipTriangulator clipper;
    std::vector<int> clipped;
    if (clipper.SetPolygon(points) == 0 && clipper.TriangulateEarClip(clipped) == 0) {
        const size_t n = points.size();
        const bool bounded = clipper.IsClosed() ? clipped.size() <= 3 * n
                                                : clipped.size() == (n < 3 ? 0 : 3 * (n - 2));
        if (!bounded) {
            std::fprintf(stderr, "ear clipper: %zu indices for %zu points\n", clipped.size(), n);
            std::abort();
        }
        for (int index : clipped)
            if (index < 0 || static_cast<size_t>(index) >= n) {
                std::fprintf(stderr, "ear clipper: index %d outside %zu points\n", index, n);
                std::abort();
            }
    }
    return 0;
}
