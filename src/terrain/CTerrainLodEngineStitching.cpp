// Every frame, the samples on each line two grids share are made equal,
// taking the values of the grid with the finer source level, and the changed
// vertex groups are marked for rebuilding.
#include "terrain/CTerrainLodEngine.h"

#include <cmath>

namespace {

bool Differ(float a, float b) {
    return std::fabs(a - b) > 1e-8f;
}

// Inner even sample n (1 to 7) of border e: row 0, column 16, row 16, column 0.
void BorderSample(int e, int n, int &i, int &j) {
    switch (e) {
    case 0:
        i = 0, j = 2 * n;
        break;
    case 1:
        i = 2 * n, j = 16;
        break;
    case 2:
        i = 16, j = 16 - 2 * n;
        break;
    default:
        i = 16 - 2 * n, j = 0;
        break;
    }
}

// Sample n (1 to 8) of a tile's half-diagonal from corner c towards the centre.
void HalfDiagonalSample(int c, int n, int &i, int &j) {
    switch (c) {
    case 0:
        i = n, j = n;
        break;
    case 1:
        i = n, j = 16 - n;
        break;
    case 2:
        i = 16 - n, j = 16 - n;
        break;
    default:
        i = 16 - n, j = n;
        break;
    }
}

} // namespace

void CTerrainLodEngine::StitchEdges() {
    static constexpr int kKidEdges[4][4] = {{3, 2, 0, 1}, {0, 0, 1, 3}, {1, 2, 2, 1}, {2, 0, 3, 3}};
    for (uint32_t index = 1; index < m_stitchCount; ++index) {
        CTerrainDiamond *d = m_stitchList[index];
        if ((d->flags & CTerrainDiamond::kInSplitQueue) || d->lockCount == 0)
            continue;
        for (int bit = 0; bit < 4; ++bit) {
            if (!(d->stitchMask & (1 << bit)))
                continue;
            if (d->IsOdd()) {
                const int *e = kKidEdges[bit];
                CTerrainDiamond *a = d->kids[e[0]], *b = d->kids[e[2]];
                if (a && b)
                    StitchKidEdge(*a, e[1], *b, e[3]);
            } else {
                StitchHalfDiagonal(*d, bit);
            }
        }
    }
}

void CTerrainLodEngine::StitchHalfDiagonal(CTerrainDiamond &t, int c) {
    CTerrainDiamond *kid = t.kids[c];
    if (!kid)
        return;
    CTerrainDiamond *f = kid->kids[&t == kid->p1 ? 3 : 1];
    if (!f || f->lockCount == 0)
        return;
    t.SyncCorner(c);
    t.SyncCorner(4);
    f->SyncCorner(0);
    f->SyncCorner(2);
    const int lt = t.grid.sourceLevel, lf = f->grid.sourceLevel;
    auto tSample = [&](int n) -> float & {
        int i, j;
        HalfDiagonalSample(c, n, i, j);
        return t.grid.At(i, j);
    };
    auto fSample = [&](int n) -> float & { return f->grid.At(16 - 2 * n, 16 - 2 * n); };
    if (lt > lf) {
        for (int n = 1; n <= 8; ++n)
            fSample(n) = tSample(n);
        f->dirty |= CTerrainDiamond::kDirtyMainDiagonal;
        return;
    }
    if (lt == lf) {
        bool differ = false;
        for (int n = 1; n <= 7 && !differ; ++n)
            differ = Differ(tSample(n), fSample(n));
        if (!differ)
            return;
    }
    for (int n = 1; n <= 7; ++n)
        tSample(n) = fSample(n);
    t.dirty |= static_cast<uint16_t>(CTerrainDiamond::kDirtyHalfDiagonal0 << c);
}

void CTerrainLodEngine::StitchKidEdge(CTerrainDiamond &a, int ea, CTerrainDiamond &b, int eb) {
    // Border e ends at corners e and e + 1 (border 3 at p1 and a0).
    a.SyncCorner(ea);
    a.SyncCorner((ea + 1) % 4);
    b.SyncCorner(eb);
    b.SyncCorner((eb + 1) % 4);
    const int la = a.grid.sourceLevel, lb = b.grid.sourceLevel;
    // A's sample (r, c) on the shared line pairs with B's (c, r).
    auto aSample = [&](int n) -> float & {
        int i, j;
        BorderSample(ea, n, i, j);
        return a.grid.At(i, j);
    };
    auto bSample = [&](int n) -> float & {
        int i, j;
        BorderSample(ea, n, i, j);
        return b.grid.At(j, i);
    };
    if (la < lb) {
        for (int n = 1; n <= 7; ++n)
            aSample(n) = bSample(n);
        a.dirty |= static_cast<uint16_t>(CTerrainDiamond::kDirtyBorder0 << ea);
        return;
    }
    if (la == lb) {
        bool differ = false;
        for (int n = 1; n <= 7 && !differ; ++n)
            differ = Differ(aSample(n), bSample(n));
        if (!differ)
            return;
    }
    for (int n = 1; n <= 7; ++n)
        bSample(n) = aSample(n);
    b.dirty |= static_cast<uint16_t>(CTerrainDiamond::kDirtyBorder0 << eb);
}
