// Heights of a tile: loaded, derived from the parent tile and passed down;
// the bounds and origin they give, and the vertices built from them.
#include "terrain/CTerrainDiamond.h"

#include <algorithm>
#include <cmath>

#include "core/MathConstants.h"
#include "terrain/CTerrainLodEngine.h"

namespace {

using kmt::math::kHalfPi;
using kmt::math::kPi;
using kmt::math::kTwoPi;

// Grid sample of each corner index (a0, p0, a1, p1) and of the centre (4).
constexpr int kCornerSamples[5][2] = {{0, 0}, {0, 16}, {16, 16}, {16, 0}, {8, 8}};
// Same order as kCornerSamples, since SyncCorner sets and UpdateVertices clears a bit with the
// index that picks the sample.
constexpr uint16_t kCornerDirtyBits[5] = {
    CTerrainDiamond::kDirtyCornerA0, CTerrainDiamond::kDirtyCornerP0,
    CTerrainDiamond::kDirtyCornerA1, CTerrainDiamond::kDirtyCornerP1,
    CTerrainDiamond::kDirtyCentre};
// Midpoint sample of the edge each kid of a tile sits on.
constexpr int kKidEdgeMidpoints[4][2] = {{0, 8}, {8, 16}, {16, 8}, {8, 0}};

// Takes the short way round across the date line: from 179 to -179 degrees the raw difference of
// -358 becomes 2. One turn is added or removed at most, so both longitudes must lie within [-pi,
// pi].
double WrapLongitudeDifference(double d) {
    if (d > kPi)
        return d - kTwoPi;
    if (d < -kPi)
        return d + kTwoPi;
    return d;
}

// North-up grid position (row from the north, column from the west) to the
// tile's own (i, j), by orientation; the inverse of how loaded heights map.
void NorthUpToGrid(int orientation, int row, int col, int &i, int &j) {
    // Must stay the exact inverse of the switch in ApplyHeights; changing one without the other
    // makes InterpolateHeight read the wrong samples.
    switch (orientation & 3) {
    case 0:
        i = col;
        j = row;
        break;
    case 1:
        i = 16 - row;
        j = col;
        break;
    case 2:
        i = 16 - col;
        j = 16 - row;
        break;
    default:
        i = row;
        j = 16 - col;
        break;
    }
}

// The parent must be p0 or p1 of the kid: anything other than p0 is taken for p1 without a check.
int KidIndexOf(const CTerrainDiamond &kid, const CTerrainDiamond &parent) {
    return kid.p0 == &parent ? kid.i0 : kid.i1;
}

} // namespace

// Angles are in radians. The x axis passes through 0 degrees north and east, the z axis through
// the north pole, so (0, 0, 0) gives (6378137, 0, 0).
kmt::Vector3D TerrainWorldPosition(double lon, double lat, double height) {
    const double r = 6378137.0 + height;
    return {r * std::cos(lat) * std::cos(lon), r * std::cos(lat) * std::sin(lon),
            r * std::sin(lat)};
}

bool CTerrainDiamond::ShowElevation() const {
    return engine->m_showElevation != 0;
}

// With elevation hidden, bounds and vertices come out on the bare sphere while the grid keeps its
// real heights, so showing it again needs a rebuild but no reload.
float CTerrainDiamond::SampleHeight(int i, int j) const {
    return ShowElevation() ? grid.At(i, j) : 0.0f;
}

// Interpolates linearly from a0 along both edges. The longitude is not wrapped back and may pass
// pi, which the sine and cosine in TerrainWorldPosition tolerate. With a0 at 179 and p0 at -179
// degrees, sample (0, 8) lies at 180.
void CTerrainDiamond::GridPosition(int i, int j, double &sampleLon, double &sampleLat) const {
    const double dLonJ = WrapLongitudeDifference(p0->lon - a0->lon);
    const double dLonI = WrapLongitudeDifference(p1->lon - a0->lon);
    sampleLon = a0->lon + j * dLonJ / 16.0 + i * dLonI / 16.0;
    sampleLat = a0->lat + j * (p0->lat - a0->lat) / 16.0 + i * (p1->lat - a0->lat) / 16.0;
}

