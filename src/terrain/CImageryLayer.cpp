/*
 * Ties a raster source to the terrain: a layer owns the raster and the imagery reader built on it,
 * and serves tiles from them through a cache held by the terrain manager. One link lock shared by
 * all layers guards the tie to the manager, the visibility, the order and the connected flag,
 * while each layer's own lock guards its sources during tile reads. Where both are needed, the
 * link lock is taken first. A layer may exist unconnected, as after loading a project, and then
 * joins the terrain's list when it is connected. The cache must be set up before tiles can be had.
 */
#include "terrain/CImageryLayer.h"

#include <cmath>
#include <mutex>

#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "core/ConnectionStringMask.h"
#include "core/LogFile.h"
#include "core/MathConstants.h"
#include "raster/CImgRaster.h"
#include "raster/LRaster.h"
#include "scene/CGroup.h"
#include "scene/CInformationTree.h"
#include "scene/CMemoryStream.h"
#include "scene/EntryGuard.h"
#include "scene/NodeVisitor.h"
#include "scene/ResPacker.h"
#include "scene/SceneLock.h"
#include "scene/SceneTypes.h"
#include "scene/SceneWindow.h"
#include "terrain/CTerrainManager.h"
#include "terrain/TilePyramid.h"

namespace {

// The order the next layer gets; 1 again after a scene reset.
platform::CriticalSection g_orderLock;
// Layers get 1, 2, 3 and so on as they are constructed. A layer loaded from a project takes a
// number too and then overwrites it, so the numbers in use can have gaps.
double g_defaultOrder = 1.0;

double TakeDefaultOrder() {
    ScopedLock lock(&g_orderLock);
    const double order = g_defaultOrder;
    g_defaultOrder += 1.0;
    return order;
}

// The x axis meets the equator at longitude 0 and the z axis points north: (0, 0) gives (r, 0, 0),
// (90, 0) gives (0, r, 0) and latitude 90 gives (0, 0, r), up to rounding.
kmt::Vector3D OnSphere(double longitudeDegrees, double latitudeDegrees) {
    const double lon = longitudeDegrees * kmt::math::kDegToRad;
    const double lat = latitudeDegrees * kmt::math::kDegToRad;
    const double r = CCoordSystem::kEarthRadius;
    return {r * std::cos(lat) * std::cos(lon), r * std::cos(lat) * std::sin(lon),
            r * std::sin(lat)};
}

} // namespace

// One lock serves all layers, since a change to one layer's tie also changes its manager's lists.
// It has to be re-entrant: LeaveTerrain holds it while SetTerrainManager takes it again.
platform::CriticalSection &CImageryLayer::LinkLock() {
    static platform::CriticalSection lock;
    return lock;
}

// The layer owns both pointers from here on. A null imagery marks a layer whose source is still to
// be opened by Connect.
CImageryLayer::CImageryLayer(Raster::LRaster *raster, CImgRaster *imagery, const int &red,
                             const int &green, const int &blue)
    : m_order(TakeDefaultOrder()), m_red(red), m_green(green), m_blue(blue), m_raster(raster),
      m_imagery(imagery) {}

CImageryLayer::~CImageryLayer() {
    // A layer dropped without Release (a project that failed to load) must
    // not stay in a list the terrain loader reads.
    LeaveTerrain();
    // The imagery was created from the raster, so it is destroyed while the raster still exists.
    CImgRaster::DestroyInstance(m_imagery);
    delete m_raster;
}

long CImageryLayer::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CImageryLayer &node) {
    // The cast selects the base class overload; without it this function would call itself without
    // end.
    return apply(static_cast<CInfoTreeItem &>(node));
}

void CImageryLayer::RecordFailure(const Raster::LRaster *raster, long code) {
    // The name goes to both the error list and the log, so the password is masked before either
    // gets it.
    const std::wstring name =
        raster ? MaskConnectionPassword(raster->CompleteName()) : std::wstring();
    ResPacker::instance().AddErrorInfo(kType, name, static_cast<int32_t>(code));
    g_reportLog.Error(L"CImageryLayer: cannot connect \"%s\" (0x%08X).", name.c_str(),
                      static_cast<unsigned>(code));
}

CImageryLayer *CImageryLayer::Create(Raster::LRaster *raster, int red, int green, int blue) {
    return Create(raster, red, green, blue, true);
}

