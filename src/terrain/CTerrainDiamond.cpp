// Structure, pool membership and refinement (split, merge, culling,
// priorities, draw-list entries) of one diamond.
#include "terrain/CTerrainDiamond.h"

#include <cmath>

#include "core/MathConstants.h"
#include "terrain/CTerrainLodEngine.h"
#include "terrain/TilePyramid.h"

namespace {

using kmt::math::kHalfPi;
using kmt::math::kPi;

constexpr uint8_t DrawnFlag(int side) {
    return side == 0 ? CTerrainDiamond::kSide0Drawn : CTerrainDiamond::kSide1Drawn;
}
constexpr uint8_t ReferenceBit(int side) {
    return side == 0 ? CTerrainDiamond::kReferencedByP0 : CTerrainDiamond::kReferencedByP1;
}

// Corner index of each compass corner, by orientation (rows) and compass
// corner NW, NE, SW, SE (columns); corner indices 0 a0, 1 p0, 2 a1, 3 p1.
constexpr int kCompassCorners[4][4] = {
    {0, 3, 1, 2},
    {3, 2, 0, 1},
    {2, 1, 3, 0},
    {1, 0, 2, 3},
};

} // namespace

// Meaningful for tiles: GetKid sets root, x and y on diamonds that are tiles and on no others.
int64_t CTerrainDiamond::TileId() const {
    return tile_pyramid::MakeTileId(root, TileLevel(), x, y);
}

// The index wraps, so 4 is a0 again and neighbouring corners can be reached by plain addition.
CTerrainDiamond *CTerrainDiamond::Corner(int index) const {
    switch (index & 3) {
    case 0:
        return a0;
    case 1:
        return p0;
    case 2:
        return a1;
    default:
        return p1;
    }
}

// Does not check for p1: a diamond that is none of the corners also yields 3, so pass a real
// corner.
int CTerrainDiamond::CornerPosition(const CTerrainDiamond *corner) const {
    if (corner == a0)
        return 0;
    if (corner == p0)
        return 1;
    if (corner == a1)
        return 2;
    return 3;
}

// Needs the orientation that ComputeOrientation sets, since it picks the table row.
int CTerrainDiamond::CompassCorner(Compass compass) const {
    return kCompassCorners[orientation & 3][compass];
}

// Finds the finer tile covering the quadrant at corner c (0 to 3). Kid k sits on the edge between
// corners k and k + 1, so corner 0 is flanked by kids 0 and 3, and either can lead to the
// quadrant. Null when neither is split.
CTerrainDiamond *CTerrainDiamond::QuadrantTile(int c) const {
    const CTerrainDiamond *corner = Corner(c);
    for (const CTerrainDiamond *kid : {kids[c], kids[(c + 3) % 4]}) {
        // Merge leaves the kid slots filled, so the slots of an unsplit kid may hold released
        // diamonds and do not count.
        if (!kid || !kid->IsSplit())
            continue;
        for (CTerrainDiamond *quadrant : kid->kids)
            if (quadrant && quadrant->a0 == this && quadrant->a1 == corner)
                return quadrant;
    }
    return nullptr;
}

// Gives a corner index fit for QuadrantTile. A point exactly on the centre line counts as east or
// north.
int CTerrainDiamond::QuadrantOf(double pointLon, double pointLat) const {
    const bool east = pointLon >= lon;
    const bool north = pointLat >= lat;
    const Compass compass =
        north ? (east ? kNorthEast : kNorthWest) : (east ? kSouthEast : kSouthWest);
    return CompassCorner(compass);
}

// Records on which side of a0's centre this centre lies, so a0 and both centres must be set first.
// The limit of pi handles the seam in longitude: at 359 degrees with a0 at 1 degree the difference
// is 358, so the diamond counts as west although its longitude is larger.
void CTerrainDiamond::ComputeOrientation() {
    const bool east =
        lon > a0->lon && std::fabs(static_cast<float>(a0->lon - lon)) < static_cast<float>(kPi);
    const bool north = lat >= a0->lat;
    if (east)
        orientation = north ? 1 : 0;
    else
        orientation = north ? 2 : 3;
}

