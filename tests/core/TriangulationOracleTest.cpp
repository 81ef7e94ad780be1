// TriangulateWithHoles on the Natural Earth polygons of world-atlas, judged
// by the GLU tessellator (odd winding rule) and an even-odd inside test.
#include "core/TriangulateWithHoles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "support/PolygonOracle.h"
#include "support/WorldAtlas.h"

namespace {

// Tallies of one layer. Polygons with crossing edges are counted apart from the valid ones,
// because they are judged with a looser tolerance and a refusal of them has its own counter.
struct AtlasReport {
    int polygons = 0;
    int holes = 0;
    int vertices = 0;
    int largest = 0;
    int crossing = 0;       // polygons whose edges cross or overlap: not valid
    int crossingFailed = 0; // of those, answered 1
    int failed = 0;
    int mismatched = 0;
    // Taken only from valid polygons that matched, so a mismatch never shows up here but in its
    // own counter and in the problem texts.
    double worstDeviation = 0.0;
    std::vector<std::string> problems;
};

// Triangulates each polygon and has the result judged twice over: the oracle's verdict says
// whether the triangles fill the polygon, and the even-odd region says whether its edges cross,
// which decides the tolerance and the counter. It asserts nothing itself, so one bad polygon does
// not stop the rest from being measured.
AtlasReport TriangulateAll(const std::vector<testpoly::Polygon> &polygons) {
    AtlasReport report;
    for (size_t i = 0; i < polygons.size(); ++i) {
        const testpoly::Polygon &p = polygons[i];
        ++report.polygons;
        report.holes += p.holeCount;
        report.vertices += p.vertexCount;
        report.largest = std::max(report.largest, p.vertexCount);
        std::vector<int> triangles;
        std::vector<kmt::Vector2D> crossings;
        uint8_t reversed = 0;
        const int result =
            TriangulateWithHoles(p.points, p.ringStarts, triangles, reversed, &crossings);
        // The verdict is worked out even when the call did not answer 0, since its description
        // goes into the problem text below.
        const testpoly::OracleVerdict verdict =
            testpoly::JudgeTriangulation(p.points, p.ringStarts, triangles, crossings);
        // Rings that cross are split at their crossings: every polygon
        // must be filled.
        const bool crossing = testpoly::EvenOddRegion(p.points, p.ringStarts).HasCrossingEdges();
        report.crossing += crossing ? 1 : 0;
        // Where edges cross, GLU's own crossing points are off by up to 1e-4
        // of the area on the small islands of this data (polygon 2102 of
        // land: exact even-odd area 2.33025993504040e-05, ours
        // 2.33025993504189e-05, GLU's 2.33007106216431e-05): there it is a
        // looser reference.
        const double tolerance = crossing ? 1e-3 : 1e-9;
        // A refused polygon with crossing edges leaves this false: it gets no problem text and
        // shows only in its counter, which the test still expects to be 0.
        bool bad = false;
        if (result != 0) {
            if (crossing)
                ++report.crossingFailed;
            else
                bad = true, ++report.failed;
        } else if (!verdict.Matches(tolerance)) {
            bad = true, ++report.mismatched;
        } else if (!crossing) {
            report.worstDeviation = std::max(report.worstDeviation, verdict.deviation);
        }
        // At most 20 texts are kept so that a general breakage does not flood the log; the
        // counters go on past that.
        if (bad && report.problems.size() < 20)
            report.problems.push_back("polygon " + std::to_string(i) + " (" +
                                      std::to_string(p.vertexCount) + " vertices, " +
                                      std::to_string(p.holeCount) + " holes): result " +
                                      std::to_string(result) + ", " + verdict.Describe());
    }
    return report;
}

class WorldAtlasOracleTest
    : public ::testing::TestWithParam<std::pair<const char *, const char *>> {};

TEST_P(WorldAtlasOracleTest, EveryPolygonIsCoveredExactly) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The macro returns from the test body, so nothing below runs in a sanitizer build.
    GTEST_SKIP() << "the full world-atlas oracle runs in the normal build only";
#endif
    const std::string folder = testpoly::WorldAtlasFolder();
    if (folder.empty())
        GTEST_SKIP() << "world-atlas data missing: scripts/setup.sh fetches it with "
                        "`npm pack world-atlas@2.0.2` into ~/.cache/orbelune/world-atlas "
                        "(or $ORBELUNE_DATA_CACHE/world-atlas)";
    const auto [file, layer] = GetParam();
    const std::vector<testpoly::Polygon> polygons =
        testpoly::LoadWorldAtlasPolygons(folder + "/" + file, layer);
    // Without this stop an unreadable file would pass, as all counters of an empty list are 0.
    ASSERT_FALSE(polygons.empty()) << "cannot read " << folder << "/" << file;

    const AtlasReport report = TriangulateAll(polygons);
    // Printed on success too, so that a drift of the worst deviation can be seen while it is still
    // within tolerance.
    std::cout << "world-atlas " << file << " " << layer << ": " << report.polygons << " polygons ("
              << report.holes << " holes, " << report.vertices << " vertices, largest "
              << report.largest << "), " << report.crossing
              << " with crossing or overlapping edges (" << report.crossingFailed
              << " of them answered 1), " << report.failed << " valid ones failed, "
              << report.mismatched << " mismatched, worst relative deviation of the valid ones "
              << report.worstDeviation << std::endl;
    for (const std::string &problem : report.problems)
        ADD_FAILURE() << problem;
    EXPECT_EQ(report.failed, 0);
    EXPECT_EQ(report.mismatched, 0);
    EXPECT_EQ(report.crossingFailed, 0);
}

// The layer serves as test name because GoogleTest takes only letters, digits and underscores
// there; the dash and dot of the file name would be rejected.
INSTANTIATE_TEST_SUITE_P(NaturalEarth10m, WorldAtlasOracleTest,
                         ::testing::Values(std::make_pair("land-10m.json", "land"),
                                           std::make_pair("countries-10m.json", "countries")),
                         [](const auto &info) { return std::string(info.param.second); });

} // namespace