// Turns the north-up grid into the tile's own axes, then refreshes what depends on it. For
// orientation 1, sample (0, 0) reads row 16, column 0, so a0 is the south-western corner.
void CTerrainDiamond::ApplyHeights(const float *northUp) {
    for (int i = 0; i < 17; ++i) {
        for (int j = 0; j < 17; ++j) {
            int row, col;
            switch (orientation & 3) {
            case 0:
                row = j, col = i;
                break;
            case 1:
                row = 16 - i, col = j;
                break;
            case 2:
                row = 16 - j, col = 16 - i;
                break;
            default:
                row = i, col = 16 - j;
                break;
            }
            grid.At(i, j) = northUp[row * 17 + col];
        }
    }
    // State and level are set before the heights go down, because descendants copy sourceLevel
    // from here.
    grid.state = TerrainHeightGrid::kLoaded;
    grid.sourceLevel = static_cast<int8_t>(TileLevel());
    SetCornerHeights();
    ComputeTileBounds();
    // The kids' bounds are made from this grid's samples, so they can only follow once it is
    // filled.
    for (CTerrainDiamond *kid : kids)
        if (kid && kid->lockCount > 0)
            kid->ComputeBounds();
    PropagateHeights();
}

// Fills the grid from one quadrant of the parent tile's grid at half its spacing. Both p0 and p1
// must be kids of that parent. The state is left alone, so the tile does not count as loaded, and
// vertexHeight is left to the caller.
void CTerrainDiamond::DeriveFromParent(const CTerrainDiamond &parent) {
    // Sample (0, 0) lies at the parent's centre; columns run towards p0 and
    // rows towards p1, which sit at midpoints of the parent's edges.
    const int m0 = KidIndexOf(*p0, parent) & 3;
    const int m1 = KidIndexOf(*p1, parent) & 3;
    // Each midpoint lies 8 samples from the centre along one axis, so the steps are -1, 0 or 1.
    // With m0 = 0 and m1 = 3, columns step (-1, 0) and rows (0, -1): sample (0, 16) reads the
    // parent's (0, 8) and (16, 16) reads its corner (0, 0).
    const int colRow = (kKidEdgeMidpoints[m0][0] - 8) / 8,
              colCol = (kKidEdgeMidpoints[m0][1] - 8) / 8;
    const int rowRow = (kKidEdgeMidpoints[m1][0] - 8) / 8,
              rowCol = (kKidEdgeMidpoints[m1][1] - 8) / 8;
    for (int i = 0; i <= 16; i += 2)
        for (int j = 0; j <= 16; j += 2)
            grid.At(i, j) = parent.grid.At(8 + (j / 2) * colRow + (i / 2) * rowRow,
                                           8 + (j / 2) * colCol + (i / 2) * rowCol);
    // The gaps are averaged only from samples with even i and j, which the loop above has copied,
    // so one pass in any order is enough.
    for (int i = 0; i <= 16; ++i) {
        for (int j = 0; j <= 16; ++j) {
            const bool oddI = i % 2, oddJ = j % 2;
            if (oddI && oddJ)
                grid.At(i, j) = (grid.At(i - 1, j - 1) + grid.At(i - 1, j + 1) +
                                 grid.At(i + 1, j - 1) + grid.At(i + 1, j + 1)) /
                                4.0f;
            else if (oddI)
                grid.At(i, j) = (grid.At(i - 1, j) + grid.At(i + 1, j)) / 2.0f;
            else if (oddJ)
                grid.At(i, j) = (grid.At(i, j - 1) + grid.At(i, j + 1)) / 2.0f;
        }
    }
    // Carries the level of the real data down: a tile derived through several generations still
    // names the level its heights were loaded at.
    grid.sourceLevel = parent.grid.sourceLevel;
    ComputeTileBounds();
    for (CTerrainDiamond *kid : kids)
        if (kid && kid->lockCount > 0)
            kid->ComputeBounds();
}

// Hands heights down to the finer tiles in each quadrant, recursively. With no kid split there is
// no finer tile to reach. A loaded tile ends the descent, since its own data is finer and was
// passed on when applied.
void CTerrainDiamond::PropagateHeights() {
    if (!(splitBits & kKidSplitMask))
        return;
    for (int c = 0; c < 4; ++c) {
        CTerrainDiamond *quadrant = QuadrantTile(c);
        if (!quadrant || quadrant->grid.state == TerrainHeightGrid::kLoaded)
            continue;
        quadrant->DeriveFromParent(*this);
        quadrant->SetCornerHeights();
        quadrant->PropagateHeights();
    }
}

// Corner diamonds are shared by the tiles meeting there, so the last tile to write sets the
// height; SyncCorner brings it back into a grid. Real heights are stored even while elevation is
// hidden.
void CTerrainDiamond::SetCornerHeights() {
    vertexHeight = grid.At(8, 8);
    for (int c = 0; c < 4; ++c)
        Corner(c)->vertexHeight = grid.At(kCornerSamples[c][0], kCornerSamples[c][1]);
    if (IsSplit())
        SetVertexHeightsOfKids();
}