// A diamond is held by its queue membership and by each kid in use. The
// first lock takes it out of the free list and takes again its own holds on
// its parents, which it gave up when released; so a released region keeps
// nothing locked, and a revived one is held as before.
void CTerrainDiamond::Lock() {
    if (lockCount == 0) {
        engine->FreeListRemove(this);
        vertices.fill(0.0f);
        if (p0)
            p0->Lock();
        if (p1)
            p1->Lock();
    }
    ++lockCount;
}

// The last unlock puts the diamond on the free list with its parent and kid links intact, so
// GetKid can still find and revive it. Giving up the parents may release them in turn, up the
// mesh. A surplus call is ignored.
void CTerrainDiamond::Unlock() {
    if (lockCount == 0)
        return;
    if (--lockCount != 0)
        return;
    engine->FreeListAppend(this);
    if (p0)
        p0->Unlock();
    if (p1)
        p1->Unlock();
}

// Unlinks a released diamond and its released descendants so that it can be reused for another
// place in the mesh.
void CTerrainDiamond::CutFromMesh() {
    if (level == kUnusedLevel)
        return;
    // Marked before the descent, so a diamond reached again through its other parent returns at
    // once.
    level = kUnusedLevel;
    // Kids of a released diamond are released too (a kid in use holds it).
    const auto ownKids = kids;
    for (CTerrainDiamond *kid : ownKids)
        if (kid && (kid->p0 == this || kid->p1 == this))
            kid->CutFromMesh();
    kids.fill(nullptr);
    for (int side = 0; side < 2; ++side) {
        // The slot is cleared only while it still names this diamond; it may have been filled
        // anew.
        CTerrainDiamond *parent = Parent(side);
        const int index = KidIndexIn(side) & 3;
        if (parent && parent->kids[index] == this)
            parent->kids[index] = nullptr;
    }
    p0 = p1 = a0 = a1 = nullptr;
}

// Wipes the diamond without telling its surroundings: parents keep their slots and holds, and
// queues and lists are not updated. Nothing may refer to the diamond any more when this is called.
void CTerrainDiamond::ResetToUnused() {
    texture.Release();
    visibleSamples = 0;
    p0 = p1 = a0 = a1 = nullptr;
    kids.fill(nullptr);
    queuePrev = queueNext = nullptr;
    lon = lat = 0.0;
    tileOrigin = kmt::Vector3D();
    bounds.MakeEmpty();
    drawItems = {};
    priority = -1.0f;
    drawIndex = {};
    i0 = i1 = 0;
    level = kUnusedLevel;
    root = 0;
    x = y = 0;
    orientation = kNoOrientation;
    cullFlags = splitBits = stitchMask = flags = lockCount = 0;
    grid.heights.fill(0.0f);
    grid.state = TerrainHeightGrid::kReset;
    grid.sourceLevel = -1;
    grid.owner = this;
    requestPrev = requestNext = nullptr;
    requestCategory = 0;
    requestMode = 0;
    vertices.fill(0.0f);
    vertexHeight = 0.0f;
    stitchIndex = -1;
    dirty = kDirtyAll;
    overlayFlag = 0;
    imageServed = false;
}

void CTerrainDiamond::PrepareForUse() {
    p0 = p1 = a0 = a1 = nullptr;
    kids.fill(nullptr);
    dirty = kDirtyAll;
    grid.heights.fill(0.0f);
    grid.state = TerrainHeightGrid::kFromPool;
    grid.sourceLevel = -1;
    bounds.MakeEmpty();
    cullFlags = 0;
    flags = 0;
    splitBits = 0;
    drawIndex = {};
    visibleSamples = 0;
    stitchIndex = -1;
    stitchMask = 0;
    overlayFlag = 0;
    imageServed = false;
    requestPrev = requestNext = nullptr;
    requestCategory = 0;
    requestMode = 0;
    priority = -1.0f;
    orientation = kNoOrientation;
    // Both parents are null here, so this hold does not reach them. Whoever links parents
    // afterwards must have locked them, as GetKid does.
    Lock();
}

