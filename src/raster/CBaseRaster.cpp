/*
 * Keeps the record of which pyramid tiles a raster covers and packs it into a byte blob. Derived
 * classes supply ComputeRootRegions; CalIntersectArea gives them the raster's share of each root,
 * and m_regions holds the tile ranges that IsInRegions and GetRasterRegionBuf read. Registration
 * with the data engine is separate and provides the imagery layer id.
 */
#include "raster/CBaseRaster.h"

#include <algorithm>
#include <cstring>

#include "platform/dataengine/Kelvoran.h"
#include "raster/CRasterVisitor.h"
#include "raster/RasterHost.h"

namespace {

constexpr int32_t kRegionBlobTag = 1001;
constexpr uint8_t kImageryRegionKind = 2;

// Copies the value's bytes as they lie in memory, so the blob's integers have the machine's byte
// order and no padding between them.
template <class T> void Append(std::vector<uint8_t> &out, T value) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

} // namespace

CBaseRaster::CBaseRaster(CRasterVisitor *visitor, bool ownsVisitor)
    : m_visitor(visitor), m_ownsVisitor(ownsVisitor) {}

CBaseRaster::~CBaseRaster() {
    if (m_ownsVisitor)
        delete m_visitor;
}

bool CBaseRaster::GetExtent(double &west, double &north, double &east, double &south) const {
    // On false the four outputs are left untouched.
    if (!m_visitor)
        return false;
    west = m_visitor->m_dst.west;
    north = m_visitor->m_dst.north;
    east = m_visitor->m_dst.east;
    south = m_visitor->m_dst.south;
    return true;
}

int32_t CBaseRaster::GetImageryLayerId() const {
    return m_imageryInfo ? m_imageryInfo->layerId : 0;
}

// Roots are numbered row by row from the north-west: root 0 has its corner at 180 west, 90 north,
// and root kRootColumns starts the second row, again at 180 west.
RasterExtent CBaseRaster::GetRootExtent(int32_t root) {
    const int32_t column = root % kRootColumns;
    const int32_t row = root / kRootColumns;
    RasterExtent extent;
    extent.west = kRootTileDegrees * column - 180.0;
    extent.east = extent.west + kRootTileDegrees;
    extent.north = 90.0 - kRootTileDegrees * row;
    extent.south = extent.north - kRootTileDegrees;
    return extent;
}

void CBaseRaster::ResetRootRegions() {
    for (auto &region : m_regions)
        region = RootRegion{};
}

// A raster that crosses a border between roots yields one area for each root it overlaps, cut to
// that root's bounds; earlier areas are dropped first.
void CBaseRaster::CalIntersectArea(const RasterExtent &raster) {
    m_areas.clear();
    for (int32_t root = 0; root < kRootCount; ++root) {
        const RasterExtent tile = GetRootExtent(root);
        // Rasters that only touch a root do not cover any of its tiles.
        if (raster.east > tile.west && raster.west < tile.east && raster.north > tile.south &&
            raster.south < tile.north)
            m_areas.push_back(
                {root,
                 {std::max(raster.west, tile.west), std::min(raster.north, tile.north),
                  std::min(raster.east, tile.east), std::max(raster.south, tile.south)}});
    }
}

bool CBaseRaster::IsInRegions(int32_t root, int32_t level, int32_t row, int32_t column) const {
    // These checks must precede the array accesses below. The ranges are half-open: firstRow 2 and
    // endRow 5 cover rows 2 to 4.
    if (root < 0 || root >= kRootCount || level < 0 || level >= kPyramidLevels)
        return false;
    const RootRegion &region = m_regions[root];
    const LevelRegion &range = region.levels[level];
    return region.used && range.used && row >= range.firstRow && row < range.endRow &&
           column >= range.firstColumn && column < range.endColumn;
}

const uint8_t *CBaseRaster::GetRasterRegionBuf(int32_t &length) {
    // The body is built apart because its byte length is written ahead of it. One root with one
    // level takes 3 + 21 = 24 bytes, and the whole blob 4 + 1 + 4 + 24 + 1 = 34.
    std::vector<uint8_t> data;
    uint8_t roots = 0;
    for (const auto &region : m_regions)
        roots += region.used ? 1 : 0;
    data.push_back(roots);
    for (int32_t root = 0; root < kRootCount; ++root) {
        const RootRegion &region = m_regions[root];
        if (!region.used)
            continue;
        data.push_back(static_cast<uint8_t>(root));
        uint8_t levels = 0;
        for (const auto &level : region.levels)
            levels += level.used ? 1 : 0;
        data.push_back(levels);
        for (int32_t level = 0; level < kPyramidLevels; ++level) {
            const LevelRegion &range = region.levels[level];
            if (!range.used)
                continue;
            data.push_back(static_cast<uint8_t>(level));
            Append<int32_t>(data, 1); // one range
            Append<int32_t>(data, range.firstRow);
            Append<int32_t>(data, range.firstColumn);
            // The blob stores inclusive last indices, unlike LevelRegion: an endRow of 5 is
            // written as 4.
            Append<int32_t>(data, range.endRow - 1);
            Append<int32_t>(data, range.endColumn - 1);
        }
    }
    m_regionBlob.clear();
    Append<int32_t>(m_regionBlob, kRegionBlobTag);
    m_regionBlob.push_back(kImageryRegionKind);
    Append<int32_t>(m_regionBlob, static_cast<int32_t>(data.size()));
    m_regionBlob.insert(m_regionBlob.end(), data.begin(), data.end());
    m_regionBlob.push_back(0); // no further section
    length = static_cast<int32_t>(m_regionBlob.size());
    return m_regionBlob.data();
}

void CBaseRaster::RegisterWithDataEngine(const std::wstring &key) {
    m_dataEngine = RasterHost::CurrentDataEngine();
    // Without an engine m_imageryInfo is not set, so a raster that was never registered keeps
    // reporting layer id 0.
    if (!m_dataEngine)
        return;
    long result = 0;
    m_imageryInfo = m_dataEngine->registerImageryLayer(key, result);
}