void CTerrainDiamond::ComputeTileBounds() {
    bounds.MakeEmpty();
    kmt::Vector3D cornerPositions[4];
    for (int c = 0; c < 4; ++c) {
        const CTerrainDiamond *corner = Corner(c);
        cornerPositions[c] = TerrainWorldPosition(
            corner->lon, corner->lat, SampleHeight(kCornerSamples[c][0], kCornerSamples[c][1]));
    }
    // Grown in the order a0, a1, p0, p1, centre.
    for (int c : {0, 2, 1, 3})
        bounds.ExpandBy(cornerPositions[c]);
    bounds.ExpandBy(TerrainWorldPosition(lon, lat, SampleHeight(8, 8)));
    // A tile touching a pole keeps its origin there, where its vertices meet.
    if (std::fabs(std::fabs(a0->lat) - kHalfPi) < 1e-8)
        tileOrigin = cornerPositions[0];
    else if (std::fabs(std::fabs(a1->lat) - kHalfPi) < 1e-8)
        tileOrigin = cornerPositions[2];
    else
        tileOrigin = bounds.center;
    // Vertices are offsets from tileOrigin, so moving it invalidates all of them, even those whose
    // heights did not change.
    dirty |= kDirtyAll;
}

// Serves the odd diamonds, whose parents are tiles. The sphere spans both parents' centres and the
// shared edge, taken with each parent's own heights because the two may differ there. A missing
// parent adds nothing.
void CTerrainDiamond::ComputeBounds() {
    if (level < 0)
        return; // corner diamonds of the base mesh are never culled or drawn
    // Samples of the parent's grid at this diamond's a0 and a1, by its kid
    // index in that parent.
    static constexpr int kAncestorSamples[4][2][2] = {
        {{0, 16}, {0, 0}}, {{0, 16}, {16, 16}}, {{16, 0}, {16, 16}}, {{16, 0}, {0, 0}}};
    bounds.MakeEmpty();
    for (int side = 0; side < 2; ++side) {
        const CTerrainDiamond *parent = Parent(side);
        if (!parent || !parent->IsTile())
            continue;
        bounds.ExpandBy(TerrainWorldPosition(parent->lon, parent->lat, parent->SampleHeight(8, 8)));
        // Kid 0 sits on the edge from a0 to p0: its a0 is the parent's p0 at (0, 16), its a1 the
        // parent's a0 at (0, 0).
        const auto &samples = kAncestorSamples[KidIndexIn(side) & 3];
        bounds.ExpandBy(TerrainWorldPosition(a0->lon, a0->lat,
                                             parent->SampleHeight(samples[0][0], samples[0][1])));
        bounds.ExpandBy(TerrainWorldPosition(a1->lon, a1->lat,
                                             parent->SampleHeight(samples[1][0], samples[1][1])));
    }
}

void CTerrainDiamond::RebuildVertexAt(int index, double sampleLon, double sampleLat, float height) {
    // The origin is subtracted in double before narrowing: at the earth's radius neighbouring
    // floats are half a metre apart, while offsets within a tile are far smaller.
    const kmt::Vector3D p = TerrainWorldPosition(sampleLon, sampleLat, height) - tileOrigin;
    vertices[3 * index] = static_cast<float>(p.x);
    vertices[3 * index + 1] = static_cast<float>(p.y);
    vertices[3 * index + 2] = static_cast<float>(p.z);
}

void CTerrainDiamond::RebuildVertex(int i, int j) {
    double sampleLon, sampleLat;
    GridPosition(i, j, sampleLon, sampleLat);
    RebuildVertexAt(i * 17 + j, sampleLon, sampleLat, SampleHeight(i, j));
}

void CTerrainDiamond::BuildVertices() {
    for (int i = 0; i < 17; ++i)
        for (int j = 0; j < 17; ++j)
            RebuildVertex(i, j);
    // Clears only the full-rebuild bit; other groups stay marked, as corners may still have to
    // take their diamond's vertexHeight instead of the grid's value.
    dirty &= static_cast<uint16_t>(~kDirtyAll);
}