// On a null return the raster still belongs to the caller, because the layer that would own it is
// constructed only after the imagery was created. Load and the information tree's creator rely on
// this.
CImageryLayer *CImageryLayer::Create(Raster::LRaster *raster, int red, int green, int blue,
                                     const bool &connect) {
    if (!raster)
        return nullptr;
    CImgRaster *imagery = nullptr;
    try {
        if (connect) {
            imagery = CImgRaster::CreateInstance(raster, red, green, blue);
            if (!imagery) {
                RecordFailure(raster, SceneResult::kFail);
                return nullptr;
            }
        }
    } catch (long code) {
        RecordFailure(raster, code);
        return nullptr;
    }
    auto *layer = new CImageryLayer(raster, imagery, red, green, blue);
    if (connect) {
        layer->SetViewingDistanceFromExtent();
        layer->m_connected = true;
    }
    return layer;
}

void CImageryLayer::ConnectSource() {
    m_imagery = CImgRaster::CreateInstance(m_raster, m_red, m_green, m_blue);
    // A null result is turned into a throw, as this function has no return value to report it
    // with.
    if (!m_imagery)
        throw SceneResult::kFail;
    SetViewingDistanceFromExtent();
}

// Returns 0 when the layer is connected, also if it already was, and 1 on failure. A failed
// attempt leaves the connected flag false, so the call can be repeated.
long CImageryLayer::Connect() {
    ScopedLock link(&LinkLock());
    if (m_connected)
        return 0;
    // A raster read from a project opens its stored connection first.
    if (!m_raster || (m_raster->GetConnectionInfo() && !m_raster->Connect()))
        return 1;
    try {
        ConnectSource();
    } catch (long code) {
        RecordFailure(m_raster, code);
        return 1;
    }
    m_connected = true;
    // SetVisibleMask only stores the mask while the layer is unconnected, so a visible layer joins
    // the terrain's list here.
    if (m_visibleMask != 0 && m_manager)
        m_manager->AddImageryLayer(this);
    return 0;
}

bool CImageryLayer::IsConnected() const {
    ScopedLock link(&LinkLock());
    return m_connected;
}

// The viewing distance is the straight chord between the south-west and north-east corners, and
// the centre is that chord's midpoint, which lies below the surface. An extent from (0, 0) to (90,
// 90) gives the corners (r, 0, 0) and (0, 0, r), a distance of about 1.414 r and the centre (r/2,
// 0, r/2). Without imagery or an extent both values stay as they were.
void CImageryLayer::SetViewingDistanceFromExtent() {
    double west = 0.0, north = 0.0, east = 0.0, south = 0.0;
    if (!m_imagery || !m_imagery->GetExtent(west, north, east, south))
        return;
    const kmt::Vector3D southWest = OnSphere(west, south);
    const kmt::Vector3D northEast = OnSphere(east, north);
    const kmt::Vector3D d{northEast.x - southWest.x, northEast.y - southWest.y,
                          northEast.z - southWest.z};
    double distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // An extent that is a single point has a chord of 0, which would be no usable viewing
    // distance.
    if (distance < 1e-7)
        distance = kMinimumViewingDistance;
    SetViewingDistance(distance);
    m_center = {(southWest.x + northEast.x) / 2, (southWest.y + northEast.y) / 2,
                (southWest.z + northEast.z) / 2};
}

void CImageryLayer::LeaveTerrain() {
    ScopedLock link(&LinkLock());
    SetTerrainManager(nullptr);
}

// The layer leaves the terrain before its sources are freed. The object itself stays usable: with
// no imagery, the tile calls return false.
void CImageryLayer::Release() {
    LeaveTerrain();
    ScopedLock link(&LinkLock());
    ScopedLock lock(*this);
    CImgRaster::DestroyInstance(m_imagery);
    // The pointers are cleared because the destructor frees the same members again.
    m_imagery = nullptr;
    delete m_raster;
    m_raster = nullptr;
    m_connected = false;
}

CTerrainManager *CImageryLayer::GetTerrainManager() const {
    ScopedLock link(&LinkLock());
    return m_manager;
}

// Leaving the old manager means leaving both its imagery list and its set of tied layers. For the
// new manager only the tie is recorded here; joining its imagery list is a separate call to
// AddImageryLayer.
void CImageryLayer::SetTerrainManager(CTerrainManager *manager) {
    ScopedLock link(&LinkLock());
    if (manager == m_manager)
        return;
    if (m_manager) {
        m_manager->RemoveImageryLayer(this);
        m_manager->m_tiedLayers.erase(this);
    }
    m_manager = manager;
    if (manager)
        manager->m_tiedLayers.insert(this);
}

