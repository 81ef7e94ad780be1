// Lifecycle, node pool, queues, draw list and the per-frame step of the
// level-of-detail engine.
#include "terrain/CTerrainLodEngine.h"

#include <algorithm>
#include <new>

#include "core/LogFile.h"
#include "core/MathConstants.h"
#include "terrain/TilePyramid.h"

namespace {

using kmt::math::kPi;

// The texture matrix of an entry: the owner's matrix, or for the world
// image, the root's cell of the 8 by 4 grid the image is cut into.
void ComposeTextureMatrix(const float owner[16], bool fromTile, int root, float out[16]) {
    std::copy(owner, owner + 16, out);
    if (fromTile)
        return;
    // The remainder gives the column and the quotient the row of the root's cell. Root 13, for
    // example, lies in column 5 and row 1, so its image starts at 5/8 across and 1/4 along the
    // other axis.
    const float col = static_cast<float>(root % 8), row = static_cast<float>(root / 8);
    // (translate (col/8, row/4)) * (scale (1/8, 1/4)) * owner, on rows 0 and 1.
    for (int c = 0; c < 4; ++c) {
        // Elements are stored by column, so 4 * c + 3 is the bottom row, which carries the
        // translation. The terms read from owner rather than out, and rows 2 and 3 keep the values
        // copied above.
        out[4 * c] = owner[4 * c] / 8.0f + col / 8.0f * owner[4 * c + 3];
        out[4 * c + 1] = owner[4 * c + 1] / 4.0f + row / 4.0f * owner[4 * c + 3];
    }
}

} // namespace

CTerrainLodEngine::CTerrainLodEngine(std::unique_ptr<ITerrainGraphics> graphics)
    : m_graphics(graphics ? std::move(graphics) : MakeOpenGLTerrainGraphics()) {}

CTerrainLodEngine::~CTerrainLodEngine() {
    // The GL objects go with FreeNodes, on the render thread; here no
    // context may be current.
    delete[] m_pool;
}

bool CTerrainLodEngine::Init() {
    m_graphics->CreateSharedBuffers();
    // A second Init keeps the existing pool and only rebuilds the mesh in it. The back pointers
    // set here therefore have to outlive ResetToUnused.
    if (!m_pool) {
        m_pool = new (std::nothrow) CTerrainDiamond[kPoolSize];
        if (!m_pool) {
            g_reportLog.ErrorA(
                "the terrain is off: its pool of %d diamonds could not be allocated.", kPoolSize);
            return false;
        }
        for (int i = 0; i < kPoolSize; ++i)
            m_pool[i].engine = this;
    }
    m_results.Allocate();
    ScopedLock lock(m_engineLock);
    // RequestRoots takes the node lock again further down, so this relies on a thread being able
    // to enter a lock it already holds.
    ScopedLock nodeLock(m_nodeLock);
    m_settled = false;
    RebuildBaseMesh();
    m_requests.Init();
    m_visibilityCounter = 0;
    RequestRoots();
    return true;
}

void CTerrainLodEngine::Reset() {
    if (!m_pool)
        return;
    ScopedLock lock(m_engineLock);
    ScopedLock nodeLock(m_nodeLock);
    // IsSettled reads this flag without a lock, so it is cleared before the mesh is torn down. A
    // waiting host then cannot take the old result for the rebuilt terrain.
    m_settled = false;
    RebuildBaseMesh();
    m_requests.Clear();
    m_results.Discard();
    {
        ScopedLock invalidations(m_invalidationLock);
        m_invalidations.clear();
    }
    m_visibilityCounter = 0;
    RequestRoots();
}