// Returns kid a (0 to 3) locked for the caller, or null when the pool is empty. A kid still in its
// slot is revived, and its Lock takes the parents again. A new kid needs a second parent r across
// the edge. That is the neighbouring kid of q, the parent both share, and is created by the same
// call if absent, so the recursion climbs to coarser levels.
CTerrainDiamond *CTerrainDiamond::GetKid(int a) {
    if (kids[a]) {
        kids[a]->Lock();
        return kids[a];
    }
    Lock(); // the new kid's hold on this diamond
    CTerrainDiamond *q;
    int n;
    if (a < 2) {
        q = p0;
        // The neighbour's slot in q lies one step before or after this diamond's own: with i0 = 3,
        // kid 0 looks in slot (3 + 1) % 4 = 0 and kid 1 in slot (3 + 3) % 4 = 2.
        n = (i0 + (a == 0 ? 1 : 3)) % 4;
    } else {
        q = p1;
        n = (i1 + (a == 2 ? 1 : 3)) % 4;
    }
    CTerrainDiamond *r = q->GetKid(n); // locked: the new kid's hold on it
    if (!r) {
        Unlock();
        return nullptr;
    }
    // Both parents are held by now, so the pool cannot hand out either of them as the new kid.
    CTerrainDiamond *k = engine->AllocDiamond();
    if (!k) {
        r->Unlock();
        Unlock();
        return nullptr;
    }
    kids[a] = k;
    // The kid's slot as r counts it: slots 0 and 1 lie towards r's p0, 2 and 3 towards its p1, and
    // the parity is flipped. For a = 0 with q as r's p1, j = 1 + 2 = 3.
    const int j = 1 - (a % 2) + (r->p1 == q ? 2 : 0);
    r->kids[j] = k;
    // Keeps the rule that a kid sits in an even slot of its p0 and in an odd slot of its p1.
    if (a % 2) {
        k->p0 = r;
        k->i0 = static_cast<int8_t>(j);
        k->p1 = this;
        k->i1 = static_cast<int8_t>(a);
    } else {
        k->p0 = this;
        k->i0 = static_cast<int8_t>(a);
        k->p1 = r;
        k->i1 = static_cast<int8_t>(j);
    }
    k->a0 = a < 2 ? p0 : p1;
    k->a1 = (a == 0 || a == 3) ? a0 : a1;
    k->kids.fill(nullptr);
    k->cullFlags = 0;
    k->flags = 0;
    k->splitBits = 0;
    k->drawIndex = {};
    if (!k->a0->IsActive() || (!IsActive() && !r->IsActive()))
        k->flags |= kInactive;
    k->level = static_cast<int8_t>(level + 1);

    k->lon = (k->a0->lon + k->a1->lon) / 2.0;
    k->lat = (k->a0->lat + k->a1->lat) / 2.0;
    // Ancestors more than pi apart lie on either side of the seam, where the plain mean falls on
    // the far side of the globe: 355 and 15 degrees give 185, then 365, then 5.
    if (std::fabs(k->a0->lon - k->a1->lon) > kPi) {
        k->lon += kPi;
        if (k->lon > 2.0 * kPi)
            k->lon -= 2.0 * kPi;
    }
    if (k->IsTile()) {
        k->ComputeOrientation();
        k->root = k->a0->root;
        // Tile columns count eastwards and rows southwards: the south-east quadrant of tile (3, 5)
        // is (7, 11).
        k->x = 2 * k->a0->x + (k->a0->lon > k->lon ? 0 : 1);
        k->y = 2 * k->a0->y + (k->lat > k->a0->lat ? 0 : 1);
    }
    return k;
}

