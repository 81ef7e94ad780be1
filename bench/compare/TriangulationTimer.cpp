// Writes the polygons of the triangulation comparison to ring files and times
// TriangulateWithHoles or the GLU tessellator on such a file, so that
// earcut_compare.py can time earcut's Python binding on the very same rings
// between the runs of this program.
//
//   orbelune_triangulation_timer write SET FILE
//       SET: land, countries (world-atlas 10m), holes:N (a ring of 20,000
//       vertices with N holes), star:N (one star-shaped ring of N vertices),
//       coast:K (the largest land polygon of world-atlas 10m with every edge
//       split at its middle K times over: 2^K times its vertices),
//       touching:N (a square holding an N by N chess board of unit holes
//       that meet corner to corner)
//   orbelune_triangulation_timer time FILE ours|index|glu PASSES
//       prints the median seconds of one pass over every polygon, then the
//       number of polygons the triangulator refused
//   orbelune_triangulation_timer hash FILE
//       prints one 64-bit hash of every polygon's result code, reversal flag
//       and triangle indices in order, then the number of polygons refused, so that two
//       builds can be shown to give the same triangles
//
// Ring file (little-endian): uint32 polygon count; per polygon uint32 ring
// count, uint32 point count, the ring starts (uint32 each), then x, y as
// float64 per point.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "../GluTessellator.h"
#include "core/TriangulateWithHoles.h"
#include "support/RandomPolygons.h"
#include "support/RingFingerprint.h"
#include "support/WorldAtlas.h"

namespace {

std::vector<testpoly::Polygon> MakeSet(const std::string &set) {
    const std::string folder = testpoly::WorldAtlasFolder();
    if (set == "land" || set == "countries") {
        if (folder.empty())
            return {};
        return testpoly::LoadWorldAtlasPolygons(folder + "/" + set + "-10m.json", set);
    }
    if (set.rfind("coast:", 0) == 0) {
        if (folder.empty())
            return {};
        std::vector<testpoly::Polygon> land =
            testpoly::LoadWorldAtlasPolygons(folder + "/land-10m.json", "land");
        const auto largest = std::max_element(
            land.begin(), land.end(), [](const testpoly::Polygon &a, const testpoly::Polygon &b) {
                return a.vertexCount < b.vertexCount;
            });
        if (largest == land.end())
            return {};
        testpoly::Polygon polygon = *largest;
        for (int k = std::stoi(set.substr(6)); k > 0; --k)
            polygon = testpoly::Subdivided(polygon);
        return {polygon};
    }
    const auto colon = set.find(':');
    const int n = colon == std::string::npos ? 0 : std::stoi(set.substr(colon + 1));
    std::mt19937 rng(2026);
    if (set.rfind("touching:", 0) == 0) {
        testpoly::Polygon p;
        const double side = n + 2;
        p.points = {{0, 0}, {0, side}, {side, side}, {side, 0}};
        p.ringStarts = {0};
        for (int i = 0; i < n; ++i)
            for (int j = i % 2; j < n; j += 2) {
                const double x = 1 + i, y = 1 + j;
                p.ringStarts.push_back(static_cast<int>(p.points.size()));
                p.points.insert(p.points.end(), {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}});
                ++p.holeCount;
            }
        p.vertexCount = static_cast<int>(p.points.size());
        return {p};
    }
    if (set.rfind("holes:", 0) == 0)
        return {testpoly::MakePolygon(rng, 20000, n, 12, false, true)};
    if (set.rfind("star:", 0) == 0)
        return {testpoly::MakePolygon(rng, n, 0, 0, false, true)};
    return {};
}

bool Write(const std::vector<testpoly::Polygon> &polygons, const std::string &file) {
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    u32(static_cast<uint32_t>(polygons.size()));
    for (const testpoly::Polygon &p : polygons) {
        u32(static_cast<uint32_t>(p.ringStarts.size()));
        u32(static_cast<uint32_t>(p.points.size()));
        for (int start : p.ringStarts)
            u32(static_cast<uint32_t>(start));
        for (const kmt::Vector2D &v : p.points) {
            out.write(reinterpret_cast<const char *>(&v.x), 8);
            out.write(reinterpret_cast<const char *>(&v.y), 8);
        }
    }
    return static_cast<bool>(out);
}

