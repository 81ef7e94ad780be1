#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "terrain/CTerrainLodEngine.h"

namespace test {

// Invariants of a refined mesh, checked after a frame. Returns a description
// of the first broken one, or an empty string.
inline std::string CheckMeshInvariants(const CTerrainLodEngine &engine) {
    const double nearPole = M_PI / 2 - M_PI / 256;
    uint32_t drawnSides = 0;
    for (int i = 0; i < CTerrainLodEngine::kPoolSize; ++i) {
        const CTerrainDiamond &d = *engine.PoolSlot(i);
        if (d.lockCount == 0 || d.level < 0)
            continue;
        if (d.level > CTerrainLodEngine::kMaxDiamondLevel)
            return "diamond deeper than level 38";
        if (d.IsSplit()) {
            if (!d.p0->IsSplit() || !d.p1->IsSplit())
                return "split diamond with a parent not split, level " + std::to_string(d.level);
            // Near a pole a diamond never splits for its own priority; it is
            // split only as the parent of a finer split diamond beside it
            // (inactive diamonds lie beyond the poles).
            const bool holdsSplitKid = (d.splitBits & CTerrainDiamond::kKidSplitMask) != 0;
            if (d.IsActive() && std::fabs(d.lat) > nearPole && !holdsSplitKid)
                return "split diamond within pi/256 of a pole, level " + std::to_string(d.level) +
                       " lat " + std::to_string(d.lat) + " priority " + std::to_string(d.priority);
        }
        if (d.level >= 1 &&
            !((d.p0->IsSplit() && (d.splitBits & CTerrainDiamond::kReferencedByP0)) ||
              (d.p1->IsSplit() && (d.splitBits & CTerrainDiamond::kReferencedByP1))))
            return "kid in use referenced by no split parent, level " + std::to_string(d.level);
        if (!d.IsOutside()) {
            drawnSides += (d.flags & CTerrainDiamond::kSide0Drawn) ? 1 : 0;
            drawnSides += (d.flags & CTerrainDiamond::kSide1Drawn) ? 1 : 0;
        }
    }
    if (engine.DrawListNext() - 1 != drawnSides)
        return "draw list holds " + std::to_string(engine.DrawListNext() - 1) + " entries for " +
               std::to_string(drawnSides) + " drawn sides";
    return {};
}

} // namespace test
