#include "terrain/TerrainOverlayManager.h"

#include "core/CLockable.h"

TerrainOverlayManager::~TerrainOverlayManager() {
    Release();
}

void TerrainOverlayManager::SetReloadRequest(ReloadRequest request) {
    ScopedLock lock(&m_lock);
    m_reload = std::move(request);
}

void TerrainOverlayManager::RequestReload(int64_t tileId, int32_t what) const {
    if (m_reload)
        m_reload(tileId, what);
}

bool TerrainOverlayManager::SetUp() {
    ScopedLock lock(&m_lock);
    if (!m_cache.Init(kRecordCount))
        return false;
    for (uint32_t i = 0; i < kRecordCount; ++i)
        m_cache.SlotAt(i).owner = this;
    CreateRoots();
    m_running = true;
    return true;
}

void TerrainOverlayManager::CreateRoots() {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 8; ++column) {
            const int root = column + 8 * row;
            const int64_t id = tile_pyramid::MakeTileId(root, 0, 0, 0);
            bool isNew = false;
            TerrainOverlayTile *record = Lookup(id, isNew, true);
            ScopedLock recordLock(&record->lock);
            record->ResetForReuse();
            record->tileId = id;
            record->rect = GetRect(root, 0, 0, 0);
            m_roots[root] = record;
        }
    }
}

void TerrainOverlayManager::ResetAllRecords() {
    for (uint32_t i = 0; i < m_cache.Capacity(); ++i) {
        TerrainOverlayTile &record = m_cache.SlotAt(i);
        ScopedLock recordLock(&record.lock);
        record.ResetForReuse();
    }
}

void TerrainOverlayManager::Reset() {
    ScopedLock lock(&m_lock);
    if (m_cache.Capacity() == 0)
        return;
    ResetAllRecords();
    m_cache.Clear();
    CreateRoots();
}

void TerrainOverlayManager::Release() {
    m_running = false;
    ScopedLock lock(&m_lock);
    ResetAllRecords();
    m_cache.Free();
    for (TerrainOverlayTile *&root : m_roots)
        root = nullptr;
}

void TerrainOverlayManager::AddDrawable(IOverlayDrawable *drawable) {
    ScopedLock lock(&m_lock);
    for (TerrainOverlayTile *root : m_roots) {
        if (root)
            root->AddDrawable(drawable, false);
    }
}

void TerrainOverlayManager::RemoveDrawable(IOverlayDrawable *drawable) {
    ScopedLock lock(&m_lock);
    for (TerrainOverlayTile *root : m_roots) {
        if (root)
            root->RemoveDrawable(drawable);
    }
}

TerrainOverlayTile *TerrainOverlayManager::Lookup(int64_t tileId, bool &isNew, bool pin) {
    const RecordCache::InsertResult result = m_cache.Insert(tileId, pin);
    isNew = result.isNew;
    return result.slot;
}

size_t TerrainOverlayManager::RecordsInUse() const {
    ScopedLock lock(&m_lock);
    return m_cache.Size();
}

TerrainOverlayTile *TerrainOverlayManager::FindTile(int64_t tileId) {
    using namespace tile_pyramid;
    ScopedLock lock(&m_lock);
    if (m_cache.Capacity() == 0 || TileIdLevel(tileId) >= kLevelCount ||
        TileIdRoot(tileId) >= kRootCount)
        return nullptr;

    // Up from the tile to the nearest record that exists (a root at the
    // latest), readying each record taken from the pool. Links change only
    // under the manager lock, so the walk up needs no record lock held
    // across records; each new record is locked alone while it is reset (a
    // thread still drawing into it as its former tile is waited for).
    TerrainOverlayTile *created[kLevelCount] = {};
    int count = 0;
    int64_t id = tileId;
    bool isNew = false;
    TerrainOverlayTile *record = Lookup(id, isNew);
    if (!record)
        return nullptr;
    while (isNew) {
        {
            ScopedLock recordLock(&record->lock);
            record->ResetForReuse();
            record->tileId = id;
            record->rect = GetRect(TileIdRoot(id), TileIdLevel(id), TileIdX(id), TileIdY(id));
        }
        created[count++] = record;
        id = MakeTileId(TileIdRoot(id), TileIdLevel(id) - 1, TileIdX(id) / 2, TileIdY(id) / 2);
        record = Lookup(id, isNew);
    }

    // Down again, parent locked before child as everywhere in the tree: link
    // each new record below its parent, let it inherit, then let the parent
    // go. The requested record stays locked.
    record->lock.Enter();
    TerrainOverlayTile *parent = record;
    for (int i = count - 1; i >= 0; --i) {
        TerrainOverlayTile *child = created[i];
        child->lock.Enter();
        const int32_t slot = TerrainOverlayTile::ChildSlot(child->tileId);
        parent->children[slot] = child;
        child->parent = parent;
        child->childSlot = slot;
        child->InheritDrawables();
        parent->lock.Leave();
        parent = child;
    }
    TerrainOverlayTile *requested = parent;

    // Ancestors become more recent than the tile, so they are reused after it.
    id = tileId;
    while (TileIdLevel(id) > 0) {
        id = MakeTileId(TileIdRoot(id), TileIdLevel(id) - 1, TileIdX(id) / 2, TileIdY(id) / 2);
        m_cache.Find(id);
    }
    return requested;
}
