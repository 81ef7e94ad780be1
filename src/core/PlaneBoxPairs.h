#pragma once

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ClampedCell.h"

// An axis-aligned box in the plane.
struct PlaneBox {
    double minX, minY, maxX, maxY;
};

// Calls `pair(i, j)` once for each two boxes i and j that meet (touching
// counts), until it answers true; true then. The boxes are bucketed into a
// grid whose cells are about the boxes' mean size (fills of real rings hold
// many long thin triangles: square cells would put each into a long row of
// them), and a pair is tried only in the cell holding the lower left corner
// of where the two boxes meet.
template <typename Pair>
bool AnyPairSharingACell(const std::vector<PlaneBox> &boxes, Pair &&pair) {
    PlaneBox all{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    double sumW = 0.0, sumH = 0.0;
    for (const PlaneBox &b : boxes) {
        all = {std::min(all.minX, b.minX), std::min(all.minY, b.minY), std::max(all.maxX, b.maxX),
               std::max(all.maxY, b.maxY)};
        sumW += b.maxX - b.minX;
        sumH += b.maxY - b.minY;
    }
    const double width = all.maxX - all.minX, height = all.maxY - all.minY;
    const double count = static_cast<double>(std::max<size_t>(boxes.size(), 1));
    double cellW = std::max(sumW / count, width / 4096), cellH = std::max(sumH / count, height / 4096);
    auto cellsAcross = [](double extent, double cell) {
        return cell > 0 ? ClampedCell(extent / cell, 4096) + 1 : 1;
    };
    // No more than about two cells per box.
    while (static_cast<double>(cellsAcross(width, cellW)) * cellsAcross(height, cellH) >
           2 * count + 1) {
        cellW *= 1.5;
        cellH *= 1.5;
    }
    const int cols = cellsAcross(width, cellW), rows = cellsAcross(height, cellH);
    auto cellOf = [](double v, double low, double size, int cells) {
        if (!(size > 0))
            return 0;
        return ClampedCell((v - low) / size, cells);
    };
    auto column = [&](double x) { return cellOf(x, all.minX, cellW, cols); };
    auto row = [&](double y) { return cellOf(y, all.minY, cellH, rows); };
    auto forCells = [&](const PlaneBox &b, auto &&f) {
        const int x0 = column(b.minX), x1 = column(b.maxX);
        const int y0 = row(b.minY), y1 = row(b.maxY);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                f(static_cast<size_t>(y) * static_cast<size_t>(cols) + static_cast<size_t>(x));
    };
    const size_t cells = static_cast<size_t>(cols) * static_cast<size_t>(rows);
    std::vector<uint32_t> starts(cells + 1, 0);
    for (const PlaneBox &b : boxes)
        forCells(b, [&](size_t c) { ++starts[c + 1]; });
    for (size_t c = 0; c < cells; ++c)
        starts[c + 1] += starts[c];
    std::vector<uint32_t> bucketed(starts.back());
    std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
    for (size_t k = 0; k < boxes.size(); ++k)
        forCells(boxes[k], [&](size_t c) { bucketed[fill[c]++] = static_cast<uint32_t>(k); });
    for (size_t c = 0; c < cells; ++c) {
        const int x = static_cast<int>(c % static_cast<size_t>(cols));
        const int y = static_cast<int>(c / static_cast<size_t>(cols));
        for (uint32_t i = starts[c]; i < starts[c + 1]; ++i)
            for (uint32_t j = i + 1; j < starts[c + 1]; ++j) {
                const PlaneBox &a = boxes[bucketed[i]], &b = boxes[bucketed[j]];
                if (a.maxX < b.minX || b.maxX < a.minX || a.maxY < b.minY || b.maxY < a.minY)
                    continue;
                if (column(std::max(a.minX, b.minX)) != x || row(std::max(a.minY, b.minY)) != y)
                    continue; // tried in another cell
                if (pair(bucketed[i], bucketed[j]))
                    return true;
            }
    }
    return false;
}
