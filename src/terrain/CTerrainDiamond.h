#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/BoundingSphere.h"
#include "core/RelaxedValue.h"
#include "core/Vector3D.h"
#include "render/CTexture.h"
#include "terrain/TileMeshLayout.h"

class CTerrainDiamond;
class CTerrainLodEngine;

// One side of a diamond in the draw list.
struct TerrainDrawItem {
    CTerrainDiamond *diamond = nullptr;
    uint8_t side = 0;

    // Tests the ray against this entry's triangles; when a hit is strictly
    // nearer than bestDistance, updates it, the hit (world) and the entry.
    bool IntersectRay(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                      kmt::Vector3D &hit, double &bestDistance, CTerrainDiamond *&hitDiamond,
                      int &hitSide) const;
    // The tile whose grid the entry draws (an odd diamond's parent on its
    // side) and which of the six index lists.
    CTerrainDiamond *Tile() const;
    int IndexList() const;
};

// The 17 by 17 heights of a tile: sample (i, j) is heights[i * 17 + j]; row i
// grows from corner a0 towards p1 and column j from a0 towards p0. Metres
// above the sphere of radius 6378137.
struct TerrainHeightGrid {
    enum State : uint8_t {
        kFromPool = 0,   // nothing of its own; just taken from the pool
        kReset = 1,      // nothing of its own; reset or asked for again
        kLoaded = 2,     // the tile's own elevation has been applied
        kNoElevation = 3 // the loader found none
    };
    // Left unset by the constructor: the engine resets every slot of its
    // pool (ResetToUnused) before first use, so a new pool of some 40 MB is
    // written once, not twice.
    std::array<float, tile_mesh::kVertexCount> heights;
    uint8_t state = kReset;
    int8_t sourceLevel = -1; // tile level of the data the heights came from
    CTerrainDiamond *owner = nullptr;

    float &At(int i, int j) { return heights[i * 17 + j]; }
    float At(int i, int j) const { return heights[i * 17 + j]; }
};

// A node of the level-of-detail mesh. Even levels are tiles of the pyramid
// (tile level = level / 2) with a height grid, vertices and a texture; odd
// levels are the steps in between, drawn with their parent tiles' vertices.
// Level -1 holds the corner diamonds of the base mesh; -100 marks a pool
// slot unused since the last reset.
//
// Corners of a diamond's square in order: a0, p0, a1, p1 (corner index 0 to
// 3). A tile's grid runs from a0; it is drawn as two halves split along the
// a0-a1 diagonal, side 0 towards p0 and side 1 towards p1.
class CTerrainDiamond {
public:
    enum Flag : uint8_t {
        kSplit = 0x01,
        kSide0Drawn = 0x04,
        kSide1Drawn = 0x08,
        kInactive = 0x10,
        kInSplitQueue = 0x40,
        kInMergeQueue = 0x80,
    };
    enum CullFlag : uint8_t { kInsideAll = 0x3F, kOutside = 0x40 };
    // Split bits 0 to 3: kid i is split; these two: referenced as a kid by
    // p0 and by p1.
    enum SplitBit : uint8_t {
        kKidSplitMask = 0x0F,
        kReferencedByP0 = 0x10,
        kReferencedByP1 = 0x20
    };
    enum DirtyBit : uint16_t {
        kDirtyBorder0 = 0x0001,       // << e, e 0 to 3
        kDirtyHalfDiagonal0 = 0x0010, // << k, k 0 to 3 (from corner k)
        kDirtyCornerA0 = 0x0100,
        kDirtyCornerP0 = 0x0200,
        kDirtyCornerA1 = 0x0400,
        kDirtyCornerP1 = 0x0800,
        kDirtyCentre = 0x1000,
        kDirtyMainDiagonal = 0x2000,
        kDirtyAll = 0x4000,
    };
    enum Compass : int { kNorthWest = 0, kNorthEast, kSouthWest, kSouthEast };
    static constexpr int8_t kUnusedLevel = -100;
    static constexpr uint8_t kNoOrientation = 100;
    static constexpr float kEarthRadius = 6378137.0f;

    CTerrainDiamond() = default;
    CTerrainDiamond(const CTerrainDiamond &) = delete;
    CTerrainDiamond &operator=(const CTerrainDiamond &) = delete;

    // -- Data (the engine and its passes work on these directly) --
    CTerrainLodEngine *engine = nullptr; // the engine whose pool holds it
    CTexture texture;
    // Written by the render thread's visibility pass, read by the loader that
    // pops the most visible request.
    std::atomic<uint32_t> visibleSamples{0};
    CTerrainDiamond *p0 = nullptr, *p1 = nullptr;
    CTerrainDiamond *a0 = nullptr, *a1 = nullptr;
    std::array<CTerrainDiamond *, 4> kids{};
    CTerrainDiamond *queuePrev = nullptr, *queueNext = nullptr;
    double lon = 0.0, lat = 0.0;
    kmt::Vector3D tileOrigin;
    BoundingSphere bounds;
    std::array<TerrainDrawItem, 2> drawItems{};
    // Ranked by the render thread outside the node lock, read by the loader
    // choosing the next request under it: a rank a frame old still serves.
    RelaxedValue<float> priority{-1.0f};
    std::array<uint16_t, 2> drawIndex{};
    int8_t i0 = 0, i1 = 0;
    int8_t level = kUnusedLevel;
    uint8_t root = 0;
    int32_t x = 0, y = 0;
    uint8_t orientation = kNoOrientation;
    uint8_t cullFlags = 0;
    uint8_t splitBits = 0;
    uint8_t stitchMask = 0;
    uint8_t flags = 0;
    uint8_t lockCount = 0;
    TerrainHeightGrid grid;
    CTerrainDiamond *requestPrev = nullptr, *requestNext = nullptr;
    uint8_t requestCategory = 0;
    int32_t requestMode = 0;
    std::array<float, 3 * tile_mesh::kVertexCount> vertices; // set as the heights are
    float vertexHeight = 0.0f;
    int32_t stitchIndex = -1;
    uint16_t dirty = kDirtyAll;
    uint8_t overlayFlag = 0;
    // The loader served this tile its own image and it was staged: a tile
    // texture that falls back to empty after that (its GL name went to
    // another texture) has to ask for the image again.
    bool imageServed = false;