void CTerrainDiamond::UpdateVertices() {
    if (!(dirty & 0x7FFF))
        return;
    if (dirty & kDirtyAll) {
        BuildVertices(); // the other groups are served on a later call
        return;
    }
    // The corner step below uses vertexHeight directly and would lift corners off the bare sphere.
    // The bits stay set until elevation is shown.
    if (!ShowElevation())
        return;
    // Border e runs from corner e to the next one. Only its even inner samples are rebuilt: for e
    // = 1 these are (2, 16) to (14, 16). The ends belong to the corner bits.
    for (int e = 0; e < 4; ++e) {
        const uint16_t bit = static_cast<uint16_t>(kDirtyBorder0 << e);
        if (!(dirty & bit))
            continue;
        for (int n = 1; n <= 7; ++n) {
            static constexpr int kBorderSamples[4][2][2] = {
                {{0, 0}, {0, 2}}, {{0, 16}, {2, 0}}, {{16, 16}, {0, -2}}, {{16, 0}, {-2, 0}}};
            const auto &b = kBorderSamples[e];
            RebuildVertex(b[0][0] + n * b[1][0], b[0][1] + n * b[1][1]);
        }
        dirty &= static_cast<uint16_t>(~bit);
    }
    // From corner k towards the centre, leaving out both ends: k = 1 covers (1, 15) to (7, 9).
    for (int k = 0; k < 4; ++k) {
        const uint16_t bit = static_cast<uint16_t>(kDirtyHalfDiagonal0 << k);
        if (!(dirty & bit))
            continue;
        for (int n = 1; n <= 7; ++n) {
            switch (k) {
            case 0:
                RebuildVertex(n, n);
                break;
            case 1:
                RebuildVertex(n, 16 - n);
                break;
            case 2:
                RebuildVertex(16 - n, 16 - n);
                break;
            default:
                RebuildVertex(16 - n, n);
                break;
            }
        }
        dirty &= static_cast<uint16_t>(~bit);
    }
    if (dirty & kDirtyMainDiagonal) {
        for (int n = 0; n <= 16; ++n)
            RebuildVertex(n, n);
        dirty &= static_cast<uint16_t>(~kDirtyMainDiagonal);
    }
    // Comes last so that a marked corner or centre overrides what the main diagonal wrote from the
    // grid. Using the diamond's own position and height gives every tile meeting there the same
    // world point.
    for (int c = 0; c < 5; ++c) {
        if (!(dirty & kCornerDirtyBits[c]))
            continue;
        const CTerrainDiamond *corner = c < 4 ? Corner(c) : this;
        RebuildVertexAt(kCornerSamples[c][0] * 17 + kCornerSamples[c][1], corner->lon, corner->lat,
                        corner->vertexHeight);
        dirty &= static_cast<uint16_t>(~kCornerDirtyBits[c]);
    }
}

// Changes only the grid sample and marks its bit; the vertex follows in UpdateVertices. An
// unchanged height marks nothing, so repeated calls cost no rebuild.
void CTerrainDiamond::SyncCorner(int corner) {
    const CTerrainDiamond *owner = corner < 4 ? Corner(corner) : this;
    float &sample = grid.At(kCornerSamples[corner][0], kCornerSamples[corner][1]);
    if (std::fabs(owner->vertexHeight - sample) > 1e-8f) {
        sample = owner->vertexHeight;
        dirty |= kCornerDirtyBits[corner];
    }
}

// Bilinear within one grid cell, on the real heights even while elevation is hidden.
double CTerrainDiamond::InterpolateHeight(double pointLon, double pointLat) const {
    const CTerrainDiamond *nw = Corner(CompassCorner(kNorthWest));
    const CTerrainDiamond *se = Corner(CompassCorner(kSouthEast));
    // An eastern edge on the date line may be stored as -pi. Taken as pi, a tile from 90 degrees
    // to there is 90 wide, not -270.
    double east = se->lon;
    if (std::fabs(east + kPi) < 1e-4)
        east = kPi;
    const float u = static_cast<float>((pointLon - nw->lon) / (east - nw->lon));
    const float v = static_cast<float>((pointLat - se->lat) / (nw->lat - se->lat));
    // Clamping the cell to 15 keeps cx + 1 inside the grid: at u = 1 the cell is 15 and fx is 1,
    // which yields column 16 exactly. Points beyond the tile are extrapolated from the edge cell.
    const int cx = std::clamp(static_cast<int>(std::trunc(16.0f * u)), 0, 15);
    const int cy = std::clamp(static_cast<int>(std::trunc(16.0f * v)), 0, 15);
    const float fx = 16.0f * u - static_cast<float>(cx);
    const float fy = 16.0f * v - static_cast<float>(cy);
    auto height = [&](int fromWest, int fromSouth) {
        int i, j;
        NorthUpToGrid(orientation, 16 - fromSouth, fromWest, i, j);
        return grid.At(i, j);
    };
    const float h00 = height(cx, cy), h10 = height(cx + 1, cy);
    const float h01 = height(cx, cy + 1), h11 = height(cx + 1, cy + 1);
    return (h00 * (1.0f - fx) + h10 * fx) * (1.0f - fy) + (h01 * (1.0f - fx) + h11 * fx) * fy;
}