// Every slot back to its constructed state, chained in pool order, and the
// base mesh built from the head of the list.
void CTerrainLodEngine::RebuildBaseMesh() {
    m_wireframe = 0;
    m_freeze = 0;
    m_overlayTileDrawn = false;
    m_showElevation = 0;
    for (int i = 0; i < kPoolSize; ++i)
        m_pool[i].ResetToUnused();
    // The list is emptied by dropping its ends, not by unlinking nodes. Append would otherwise
    // hang slot 0 behind the old tail. Once the loop is done the count is 8192 and slot 0 is the
    // head.
    m_freeHead = m_freeTail = nullptr;
    m_freeCount = 0;
    for (int i = 0; i < kPoolSize; ++i)
        FreeListAppend(&m_pool[i]);
    ResetLists();
    BuildBaseMesh();
    // RequestRoots enters the 32 roots afterwards, so callers have to run it after this function;
    // clearing the map later would lose them.
    m_tileMap.clear();
    m_reRankCursor = 0;
    m_quietReRanks = 0;
    m_viewMoved = false;
}

void CTerrainLodEngine::FreeNodes() {
    ScopedLock lock(m_engineLock);
    m_settled = false;
    m_graphics->ReleaseSharedBuffers();
    {
        ScopedLock nodeLock(m_nodeLock);
        m_requests.Clear();
    }
    m_results.Free();
    delete[] m_pool;
    m_pool = nullptr;
    m_freeHead = m_freeTail = nullptr;
    m_freeCount = 0;
    m_splitHead = m_splitTail = m_mergeHead = m_mergeTail = nullptr;
    for (auto &row : m_baseTiles)
        std::fill(std::begin(row), std::end(row), nullptr);
    for (auto &row : m_corners)
        std::fill(std::begin(row), std::end(row), nullptr);
    m_drawList.clear();
    m_stitchList.clear();
    // Index 0 is never a valid entry in the draw and stitch lists, so a next index of 1 means
    // empty. Loops over the emptied vectors then run zero times, and StitchListAdd refuses new
    // entries because 1 is not below size 0.
    m_drawNext = 1;
    m_stitchCount = 1;
    m_tileMap.clear();
}

// Expects the diamonds themselves to be reset already, since their queue flags and list indices
// are not touched here. Slot 0 stays unused in both vectors because an index of 0 in a diamond
// means "not listed", which leaves 8191 usable draw slots.
void CTerrainLodEngine::ResetLists() {
    m_splitHead = m_splitTail = m_mergeHead = m_mergeTail = nullptr;
    m_drawList.assign(kPoolSize, nullptr);
    m_drawFreeSlots = kPoolSize - 1;
    m_drawUsed = 0;
    m_drawNext = 1;
    m_refusedDrawItems = 0;
    m_stitchList.assign(kPoolSize, nullptr);
    m_stitchCount = 1;
}

