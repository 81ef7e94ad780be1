/*
 * Joins the LOD engine, the tile cache, the overlay records and the imagery layers of a scene,
 * mostly by passing calls on to them. Adding, removing or re-sorting layers takes the link lock,
 * then the imagery lock for the list alone, and afterwards asks the engine for the tiles' imagery
 * again. A pick of draped objects goes from the engine's ray hit and tile id to that tile's
 * overlay record. Layers are tracked twice, as listed and as tied, because a layer taken off the
 * list stays tied.
 */
#include "terrain/CTerrainManager.h"

#include <algorithm>
#include <cmath>

#include "core/CLockable.h"
#include "core/MathConstants.h"
#include "platform/dataengine/Kelvoran.h"
#include "terrain/CImageryLayer.h"

namespace {

// The imagery bit of the engine's request mode; ConnectTerrain passes 3, which asks for heights as
// well.
constexpr int32_t kInvalidateImagery = 1;

// Strictly less, so equal orders count as sorted and the stable sort keeps them as they came.
bool ByOrder(const CImageryLayer *a, const CImageryLayer *b) {
    return a->GetOrder() < b->GetOrder();
}

} // namespace

CTerrainManager::~CTerrainManager() {
    ForgetImageryLayers();
}

void CTerrainManager::Init() {
    // The overlay records ask this scene's engine, not another window's.
    m_overlay.SetReloadRequest(
        [this](int64_t tileId, int32_t what) { m_lodEngine.InvalidateTile(tileId, what); });
    m_overlay.SetUp();
    // A texture set earlier is still held in the member, so it is handed over again once the
    // engine has started.
    if (m_lodEngine.Init())
        m_lodEngine.SetBaseGlobeTexture(m_baseGlobeTexture);
    m_tiles.SetUp();
}

void CTerrainManager::Reset() {
    ForgetImageryLayers();
    m_overlay.Reset();
    m_tiles.Clear();
    m_lodEngine.Reset();
}

void CTerrainManager::Destroy() {
    ForgetImageryLayers();
    m_overlay.Release();
    m_lodEngine.FreeNodes();
    m_tiles.FreeAll();
    m_baseGlobeTexture = 0;
}

void CTerrainManager::ConnectTerrain(HWND window, const TERRAININFO &info) {
    m_tiles.Connect(window, info);
    m_lodEngine.InvalidateTiles(3);
}

double CTerrainManager::GetGroundHeight(double longitude, double latitude, int32_t level) {
    if (level == 0 || level == 1)
        return m_lodEngine.GetHeight(longitude, latitude);
    if (level == 2)
        return GetCachedHeight(longitude, latitude);
    return 0.0;
}

bool CTerrainManager::IntersectRay(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                                   kmt::Vector3D &hit) const {
    return m_lodEngine.IntersectRay(origin, direction, hit);
}

bool CTerrainManager::PickOverlayDrawables(const kmt::Vector3D &origin,
                                           const kmt::Vector3D &direction,
                                           std::vector<std::string> &ids) {
    if (!m_lodEngine.GetOverlayTileDrawn())
        return false;
    kmt::Vector3D hit;
    int64_t tileId = 0;
    if (!m_lodEngine.IntersectRayTile(origin, direction, hit, tileId))
        return false;
    // The hit is measured from the globe's centre: (0, r, 0) gives longitude pi/2 and latitude 0.
    // A zero radius has no direction and would divide by zero below.
    const double r = std::sqrt(hit.x * hit.x + hit.y * hit.y + hit.z * hit.z);
    if (r <= 0.0)
        return false;
    const double longitude = std::atan2(hit.y, hit.x);
    const double latitude = std::asin(hit.z / r);
    // Picks share one canvas, so only one may run at a time.
    ScopedLock lock(&m_pickLock);
    // A record that is found comes with its lock entered, hence the Leave after the pick.
    TerrainOverlayTile *record = m_overlay.FindTile(tileId);
    if (!record)
        return false;
    const bool found = record->PickDrawables(longitude, latitude, m_pickCanvas, ids);
    record->lock.Leave();
    return found;
}

void CTerrainManager::AddImageryLayer(CImageryLayer *const &layer) {
    if (!layer)
        return;
    ScopedLock link(&CImageryLayer::LinkLock());
    layer->SetTerrainManager(this);
    {
        ScopedLock lock(&m_imageryLock);
        // A layer listed already ends the call here, so no imagery is fetched again for it.
        if (std::find(m_imageryLayers.begin(), m_imageryLayers.end(), layer) !=
            m_imageryLayers.end())
            return;
        m_imageryLayers.push_back(layer);
        // With orders 1 and 3 listed, a new layer of order 1 lands between them.
        std::stable_sort(m_imageryLayers.begin(), m_imageryLayers.end(), ByOrder);
    }
    // Runs after the imagery lock is left, so the engine's own locks are not taken inside it.
    m_lodEngine.InvalidateTiles(kInvalidateImagery);
}

bool CTerrainManager::RemoveImageryLayer(CImageryLayer *const &layer) {
    ScopedLock link(&CImageryLayer::LinkLock());
    {
        ScopedLock lock(&m_imageryLock);
        const auto found = std::find(m_imageryLayers.begin(), m_imageryLayers.end(), layer);
        if (found == m_imageryLayers.end())
            return false;
        m_imageryLayers.erase(found);
    }
    m_lodEngine.InvalidateTiles(kInvalidateImagery);
    return true;
}

bool CTerrainManager::IsImageryListSorted() const {
    ScopedLock lock(&m_imageryLock);
    return std::is_sorted(m_imageryLayers.begin(), m_imageryLayers.end(), ByOrder);
}

void CTerrainManager::SetDOMLayer(uint8_t layer) {
    m_tiles.SetDOMLayer(layer);
}

bool CTerrainManager::GetDOMImage(uint8_t *, int32_t &, int32_t &, double, double, double,
                                  double, int32_t) const {
    return false;
}

void CTerrainManager::SortImageryLayers() {
    // Orders change under the link lock, so the list cannot go out of order
    // between the check and the sort.
    ScopedLock link(&CImageryLayer::LinkLock());
    // The check takes and leaves the imagery lock itself. A list still in order returns here and
    // costs no refetch.
    if (IsImageryListSorted())
        return;
    {
        ScopedLock lock(&m_imageryLock);
        std::stable_sort(m_imageryLayers.begin(), m_imageryLayers.end(), ByOrder);
    }
    m_lodEngine.InvalidateTiles(kInvalidateImagery);
}

std::vector<CImageryLayer *> CTerrainManager::GetImageryLayers() const {
    ScopedLock lock(&m_imageryLock);
    return m_imageryLayers;
}

void CTerrainManager::ForgetImageryLayers() {
    ScopedLock link(&CImageryLayer::LinkLock());
    // Walks the tied set, not the list: a removed layer would otherwise keep a pointer to this
    // manager after it is destroyed.
    for (CImageryLayer *layer : m_tiedLayers)
        layer->m_manager = nullptr;
    m_tiedLayers.clear();
    ScopedLock lock(&m_imageryLock);
    m_imageryLayers.clear();
}