// Only a change between zero and nonzero moves the layer in or out of the terrain's list. Going
// from 1 to 3 just stores the new mask.
void CImageryLayer::SetVisibleMask(uint8_t mask) {
    ScopedLock link(&LinkLock());
    if (mask == m_visibleMask)
        return;
    const bool wasShown = m_visibleMask != 0;
    m_visibleMask = mask;
    if (!m_connected || !m_manager)
        return;
    if (!wasShown && mask != 0)
        m_manager->AddImageryLayer(this);
    else if (wasShown && mask == 0)
        m_manager->RemoveImageryLayer(this);
}

uint8_t CImageryLayer::GetVisibleMask() const {
    ScopedLock link(&LinkLock());
    return m_visibleMask;
}

void CImageryLayer::SetOrder(const double &order) {
    ScopedLock link(&LinkLock());
    m_order = order;
    // The new order is kept in any case; the list needs sorting only when this layer is shown in
    // it.
    if (ShownOnTerrain() && m_manager)
        m_manager->SortImageryLayers();
}

double CImageryLayer::GetOrder() const {
    ScopedLock link(&LinkLock());
    return m_order;
}

// Mind the argument order: IsInRegions takes the row before the column, while GetImageryData takes
// the column first.
bool CImageryLayer::IsInValidRegion(const int64_t &tileId) const {
    ScopedLock lock(*this);
    // Rows of the raster's regions count from the root's north edge, as the
    // pyramid's y does.
    return m_imagery && m_imagery->IsInRegions(
                            tile_pyramid::TileIdRoot(tileId), tile_pyramid::TileIdLevel(tileId),
                            tile_pyramid::TileIdY(tileId), tile_pyramid::TileIdX(tileId));
}

// The checks run from cheap to costly: the raster's regions, the tiles known to be missing, the
// cached tiles and only then a read from the source. The key joins the tile with the layer's GUID,
// so layers covering the same tile do not share entries.
bool CImageryLayer::GetDOM(const int64_t &tileId, CImageryLayer *const &layer,
                           CImageryLayerDataCache &cache,
                           CImageryLayerDataCache::SImageryLayerData *&out) {
    out = nullptr;
    if (!layer || !cache.IsSetUp() || !layer->IsInValidRegion(tileId))
        return false;
    const CImageryLayerDataCache::Key key{tileId, layer->GetGUID()};
    if (cache.IsMissing(key))
        return false;
    out = cache.FindLocked(key);
    if (out)
        return true;
    return layer->GetImageryLayerData(tileId, cache, out);
}

bool CImageryLayer::GetImageryLayerData(const int64_t &tileId, CImageryLayerDataCache &cache,
                                        CImageryLayerDataCache::SImageryLayerData *&out) {
    out = nullptr;
    ScopedLock lock(*this);
    CImageryLayerDataCache::SImageryLayerData *buffer = cache.WorkingBuffer();
    if (!m_imagery || !buffer)
        return false;
    const CImageryLayerDataCache::Key key{tileId, GetGUID()};
    // The working buffer is the scene's; a second layer reading at the same
    // time waits here.
    ScopedLock bufferLock(&buffer->lock);
    int32_t emptyPixels = 0;
    if (m_imagery->GetImageryData(tile_pyramid::TileIdRoot(tileId),
                                  tile_pyramid::TileIdLevel(tileId), tile_pyramid::TileIdX(tileId),
                                  tile_pyramid::TileIdY(tileId), buffer->pixels.data(),
                                  emptyPixels)) {
        // The buffer lock is held until the pixels are stored, or another layer could overwrite
        // them first. If storing fails the tile is not marked as missing, so a later call reads it
        // again.
        out = cache.StoreLocked(key, buffer->pixels.data());
        return out != nullptr;
    }
    // A tile the source could not deliver is remembered, and GetDOM then turns it down without
    // another read.
    cache.AddMissing(key);
    return false;
}

void CImageryLayer::InitImageryLayerEnvironment(CTerrainManager *const &manager) {
    if (manager)
        manager->GetImageryCache().SetUp();
}

void CImageryLayer::ResetImageryLayerEnvironment(CTerrainManager *const &manager) {
    if (manager)
        manager->GetImageryCache().Empty();
    // The counter is shared by all managers, and it restarts even when no manager is given.
    ScopedLock lock(&g_orderLock);
    g_defaultOrder = 1.0;
}

void CImageryLayer::DestroyImageryLayerEnvironment(CTerrainManager *const &manager) {
    if (manager)
        manager->GetImageryCache().Free();
}

// Shows the next order without taking it: after three layers since a reset it returns 4.
double CImageryLayer::GetDefaultOrder() {
    ScopedLock lock(&g_orderLock);
    return g_defaultOrder;
}

