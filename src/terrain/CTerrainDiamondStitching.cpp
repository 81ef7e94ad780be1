// Which shared lines of the mesh need stitching: the borders between the
// kid tiles of a split odd diamond and the half-diagonals of a tile next to
// a finer quadrant tile.
#include "terrain/CTerrainDiamond.h"

#include "terrain/CTerrainLodEngine.h"

namespace {

// Sibling of `d` in its parent on kid side n, and that parent.
CTerrainDiamond *SiblingOnKidSide(const CTerrainDiamond &d, int n, CTerrainDiamond *&parent) {
    parent = n < 2 ? d.p0 : d.p1;
    const int i = n < 2 ? d.i0 : d.i1;
    const int sibling = (n == 0 || n == 2) ? (i + 1) % 4 : (i + 3) % 4;
    return parent->kids[sibling];
}

} // namespace

void CTerrainDiamond::SetStitchBit(int bit) {
    if (stitchMask == 0)
        engine->StitchListAdd(this);
    stitchMask |= static_cast<uint8_t>(1 << bit);
}

void CTerrainDiamond::ClearStitchBit(int bit) {
    if (!(stitchMask & (1 << bit)))
        return;
    stitchMask &= static_cast<uint8_t>(~(1 << bit));
    if (stitchMask == 0)
        engine->StitchListRemove(this);
}

// A parent tile stitches its half-diagonal next to each of this diamond's
// kids while this diamond is split and the sibling beside that kid is not.
void CTerrainDiamond::MarkParentHalfDiagonals(bool split) {
    for (int n = 0; n < 4; ++n) {
        CTerrainDiamond *parent;
        const CTerrainDiamond *sibling = SiblingOnKidSide(*this, n, parent);
        const CTerrainDiamond *kid = kids[n];
        const int cp = kid->a0->CornerPosition(kid->a1);
        if (split != (sibling && sibling->IsSplit()))
            parent->SetStitchBit(cp);
        else
            parent->ClearStitchBit(cp);
    }
}

void CTerrainDiamond::EnterStitchList() {
    if (!IsOdd() || level < 1)
        return;
    if (level >= 3)
        a0->ClearStitchBit(a0->CornerPosition(a1));
    if (stitchMask == 0)
        engine->StitchListAdd(this);
    stitchMask = 0xF;
    MarkParentHalfDiagonals(true);
}

void CTerrainDiamond::LeaveStitchList() {
    if (!IsOdd() || level < 1)
        return;
    if (stitchMask != 0) {
        stitchMask = 0;
        engine->StitchListRemove(this);
    }
    if (level >= 3)
        a0->SetStitchBit(a0->CornerPosition(a1));
    MarkParentHalfDiagonals(false);
}