// Two 8 by 8 grids wrapping in both directions: base tiles (centres at odd
// multiples of 22.5 degrees) and corner diamonds (at multiples of 45). Rows
// count from the south; rows 2 to 5 of the tiles are the 32 roots, the
// others lie beyond the poles and stay inactive.
void CTerrainLodEngine::BuildBaseMesh() {
    for (int r = 0; r < 8; ++r) {
        for (int u = 0; u < 8; ++u) {
            CTerrainDiamond *t = AllocDiamond();
            t->lon = (u - 3.5) * kPi / 4.0;
            t->lat = (r - 3.5) * kPi / 4.0;
            t->level = 0;
            // Roots are numbered from the north-west while r counts from the south. Row 5, column
            // 0 is root 0, and row 2, column 7 is root 31. The inactive rows just carry 0.
            t->root = static_cast<uint8_t>(r >= 2 && r <= 5 ? (5 - r) * 8 + u : 0);
            t->x = t->y = 0;
            t->orientation = (r + u) % 2 == 0 ? 1 : 0;
            if (r < 2 || r > 5) {
                t->flags |= CTerrainDiamond::kInactive;
            } else if (t->texture.Create(false)) {
                t->texture.SetType(TextureType_Tile);
            }
            m_baseTiles[r][u] = t;
        }
    }
    for (int r = 0; r < 8; ++r) {
        for (int u = 0; u < 8; ++u) {
            CTerrainDiamond *c = AllocDiamond();
            c->lon = (u - 4) * kPi / 4.0;
            c->lat = (r - 4) * kPi / 4.0;
            c->level = -1;
            c->flags = CTerrainDiamond::kSplit;
            m_corners[r][u] = c;
        }
    }
    // Adding 8 before the remainder keeps the index non-negative: -1 becomes 7, and 8 becomes 0.
    auto corner = [this](int col, int row) { return m_corners[(row + 8) % 8][(col + 8) % 8]; };
    for (int r = 0; r < 8; ++r) {
        for (int u = 0; u < 8; ++u) {
            CTerrainDiamond *t = m_baseTiles[r][u];
            // The diagonal from a0 to a1 alternates like a chessboard, so diagonals of adjacent
            // tiles meet at shared corners. A corner with an odd row plus column is parent to all
            // four tiles around it, its kids 0 to 3 running counterclockwise from the north-west.
            // A corner with an even sum has no kids and serves only as a0 or a1. Changing one
            // branch alone would break this agreement.
            if ((r + u) % 2 == 1) {
                t->p0 = corner(u, r), t->i0 = 3;
                t->p1 = corner(u + 1, r + 1), t->i1 = 1;
                t->a0 = corner(u, r + 1);
                t->a1 = corner(u + 1, r);
            } else {
                t->p0 = corner(u + 1, r), t->i0 = 0;
                t->p1 = corner(u, r + 1), t->i1 = 2;
                t->a0 = corner(u, r);
                t->a1 = corner(u + 1, r + 1);
            }
            t->p0->kids[t->i0] = t;
            t->p1->kids[t->i1] = t;
            t->splitBits |= CTerrainDiamond::kReferencedByP0 | CTerrainDiamond::kReferencedByP1;
            // Corner diamonds only need links that point somewhere: their
            // neighbours in the same grid.
            CTerrainDiamond *c = m_corners[r][u];
            c->p0 = corner(u + 1, r);
            c->p1 = corner(u, r + 1);
            c->a0 = corner(u - 1, r);
            c->a1 = corner(u, r - 1);
        }
    }
    for (int r = 2; r <= 5; ++r)
        for (int u = 0; u < 8; ++u)
            m_baseTiles[r][u]->ComputeTileBounds();
}

void CTerrainLodEngine::RequestRoots() {
    ScopedLock nodeLock(m_nodeLock);
    for (int r = 0; r < kRootCount; ++r) {
        CTerrainDiamond *t = Root(r);
        PushSplitQueue(t);
        t->SetSideDrawn(0);
        t->SetSideDrawn(1);
        InsertTile(t);
        m_requests.Add(t, 3);
    }
}

// Inverse of the numbering in BuildBaseMesh: root 13 gives row 5 - 1 = 4 and column 5, and (5 - 4)
// * 8 + 5 is 13 again.
CTerrainDiamond *CTerrainLodEngine::Root(int root) const {
    if (root < 0 || root >= kRootCount)
        return nullptr;
    return m_baseTiles[5 - root / 8][root % 8];
}

// Released diamonds keep their place in the mesh until they are reused, so the old links are cut
// here and not on release. Nothing in this function unlinks the head; PrepareForUse has to do it,
// or the next call would return the same diamond.
CTerrainDiamond *CTerrainLodEngine::AllocDiamond() {
    CTerrainDiamond *d = m_freeHead;
    if (!d)
        return nullptr;
    if (d->level != CTerrainDiamond::kUnusedLevel) {
        // A released diamond holds no entry; these only guard the lists.
        d->RemoveDrawItem(0);
        d->RemoveDrawItem(1);
        if (d->stitchIndex > 0)
            StitchListRemove(d);
        // The map entry is looked up by the diamond's old tile id, so it has to go before
        // PrepareForUse readies the diamond for a new place.
        if (d->IsTile())
            EraseTile(d);
        d->CutFromMesh();
    }
    d->PrepareForUse();
    return d;
}

