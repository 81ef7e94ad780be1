#include "terrain/TilePyramid.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

#include "core/MathConstants.h"

namespace {

// Both tables are filled once, before any caller can run, and only read
// afterwards, so every thread may use them.
struct PyramidTables {
    std::array<GeoRect, tile_pyramid::kRootCount> roots;
    std::array<double, tile_pyramid::kLevelCount> sizes;

    PyramidTables() {
        for (int r = 0; r < tile_pyramid::kRootCount; ++r)
            roots[r] = GetRootRect(r);
        // Repeated halving keeps every entry exact.
        double size = 0.7853981633974483;
        for (double &entry : sizes) {
            entry = size;
            size *= 0.5;
        }
    }
};

const PyramidTables &Tables() {
    static const PyramidTables tables;
    return tables;
}

// Constant-initialised, so even another library's start-up may call in.
constexpr double kPi = kmt::math::kPi;
constexpr double kDegToRad = kmt::math::kDegToRad;

// Truncation toward zero, clamped first so that no value overflows the int.
int TruncClamped(double value, int low, int high) {
    return static_cast<int>(std::trunc(std::clamp(value, double(low), double(high))));
}

bool ValidRootAndLevel(int root, int level) {
    return root >= 0 && root < tile_pyramid::kRootCount && level >= 0 &&
           level < tile_pyramid::kLevelCount;
}

} // namespace

double tile_pyramid::LevelSize(int level) {
    if (level < 0 || level >= kLevelCount)
        return 0.0;
    return Tables().sizes[level];
}

GeoRect GetRootRect(int root) {
    const int col = root % 8;
    const int row = root / 8;
    GeoRect rect;
    rect.west = (45.0 * col - 180.0) * kDegToRad;
    rect.east = (45.0 * (col + 1) - 180.0) * kDegToRad;
    rect.south = (90.0 - 45.0 * (row + 1)) * kDegToRad;
    rect.north = (90.0 - 45.0 * row) * kDegToRad;
    return rect;
}

GeoRect GetRect(int root, int level, int x, int y) {
    if (!ValidRootAndLevel(root, level))
        return GeoRect{0.0, 0.0, 0.0, 0.0};
    const double s = Tables().sizes[level];
    const GeoRect &r = Tables().roots[root];
    GeoRect rect;
    rect.west = r.west + s * x;
    rect.east = rect.west + s;
    rect.north = r.north - s * y;
    rect.south = rect.north - s;
    return rect;
}

int64_t PyrIDFromCoord(double lon, double lat, int level) {
    if (level < 0 || level >= tile_pyramid::kLevelCount || !std::isfinite(lon) ||
        !std::isfinite(lat))
        return -1;
    const int col = TruncClamped((lon + kPi) * 4.0 / kPi, 0, 7);
    const int row = TruncClamped(2.0 * (kPi / 2.0 - lat) / (kPi / 2.0), 0, 3);
    const int root = col + 8 * row;
    const GeoRect &r = Tables().roots[root];
    const double s = Tables().sizes[level];
    // Points off the globe give x or y outside the level's range, as callers
    // expect; the clamp only keeps the conversion defined.
    const int64_t x = TruncClamped((lon - r.west) / s, INT32_MIN, INT32_MAX);
    const int64_t y = TruncClamped((r.north - lat) / s, INT32_MIN, INT32_MAX);
    return tile_pyramid::MakeTileId(root, level, x, y);
}