// Replaces the diamond by its kids. Both parents are split first, which may refine coarser
// neighbours in turn; those splits stay even when this one then fails. False means the pool is too
// low.
bool CTerrainDiamond::Split() {
    if (IsSplit())
        return true;
    for (int side = 0; side < 2; ++side)
        if (!Parent(side)->Split())
            return false;
    // At most four kids are taken from the pool: give up before linking
    // anything when the pool cannot supply them.
    if (engine->m_freeCount < 4)
        return false;

    // A diamond with a split kid must not be merged, so the first such kid takes the parent off
    // the merge queue. Once all four kids are split, an active parent tile's request moves to
    // category 2.
    for (int side = 0; side < 2; ++side) {
        CTerrainDiamond *parent = Parent(side);
        if (!(parent->splitBits & kKidSplitMask))
            engine->RemoveMergeQueue(parent);
        parent->splitBits |= static_cast<uint8_t>(1 << KidIndexIn(side));
        if ((parent->splitBits & kKidSplitMask) == kKidSplitMask && parent->IsTile() &&
            parent->IsActive())
            engine->m_requests.SetCategory(parent, 2);
    }

    for (int a = 0; a < 4; ++a) {
        CTerrainDiamond *k = GetKid(a);
        if (!k)
            continue; // cannot happen after the check above
        // Tells which of the kid's two parents this diamond is, and so which side of the kid faces
        // it.
        const int f = k->p1 == this ? 1 : 0;
        // A kid already referenced by its other parent was set up when that one split.
        if (k->IsActive() && !(k->splitBits & (kReferencedByP0 | kReferencedByP1))) {
            if (k->IsTile()) {
                engine->InsertTile(k);
                engine->m_requests.Add(k, 3);
                if (k->texture.Create(false))
                    k->texture.SetType(TextureType_Tile);
                if (k->grid.state != TerrainHeightGrid::kLoaded) {
                    // Heights taken from the coarser tile stand in until the kid's own are loaded;
                    // sample (8, 8) is the centre of the 17 x 17 grid.
                    k->DeriveFromParent(*k->a0);
                    k->vertexHeight = k->grid.At(8, 8);
                }
            } else {
                k->ComputeBounds();
            }
        }
        // Culling comes before the priority, which is halved for diamonds out of view, and both
        // come before the kid is queued.
        k->UpdateCull();
        k->UpdatePriority();
        engine->PushSplitQueue(k);
        k->splitBits |= ReferenceBit(f);
        // Gives back GetKid's hold after the queue has taken its own; the other way round the kid
        // could fall onto the free list.
        k->Unlock();
        if (k->IsActive() && k->Parent(f)->IsActive())
            k->SetSideDrawn(f);
    }

    flags |= kSplit;
    // Both queues run through the same links: leave one before the other.
    Lock();
    engine->RemoveSplitQueue(this);
    engine->PushMergeQueue(this);
    Unlock();
    for (int side = 0; side < 2; ++side)
        if (IsActive() && Parent(side)->IsActive())
            ClearSideDrawn(side);
    if (IsTile())
        SetVertexHeightsOfKids();
    EnterStitchList();
    ++engine->m_stats.splits;
    return true;
}

// Undoes a split: the kids lose this parent's reference and the diamond draws its own sides again.
// None of the kids may be split, which membership in the merge queue stands for.
void CTerrainDiamond::Merge() {
    if (!IsSplit())
        return;
    for (CTerrainDiamond *k : kids) {
        if (!k)
            continue;
        const int f = k->p1 == this ? 1 : 0;
        k->splitBits &= static_cast<uint8_t>(~ReferenceBit(f));
        // A kid is dropped when neither parent refers to it; until then the other parent still
        // needs it.
        if (!(k->splitBits & (kReferencedByP0 | kReferencedByP1))) {
            engine->RemoveSplitQueue(k);
            if (k->IsActive() && k->IsTile()) {
                engine->EraseTile(k);
                // A revived kid must not pass for loaded, since Split derives heights only for
                // grids in another state.
                k->grid.state = TerrainHeightGrid::kReset;
                k->grid.sourceLevel = -1;
                k->texture.Release();
                k->dirty = kDirtyAll;
                engine->m_requests.Remove(k);
            }
        }
        if (k->IsActive() && k->Parent(f)->IsActive())
            k->ClearSideDrawn(f);
    }

    flags &= static_cast<uint8_t>(~kSplit);
    Lock();
    // The surrounding Lock keeps the diamond off the free list while it is in neither queue.
    engine->RemoveMergeQueue(this);
    engine->PushSplitQueue(this);
    Unlock();
    for (int side = 0; side < 2; ++side) {
        CTerrainDiamond *parent = Parent(side);
        // Tested before the bit is cleared, so it catches the moment the parent stops having all
        // four kids split. A parent out of view keeps its category.
        if ((parent->splitBits & kKidSplitMask) == kKidSplitMask && parent->IsTile() &&
            parent->IsActive() && !parent->IsOutside())
            engine->m_requests.SetCategory(parent, 1);
        parent->splitBits &= static_cast<uint8_t>(~(1 << KidIndexIn(side)));
        // With its last split kid gone the parent may be merged again.
        if (!(parent->splitBits & kKidSplitMask)) {
            parent->UpdatePriority();
            engine->PushMergeQueue(parent);
        }
    }
    for (int side = 0; side < 2; ++side)
        if (IsActive() && Parent(side)->IsActive())
            SetSideDrawn(side);
    if (IsTile())
        SetCornerHeights();
    LeaveStitchList();
    ++engine->m_stats.merges;
}