namespace {

// The free list and both queues are lists through the same links.
void Append(CTerrainDiamond *&head, CTerrainDiamond *&tail, CTerrainDiamond *d) {
    // Since one pair of links serves the free list and both queues, a diamond can be in only one
    // of the three at a time.
    d->queuePrev = tail;
    d->queueNext = nullptr;
    if (tail)
        tail->queueNext = d;
    else
        head = d;
    tail = d;
}

// The diamond must really be in the list given. One with two null links counts as the sole
// element, so unlinking a stranger would empty the whole list.
void Unlink(CTerrainDiamond *&head, CTerrainDiamond *&tail, CTerrainDiamond *d) {
    if (d->queuePrev)
        d->queuePrev->queueNext = d->queueNext;
    else
        head = d->queueNext;
    if (d->queueNext)
        d->queueNext->queuePrev = d->queuePrev;
    else
        tail = d->queuePrev;
    d->queuePrev = d->queueNext = nullptr;
}

// Queue membership is a flag and holds one lock; negative levels never enter.
void Enqueue(CTerrainDiamond *&head, CTerrainDiamond *&tail, CTerrainDiamond *d, uint8_t flag) {
    // Only the flag of the queue being entered is tested. A diamond that is still in the other
    // queue has to be removed from it first, or its links there would be overwritten.
    if (d->level < 0 || (d->flags & flag))
        return;
    d->Lock();
    Append(head, tail, d);
    d->flags |= flag;
}

void Dequeue(CTerrainDiamond *&head, CTerrainDiamond *&tail, CTerrainDiamond *d, uint8_t flag) {
    if (!(d->flags & flag))
        return;
    // The links are released before the lock, in reverse of Enqueue, because a diamond whose last
    // lock goes may need the same links for the free list.
    Unlink(head, tail, d);
    d->flags &= static_cast<uint8_t>(~flag);
    d->Unlock();
}

} // namespace

void CTerrainLodEngine::FreeListAppend(CTerrainDiamond *d) {
    Append(m_freeHead, m_freeTail, d);
    ++m_freeCount;
}

void CTerrainLodEngine::FreeListRemove(CTerrainDiamond *d) {
    Unlink(m_freeHead, m_freeTail, d);
    --m_freeCount;
}

void CTerrainLodEngine::PushSplitQueue(CTerrainDiamond *d) {
    Enqueue(m_splitHead, m_splitTail, d, CTerrainDiamond::kInSplitQueue);
}

void CTerrainLodEngine::RemoveSplitQueue(CTerrainDiamond *d) {
    Dequeue(m_splitHead, m_splitTail, d, CTerrainDiamond::kInSplitQueue);
}

void CTerrainLodEngine::PushMergeQueue(CTerrainDiamond *d) {
    Enqueue(m_mergeHead, m_mergeTail, d, CTerrainDiamond::kInMergeQueue);
}

void CTerrainLodEngine::RemoveMergeQueue(CTerrainDiamond *d) {
    Dequeue(m_mergeHead, m_mergeTail, d, CTerrainDiamond::kInMergeQueue);
}

void CTerrainLodEngine::InsertTile(CTerrainDiamond *d) {
    m_tileMap[d->TileId()] = d;
}

void CTerrainLodEngine::EraseTile(CTerrainDiamond *d) {
    const auto it = m_tileMap.find(d->TileId());
    // Another diamond may have been inserted under the same id since; its entry must survive when
    // the older one is recycled.
    if (it != m_tileMap.end() && it->second == d)
        m_tileMap.erase(it);
}

CTerrainDiamond *CTerrainLodEngine::FindTile(int64_t id) const {
    const auto it = m_tileMap.find(id);
    return it == m_tileMap.end() ? nullptr : it->second;
}