// -- Project record ---------------------------------------------------------

int CImageryLayer::Save(CMemoryStream &stream) {
    ScopedLock link(&LinkLock());
    // Load reads the fields back in this order and with these types, so the two must change
    // together.
    int written = 0;
    written += stream.WriteValue(uint8_t{0});
    written += stream.WriteValue(kType);
    written += stream.WriteValue(m_visibleMask);
    written += stream.WriteValue(m_order);
    written += stream.WriteValue(m_red);
    written += stream.WriteValue(m_green);
    written += stream.WriteValue(m_blue);
    if (m_raster) {
        const int32_t raster = m_raster->Save(stream);
        // A negative result from the raster is left out of the count.
        if (raster > 0)
            written += raster;
    }
    return written;
}

CImageryLayer *CImageryLayer::Load(CMemoryStream &stream, int &bytesRead) {
    const int32_t start = stream.Tell();
    stream.Skip(2); // a zero byte and the type code, not interpreted
    uint8_t mask = 255;
    double order = 0.0;
    int32_t red = 0, green = 1, blue = 2;
    const bool header = stream.ReadValue(mask) && stream.ReadValue(order) &&
                        stream.ReadValue(red) && stream.ReadValue(green) && stream.ReadValue(blue);
    Raster::LRaster *raster = nullptr;
    // After a short header no raster is read, and the -1 leads to the failure path below.
    const int32_t rasterBytes = header ? Raster::LRaster::Load(stream, raster) : -1;
    // Set before the outcome is known, so the caller learns how far the stream moved even when
    // null is returned.
    bytesRead = stream.Tell() - start;
    CImageryLayer *layer = nullptr;
    // A raster that is not connected yet gives an unconnected layer, which Connect can open later.
    if (rasterBytes >= 0 && raster)
        layer = Create(raster, red, green, blue, raster->IsConnected());
    if (!layer) {
        // Create did not take the raster over, so it is freed here; deleting null does nothing.
        delete raster;
        return nullptr;
    }
    // The saved place and visibility, not the default order the creation
    // gave; the layer belongs to no scene yet.
    layer->m_order = order;
    layer->m_visibleMask = mask;
    return layer;
}

// -- The information tree's creators, defined with the layer ----------------

Raster::LRaster *CImageryLayer::GiveBackRaster() {
    ScopedLock lock(*this);
    Raster::LRaster *raster = m_raster;
    // With the member null, the destructor has no raster to delete and the caller's one survives.
    m_raster = nullptr;
    return raster;
}

// The raster passes to the layer only on success; wherever null is returned, it still belongs to
// the host.
CImageryLayer *CInformationTree::CreateImageryLayerFromRasterData(const HWND &hWnd, long &code,
                                                                  Raster::LRaster *raster, int red,
                                                                  int green, int blue,
                                                                  const std::string &groupId) {
    if (!raster) {
        code = SceneResult::kFail;
        return nullptr;
    }
    return GuardedWindowCall(hWnd, nullptr, [&](ISceneWindow &window) -> CImageryLayer * {
        // Held from the group lookup to the insertion, so both see the same tree.
        ScopedLock lock(&SceneLock());
        CTerrainManager *terrain = window.GetTerrainManager();
        CGroup *group;
        if (!terrain || !GetGroup(groupId, group))
            return nullptr;
        CImageryLayer *layer = CImageryLayer::Create(raster, red, green, blue);
        if (!layer)
            return nullptr;
        terrain->AddImageryLayer(layer);
        if (!InsertInfoTreeItem2Group(groupId, layer)) {
            // Refused (a group nested too deep): the raster stays the host's.
            layer->GiveBackRaster();
            // The destructor takes the layer off the terrain it was added to above. It takes the
            // link lock while the scene lock is held, so code holding the link lock must not wait
            // for the scene lock.
            delete layer;
            return nullptr;
        }
        return layer;
    });
}

CImageryLayer *
CInformationTree::CreateImageryLayerFromRatsterClass(const HWND &hWnd, long &code,
                                                     const Raster::LRasterClass *rasterClass, int,
                                                     int, int, const std::string &groupId) {
    if (!rasterClass) {
        code = SceneResult::kFail;
        return nullptr;
    }
    return GuardedWindowCall(hWnd, nullptr, [&](ISceneWindow &) -> CImageryLayer * {
        ScopedLock lock(&SceneLock());
        CGroup *group;
        GetGroup(groupId, group);
        return nullptr;
    });
}