// Tests the bounding sphere against the six frustum planes, starting from a0's result. A set bit
// means wholly inside that plane, and such planes are skipped. With radius 10, a distance of -12
// puts the diamond outside, 12 sets the bit, and 5 leaves the plane open for finer diamonds. a0
// must therefore be up to date first.
void CTerrainDiamond::UpdateCull() {
    const uint8_t old = cullFlags;
    uint8_t now = a0 ? a0->cullFlags : 0;
    if (now != kInsideAll && now != kOutside) {
        const kmt::Vector3D &eye = engine->m_lodEye;
        const float r = bounds.radius;
        for (int i = 0; i < 6; ++i) {
            if (now & (1 << i))
                continue;
            const double *plane = engine->m_frustum[i];
            const float d = static_cast<float>(plane[0] * (bounds.center.x - eye.x) +
                                               plane[1] * (bounds.center.y - eye.y) +
                                               plane[2] * (bounds.center.z - eye.z) + plane[3]);
            if (d * d > r * r) {
                if (d < 0.0f) {
                    now = kOutside;
                    break;
                }
                now |= static_cast<uint8_t>(1 << i);
            }
        }
    }
    if ((old ^ now) & kOutside) {
        const bool outside = now & kOutside;
        cullFlags = now; // the draw list consults it
        for (int side = 0; side < 2; ++side) {
            // The drawn flag outlasts the time out of view, so the side can be listed again on
            // return.
            if (!(flags & DrawnFlag(side)))
                continue;
            if (outside)
                RemoveDrawItem(side);
            else
                AddDrawItem(side);
        }
        if (IsTile()) {
            // The loaders pop requests, and so clear the category, under
            // the node lock: it is read under it.
            ScopedLock nodeLock(engine->m_nodeLock);
            // Category 0 means no request is waiting; a request in category 3 keeps its place
            // whatever the view does.
            if (requestCategory != 0 && requestCategory != 3) {
                const uint8_t category =
                    outside ? 4 : ((splitBits & kKidSplitMask) == kKidSplitMask ? 2 : 1);
                engine->m_requests.SetCategory(this, category);
            }
        }
    }
    cullFlags = now;
}

// Passes a changed view down to the finer diamonds. It stops where the result is unchanged and
// wholly inside or outside, because descendants inherit exactly that from a0.
void CTerrainDiamond::UpdateCullTree() {
    if (!IsActive())
        return;
    const uint8_t old = cullFlags;
    UpdateCull();
    if (cullFlags == old && (old == kInsideAll || old == kOutside))
        return;
    if ((old ^ cullFlags) & kOutside)
        UpdatePriority();
    if (!IsSplit())
        return;
    // Visits the grandchildren that have this diamond as a0. Each of the four is shared by two
    // neighbouring kids, so kids 0 and 2 reach all of them once.
    for (int a : {0, 2}) {
        const CTerrainDiamond *kid = kids[a];
        if (!kid)
            continue;
        const int first = kid->p0 == this ? 0 : 2;
        for (int g = first; g < first + 2; ++g) {
            CTerrainDiamond *grandKid = kid->kids[g];
            // A released grandchild keeps its slot until the pool reuses it.
            if (grandKid && grandKid->lockCount > 0)
                grandKid->UpdateCullTree();
        }
    }
}