    // -- Structure --
    bool IsTile() const { return level >= 0 && level % 2 == 0; }
    bool IsOdd() const { return level % 2 != 0; }
    bool IsActive() const { return !(flags & kInactive); }
    bool IsSplit() const { return flags & kSplit; }
    bool IsOutside() const { return cullFlags & kOutside; }
    int TileLevel() const { return level / 2; }
    int64_t TileId() const;
    CTerrainDiamond *Parent(int side) const { return side == 0 ? p0 : p1; }
    int KidIndexIn(int side) const { return side == 0 ? i0 : i1; }
    // Corner by index: 0 a0, 1 p0, 2 a1, 3 p1.
    CTerrainDiamond *Corner(int index) const;
    // Index of `corner` among this diamond's corners (3 when it is none of
    // the first three).
    int CornerPosition(const CTerrainDiamond *corner) const;
    // Corner index of a compass corner of a tile, by its orientation.
    int CompassCorner(Compass compass) const;
    // The tile covering this tile's quadrant at corner c, when one of the
    // two kids beside that corner is split; null otherwise.
    CTerrainDiamond *QuadrantTile(int c) const;
    // Corner index of the quadrant holding the point (compared with the
    // centre; a point on the centre lines goes to a quadrant containing it).
    int QuadrantOf(double pointLon, double pointLat) const;
    // Orientation of a tile from its centre and a0.
    void ComputeOrientation();

    // -- Pool and refinement --
    void Lock();
    void Unlock();
    // Kid a (0 to 3), created when missing; comes back locked. Null when the
    // pool is empty.
    CTerrainDiamond *GetKid(int a);
    // False when the split was abandoned because the pool ran out.
    bool Split();
    void Merge();
    void UpdateCull();
    void UpdateCullTree();
    void UpdatePriority();
    void SetSideDrawn(int side);
    void ClearSideDrawn(int side);
    void AddDrawItem(int side);
    void RemoveDrawItem(int side);

    // Queues the tile again with the mode (under the node lock); a tile
    // drawn at its own level is served before ordinary requests; modes 2 and
    // 3 forget its heights.
    void RequestAgain(int32_t mode);

    // -- Heights, bounds, vertices --
    // grid given north-up: row 0 northern edge, column 0 western edge.
    void ApplyHeights(const float *northUpGrid);
    void DeriveFromParent(const CTerrainDiamond &parent);
    void PropagateHeights();
    void SetCornerHeights();
    void ComputeTileBounds();
    void ComputeBounds();
    void BuildVertices();
    void UpdateVertices();
    // Holds a grid corner (0 a0, 1 p0, 2 a1, 3 p1) or, for 4, the centre
    // equal to the vertex height of that corner diamond (or its own).
    void SyncCorner(int corner);
    double InterpolateHeight(double pointLon, double pointLat) const;
    // Geographic position of grid sample (i, j).
    void GridPosition(int i, int j, double &sampleLon, double &sampleLat) const;

    // -- Drawing --
    // The tile whose image textures tile T: T or its nearest uploaded
    // ancestor; fromTile false when only the world image serves (the root is
    // answered).
    static CTerrainDiamond *FindTextureOwner(CTerrainDiamond *tile, bool &fromTile);
    // Maps T's shared texture coordinates into the owner tile's image.
    static void ComputeTextureMatrix(const CTerrainDiamond &tile, const CTerrainDiamond &owner,
                                     float matrix[16]);

    // -- Stitching --
    void EnterStitchList();
    void LeaveStitchList();
    void SetStitchBit(int bit);
    void ClearStitchBit(int bit);

    // Unlinks a released diamond, and the released kids below it, from the
    // mesh before its slot is reused.
    void CutFromMesh();
    // Returns the slot to the state it has when constructed (reset).
    void ResetToUnused();
    // Gives back a slot taken from the pool: heights, bounds and bookkeeping
    // cleared, locked once for the caller.
    void PrepareForUse();

private:
    float SampleHeight(int i, int j) const;
    bool ShowElevation() const;
    void RebuildVertex(int i, int j);
    void RebuildVertexAt(int index, double sampleLon, double sampleLat, float height);
    void SetVertexHeightsOfKids();
    void MarkParentHalfDiagonals(bool split);
};

// World position of (lon, lat, h) on the sphere of radius 6378137 m.
kmt::Vector3D TerrainWorldPosition(double lon, double lat, double height);