void CTerrainLodEngine::StitchListAdd(CTerrainDiamond *d) {
    // Adding twice does nothing. When the list is full the diamond gets no index, and a later
    // StitchListRemove then returns at once.
    if (d->stitchIndex > 0 || m_stitchCount >= m_stitchList.size())
        return;
    d->stitchIndex = static_cast<int32_t>(m_stitchCount);
    m_stitchList[m_stitchCount++] = d;
}

void CTerrainLodEngine::StitchListRemove(CTerrainDiamond *d) {
    const int32_t index = d->stitchIndex;
    if (index <= 0)
        return;
    // The last entry fills the gap, so removal takes constant time but changes the order. With
    // entries 1 to 4, removing index 2 moves entry 4 there and leaves 1 to 3. If the diamond is
    // itself the last, it is briefly given its own index again, which is why its index is reset at
    // the very end.
    CTerrainDiamond *last = m_stitchList[--m_stitchCount];
    m_stitchList[index] = last;
    last->stitchIndex = index;
    m_stitchList[m_stitchCount] = nullptr;
    d->stitchIndex = -1;
}

void CTerrainLodEngine::SetViewpoint(const kmt::Vector3D &eye, uint8_t freeze) {
    m_freeze = freeze;
    if (freeze == 0)
        m_lodEye = eye;
    else
        m_drawEye = eye;
}

void CTerrainLodEngine::SetFrustumPlanes(const double planes[6][4]) {
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k)
            m_frustum[i][k] = planes[i][k];
}

void CTerrainLodEngine::SetShowDEM(uint8_t show) {
    ScopedLock lock(m_engineLock);
    m_showElevation = show;
    if (!m_pool)
        return;
    for (int i = 0; i < kPoolSize; ++i) {
        CTerrainDiamond &d = m_pool[i];
        // Skips diamonds in the free list and those with no flag besides kInactive, such as the
        // untouched tiles beyond the poles. Corner diamonds pass because they carry kSplit.
        if (d.lockCount == 0 || (d.flags & ~CTerrainDiamond::kInactive) == 0)
            continue;
        if (d.IsTile())
            d.ComputeTileBounds();
        else
            d.ComputeBounds();
    }
}

void CTerrainLodEngine::UpdateAndDraw() {
    ScopedLock lock(m_engineLock);
    if (!m_pool)
        return;
    // Cleared before the first step, since the steps count into it and NoteSettled judges the
    // frame at the end.
    m_stats = FrameStats{};
    ApplyTileInvalidations();
    m_results.ApplyAll(*this);
    UpdateRoots();
    ReRankQueued();
    SplitMerge();
    StitchEdges();
    DrawTiles();
    MeasureRequestVisibility();
    NoteSettled();
}

void CTerrainLodEngine::UpdateRoots() {
    for (int r = 0; r < kRootCount; ++r) {
        CTerrainDiamond *t = Root(r);
        t->UpdateCullTree();
        // A kid link can still point to a released diamond, because links are cut only on reuse;
        // the lock count tells the two apart.
        for (CTerrainDiamond *kid : t->kids)
            if (kid && kid->lockCount > 0)
                kid->UpdateCullTree();
    }
}

void CTerrainLodEngine::ReRankQueued() {
    // A loader thread picks its next request by these priorities, under the
    // node lock.
    ScopedLock nodeLock(m_nodeLock);
    // Each frame ranks one window of the pool. Four windows hold 1640 slots and the fifth,
    // starting at 6560, is cut to 1632, so the cursor returns to 0 and every slot is visited once
    // in five frames.
    const uint32_t last = std::min<uint32_t>(m_reRankCursor + kReRankSlots - 1, kPoolSize - 1);
    for (uint32_t i = m_reRankCursor; i <= last; ++i)
        if (m_pool[i].flags & (CTerrainDiamond::kInSplitQueue | CTerrainDiamond::kInMergeQueue))
            m_pool[i].UpdatePriority();
    m_stats.reRanked = int(last - m_reRankCursor + 1);
    m_reRankCursor = (last + 1) % kPoolSize;
}