// Ranks by apparent size, the radius over the distance to the centre: radius 1000 at distance
// 10000 gives 0.1, or 0.05 when out of view. Inactive diamonds, those at the finest level and
// those beyond about 89.3 degrees of latitude get -1, below any such rank.
void CTerrainDiamond::UpdatePriority() {
    if (!IsActive() || level >= CTerrainLodEngine::kMaxDiamondLevel ||
        std::fabs(lat) > kHalfPi - kPi / 256.0) {
        priority = -1.0f;
        return;
    }
    const kmt::Vector3D &eye = engine->m_lodEye;
    const float dx = static_cast<float>(bounds.center.x - eye.x);
    const float dy = static_cast<float>(bounds.center.y - eye.y);
    const float dz = static_cast<float>(bounds.center.z - eye.z);
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float rank = bounds.radius / distance;
    priority = (cullFlags & kOutside) ? rank * 0.5f : rank;
}

// The flag is set even when the diamond is out of view; UpdateCull lists the side once it comes
// into view.
void CTerrainDiamond::SetSideDrawn(int side) {
    if (flags & DrawnFlag(side))
        return;
    flags |= DrawnFlag(side);
    if (!IsOutside())
        AddDrawItem(side);
}

void CTerrainDiamond::ClearSideDrawn(int side) {
    flags &= static_cast<uint8_t>(~DrawnFlag(side));
    RemoveDrawItem(side);
}

// Index 0 stands for a side that is not listed, so entry 0 of the draw list cannot hold an item.
void CTerrainDiamond::AddDrawItem(int side) {
    if (drawIndex[side] != 0)
        return;
    CTerrainLodEngine &e = *engine;
    // A full list refuses the side; it enters on a later frame.
    if (e.m_drawFreeSlots == 0 || e.m_drawNext >= e.m_drawList.size()) {
        ++e.m_refusedDrawItems;
        return;
    }
    const uint32_t index = e.m_drawNext++;
    --e.m_drawFreeSlots;
    // Indices are kept in 16 bits, so the list must not grow beyond 65536 entries.
    drawIndex[side] = static_cast<uint16_t>(index);
    drawItems[side] = {this, static_cast<uint8_t>(side)};
    e.m_drawList[index] = &drawItems[side];
    ++e.m_drawUsed;
}

// Keeps the list dense by moving the last item into the gap, so its order is not stable. With
// entries 1 to 5 in use, removing entry 2 moves item 5 there and updates that item's own index.
void CTerrainDiamond::RemoveDrawItem(int side) {
    const uint32_t index = drawIndex[side];
    if (index == 0)
        return;
    CTerrainLodEngine &e = *engine;
    drawIndex[side] = 0;
    --e.m_drawNext;
    ++e.m_drawFreeSlots;
    TerrainDrawItem *last = e.m_drawList[e.m_drawNext];
    if (last != &drawItems[side]) {
        e.m_drawList[index] = last;
        last->diamond->drawIndex[last->side] = static_cast<uint16_t>(index);
    }
    e.m_drawList[e.m_drawNext] = nullptr;
    --e.m_drawUsed;
}

// Each kid's centre lies on the middle of one edge of this tile, so its height is the edge's
// middle sample, listed here by kid slot.
void CTerrainDiamond::SetVertexHeightsOfKids() {
    static constexpr int kKidSamples[4][2] = {{0, 8}, {8, 16}, {16, 8}, {8, 0}};
    for (int k = 0; k < 4; ++k)
        if (kids[k])
            kids[k]->vertexHeight = grid.At(kKidSamples[k][0], kKidSamples[k][1]);
}

// Queues the diamond's data once more, and promotes the request while a tile still lacks a split
// kid and so is not fully replaced by finer ones. Modes 2 and 3 also mark the heights as not
// loaded; the samples themselves stay in the grid.
void CTerrainDiamond::RequestAgain(int32_t mode) {
    engine->m_requests.Add(this, mode);
    if ((splitBits & kKidSplitMask) != kKidSplitMask && IsTile() && IsActive())
        engine->m_requests.Promote(this);
    if (mode == 2 || mode == 3) {
        grid.state = TerrainHeightGrid::kReset;
        grid.sourceLevel = -1;
    }
}