bool Read(const std::string &file, std::vector<testpoly::Polygon> &polygons) {
    std::ifstream in(file, std::ios::binary);
    auto u32 = [&in] {
        uint32_t v = 0;
        in.read(reinterpret_cast<char *>(&v), 4);
        return v;
    };
    const uint32_t count = u32();
    for (uint32_t k = 0; k < count && in; ++k) {
        testpoly::Polygon p;
        const uint32_t rings = u32(), points = u32();
        for (uint32_t r = 0; r < rings; ++r)
            p.ringStarts.push_back(static_cast<int>(u32()));
        p.points.resize(points);
        for (kmt::Vector2D &v : p.points) {
            in.read(reinterpret_cast<char *>(&v.x), 8);
            in.read(reinterpret_cast<char *>(&v.y), 8);
        }
        polygons.push_back(std::move(p));
    }
    return static_cast<bool>(in);
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
        const std::vector<testpoly::Polygon> polygons = MakeSet(argv[2]);
        if (polygons.empty() || !Write(polygons, argv[3])) {
            std::cerr << "cannot make " << argv[2] << " (world-atlas missing?)\n";
            return 1;
        }
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "time") == 0) {
        std::vector<testpoly::Polygon> polygons;
        if (!Read(argv[2], polygons)) {
            std::cerr << "cannot read " << argv[2] << "\n";
            return 1;
        }
        // "index": the call without a list for crossing points, which
        // refuses rings that would need one.
        const bool indexOnly = std::strcmp(argv[3], "index") == 0;
        const bool ours = std::strcmp(argv[3], "ours") == 0;
        const int passes = std::max(1, std::atoi(argv[4]));
        GluTessellator glu;
        std::vector<int> triangles;
        std::vector<kmt::Vector2D> crossings;
        std::vector<double> seconds;
        int refused = 0;
        for (int pass = 0; pass < passes; ++pass) {
            refused = 0;
            const auto start = std::chrono::steady_clock::now();
            for (const testpoly::Polygon &p : polygons) {
                triangles.clear();
                crossings.clear();
                uint8_t reversed = 0;
                // Given a list for crossing points, as GLU is: rings that
                // cross are filled too, not refused at no cost.
                const bool ok = indexOnly ? TriangulateWithHoles(p.points, p.ringStarts,
                                                                 triangles, reversed) == 0
                                : ours ? TriangulateWithHoles(p.points, p.ringStarts, triangles,
                                                              reversed, &crossings) == 0
                                       : glu.Triangulate(p, triangles);
                refused += ok ? 0 : 1;
            }
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(seconds.begin(), seconds.end());
        std::printf("%.6f %d\n", seconds[seconds.size() / 2], refused);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "hash") == 0) {
        std::vector<testpoly::Polygon> polygons;
        if (!Read(argv[2], polygons)) {
            std::cerr << "cannot read " << argv[2] << "\n";
            return 1;
        }
        test::Fingerprint fingerprint;
        std::vector<int> triangles;
        std::vector<kmt::Vector2D> crossings;
        int refused = 0;
        for (const testpoly::Polygon &p : polygons) {
            triangles.clear();
            crossings.clear();
            uint8_t reversed = 0;
            const int result =
                TriangulateWithHoles(p.points, p.ringStarts, triangles, reversed, &crossings);
            refused += result == 0 ? 0 : 1;
            fingerprint.Add(result);
            fingerprint.Add(reversed);
            fingerprint.Add(triangles);
        }
        std::printf("%016llx %d\n", static_cast<unsigned long long>(fingerprint.Value()), refused);
        return 0;
    }
    std::cerr << "usage: orbelune_triangulation_timer write SET FILE | time FILE ours|index|glu PASSES"
                 " | hash FILE\n";
    return 2;
}