void CTerrainLodEngine::SplitMerge() {
    ScopedLock nodeLock(m_nodeLock);
    // The margin is there because one split may force its parents to split and so use several
    // diamonds and draw slots. The search restarts at the head after each split, as the queue may
    // have changed, and takes the first diamond above the threshold, not the highest. A failed
    // split ends the loop, or the same diamond would be picked forever.
    while (m_freeCount >= kSplitMargin && m_drawFreeSlots >= kSplitMargin) {
        CTerrainDiamond *d = m_splitHead;
        while (d && !(d->priority > 0.2f))
            d = d->queueNext;
        if (!d || !d->Split())
            break;
    }
    ReAddRefusedDrawItems();
    for (;;) {
        CTerrainDiamond *d = m_mergeHead;
        // A priority of exactly 0.2 neither splits nor merges. Merge has to take the diamond out
        // of this queue or raise its priority, otherwise this loop would not end.
        while (d && !(d->priority < 0.2f))
            d = d->queueNext;
        if (!d)
            break;
        d->Merge();
    }
}

void CTerrainLodEngine::ReAddRefusedDrawItems() {
    if (m_refusedDrawItems == 0)
        return;
    m_refusedDrawItems = 0;
    for (int i = 0; i < kPoolSize && m_drawFreeSlots > 0; ++i) {
        CTerrainDiamond &d = m_pool[i];
        if (d.lockCount == 0 || d.IsOutside())
            continue;
        // A side whose drawn flag is set while its index is 0 should be on screen but has no list
        // entry.
        for (int side = 0; side < 2; ++side)
            if ((d.flags &
                 (side == 0 ? CTerrainDiamond::kSide0Drawn : CTerrainDiamond::kSide1Drawn)) &&
                d.drawIndex[side] == 0)
                d.AddDrawItem(side);
    }
}

void CTerrainLodEngine::DrawTiles() {
    const kmt::Vector3D &eye = DrawingEye();
    m_graphics->BeginTiles(m_wireframe != 0, m_showElevation != 0);
    // Gathered locally and published after the pass, so a host thread reading the member never
    // sees a half-finished answer.
    bool overlayTileDrawn = false;
    for (uint32_t index = 1; index < m_drawNext; ++index) {
        const TerrainDrawItem &item = *m_drawList[index];
        CTerrainDiamond *tile = item.Tile();
        AskAgainForLostImage(*tile);
        bool fromTile = false;
        CTerrainDiamond *owner = CTerrainDiamond::FindTextureOwner(tile, fromTile);
        if (tile->overlayFlag)
            overlayTileDrawn = true;
        tile->UpdateVertices();

        TerrainTileDraw draw;
        float ownerMatrix[16];
        CTerrainDiamond::ComputeTextureMatrix(*tile, *owner, ownerMatrix);
        // With fromTile false the matrix also maps into the owner root's cell of the world image,
        // and tileTexture below is null. Both have to follow the same flag, or the coordinates
        // would not fit the image.
        ComposeTextureMatrix(ownerMatrix, fromTile, owner->root, draw.textureMatrix);
        draw.vertices = tile->vertices.data();
        draw.indexList = item.IndexList();
        draw.originFromEye = tile->tileOrigin - eye;
        draw.tileOrigin = tile->tileOrigin;
        draw.tileBounds = tile->bounds;
        draw.tileTexture = fromTile ? &owner->texture : nullptr;
        draw.worldTexture = m_worldTexture;
        m_graphics->DrawTile(draw);
    }
    m_graphics->EndTiles();
    m_overlayTileDrawn = overlayTileDrawn;
}
