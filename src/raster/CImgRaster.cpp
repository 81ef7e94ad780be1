/*
 * Turns a tile address, or any extent in degrees, into RGBA pixels sampled from three bands of a
 * raster. Two of the factories open a visitor, settle its spatial reference, compute the root
 * regions and register the cache key; the third only wraps a visitor it is given. GetImageryData
 * tries the cache first, then lets FillTile sample the pixel centres and stores the result. Tile
 * calls share the object's working buffers, so two of them must not overlap on one object.
 * GetImage goes its own way with local vectors and no cache.
 */
#include "raster/CImgRaster.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <exception>
#include <memory>

#include "core/MainCoordinateSystem.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/text/Utf16.h"
#include "raster/CRasterVisitor.h"
#include "raster/LRaster.h"
#include "raster/RasterBandReader.h"
#include "raster/RasterReprojector.h"

namespace {

// Bands count from 0. Band 2 of a one-band raster becomes 0, so a grey raster fills all three
// channels from the same band. With bandCount 0 the inner max keeps the upper bound at 0, because
// std::clamp needs low <= high.
int32_t ClampBand(int32_t band, int32_t bandCount) {
    return std::clamp(band, 0, std::max(0, bandCount - 1));
}

// Alpha 255 is what tells a sampled black pixel from an empty one, whose four bytes are all zero.
void SetPixel(uint8_t *tile, size_t pixel, const uint8_t rgb[3]) {
    uint8_t *p = tile + pixel * 4;
    p[0] = rgb[0];
    p[1] = rgb[1];
    p[2] = rgb[2];
    p[3] = 255;
}

void ClearPixel(uint8_t *tile, size_t pixel) {
    std::memset(tile + pixel * 4, 0, 4);
}

// The working buffers of the tile paths are sized on first use: a project
// holds many layers that are never drawn, or never reprojected, and each
// full set is about 2.4 MB.
template <class T> std::vector<T> &Sized(std::vector<T> &buffer, size_t count) {
    // Buffers only grow and keep their old contents, so a caller must write the elements it later
    // reads.
    if (buffer.size() < count)
        buffer.resize(count);
    return buffer;
}

} // namespace

// Takes the band indexes as they come; the factories clamp them first.
CImgRaster::CImgRaster(CRasterVisitor *visitor, bool ownsVisitor, int32_t red, int32_t green,
                       int32_t blue)
    : CBaseRaster(visitor, ownsVisitor), m_red(red), m_green(green), m_blue(blue) {}

CImgRaster::~CImgRaster() = default;

// Opens a second, private visitor on the raster's name; the LRaster itself serves only for its
// name, reference and no-data texts and is not kept. The result is freed with DestroyInstance.
CImgRaster *CImgRaster::CreateInstance(Raster::LRaster *raster, int32_t red, int32_t green,
                                       int32_t blue) {
    if (!raster)
        return nullptr;
    try {
        auto visitor = std::make_unique<CRasterVisitor>(RasterFuncEngine);
        visitor->Open(raster->CompleteName());
        visitor->SetSpatialReference(platform::WideToUtf8(raster->GetSRSWKT()), false);
        const int32_t bands = visitor->m_bandCount;
        // Taken before release() empties the unique_ptr; from then on the image owns the visitor
        // and this reference is the way to its bands.
        CRasterVisitor &reader = *visitor;
        std::unique_ptr<CImgRaster> image(
            new CImgRaster(visitor.release(), true, ClampBand(red, bands), ClampBand(green, bands),
                           ClampBand(blue, bands)));
        image->m_cacheKey = MakeCacheKey(*raster, red, green, blue);
        for (int32_t band : {red, green, blue}) {
            if (band < 0 || band >= bands)
                continue;
            // The raster's own text overrides what the visitor read from the file: an empty text
            // switches no-data off for the band, even if the file declares a value.
            const std::wstring text = raster->GetNodataValue(band);
            reader.m_bands[band].hasNoData = !text.empty();
            if (!text.empty())
                reader.m_bands[band].noData = std::wcstod(text.c_str(), nullptr);
        }
        image->ComputeRootRegions();
        image->RegisterWithDataEngine(image->m_cacheKey);
        return image.release();
    } catch (long) {
        // The visitor's Fail throws its code as a long, and the caller gets that code. The
        // unique_ptrs have freed the visitor or image by then.
        throw;
    } catch (...) {
        return nullptr;
    }
}

// The caller keeps the visitor alive as long as the image. The cache key stays empty here.
CImgRaster *CImgRaster::CreateInstance(CRasterVisitor *visitor, int32_t red, int32_t green,
                                       int32_t blue) {
    if (!visitor)
        return nullptr;
    const int32_t bands = visitor->m_bandCount;
    return new CImgRaster(visitor, false, ClampBand(red, bands), ClampBand(green, bands),
                          ClampBand(blue, bands));
}

void CImgRaster::DestroyInstance(CImgRaster *raster) {
    delete raster;
}

CImgRaster *CImgRaster::CreateBaseGlobeImage(const std::wstring &path) {
    try {
        auto visitor = std::make_unique<CRasterVisitor>(RasterFuncEngine);
        visitor->Open(path);
        const double width = visitor->m_src.width;
        const double height = visitor->m_src.height;
        // For a 3600 x 1800 image this gives 0.1 degree a pixel eastwards and -0.1 southwards,
        // starting at 180 W, 90 N.
        const double globe[6] = {-180.0, 360.0 / width, 0.0, 90.0, 0.0, -180.0 / height};
        // Has to come before SetSpatialReference, which checks the bounds against the globe: an
        // image without georeference would still span 0 to 3600 and be refused.
        visitor->SetGeoTransform(globe);
        visitor->SetSpatialReference(kMainCoordinateSystemWKT, false);
        const int32_t bands = visitor->m_bandCount;
        std::unique_ptr<CImgRaster> image(new CImgRaster(visitor.release(), true,
                                                         ClampBand(0, bands), ClampBand(1, bands),
                                                         ClampBand(2, bands)));
        wchar_t suffix[64];
        // The text needs at most 39 characters, three times a two-character prefix and an int of
        // up to 11. It uses the clamped bands, so a one-band image gets _R0_G0_B0.
        std::swprintf(suffix, 64, L"_R%d_G%d_B%d", image->m_red, image->m_green, image->m_blue);
        image->m_cacheKey = path + suffix;
        image->ComputeRootRegions();
        image->RegisterWithDataEngine(image->m_cacheKey);
        return image.release();
    } catch (...) {
        return nullptr;
    }
}

// Everything that changes the rendered pixels goes into the key, so differently drawn tiles do not
// share cache entries. For a.tif with bands 0, 1, 2 and a red no-data text of 255 the key is
// a.tif_R0_G1_B2_R255.
std::wstring CImgRaster::MakeCacheKey(const Raster::LRaster &raster, int32_t red, int32_t green,
                                      int32_t blue) {
    const int32_t bands = raster.GetBandNum();
    wchar_t text[64];
    std::swprintf(text, 64, L"_R%d_G%d_B%d", ClampBand(red, bands), ClampBand(green, bands),
                  ClampBand(blue, bands));
    std::wstring key = raster.CompleteName() + text;
    const wchar_t *names[3] = {L"_R", L"_G", L"_B"};
    const int32_t requested[3] = {red, green, blue};
    for (int32_t channel = 0; channel < 3; ++channel) {
        const std::wstring noData = raster.GetNodataValue(requested[channel]);
        if (!noData.empty())
            key += names[channel] + noData;
    }
    return key;
}

void CImgRaster::ComputeRootRegions() {
    ResetRootRegions();
    if (!m_visitor)
        return;
    const auto &dst = m_visitor->m_dst;
    CalIntersectArea({dst.west, dst.north, dst.east, dst.south});
    m_minLevel = m_visitor->ComputeRasterMinLevel(kLevelZeroPixelDegrees);
    m_maxLevel = m_visitor->ComputeRasterMaxLevel(kLevelZeroPixelDegrees);
    for (const RootIntersectArea &area : m_areas) {
        const RasterExtent root = GetRootExtent(area.root);
        RootRegion &region = m_regions[area.root];
        // Ranges start at level 0, not at m_minLevel, so coarser levels are described too.
        for (int32_t level = 0; level <= m_maxLevel; ++level) {
            // Degrees per pixel at this level: each level halves it, so level 3 has an eighth of
            // the level 0 value.
            const double v = kLevelZeroPixelDegrees / std::ldexp(1.0, level);
            // Pixel offsets from the root's north-west corner, rounded outwards so that a partly
            // covered pixel counts. An area from 300.4 to 700.2 gives x0 = 300 and x1 = 701.
            const auto x0 = static_cast<int64_t>(std::floor((area.extent.west - root.west) / v));
            const auto y0 = static_cast<int64_t>(std::floor((root.north - area.extent.north) / v));
            const auto x1 = static_cast<int64_t>(std::ceil((area.extent.east - root.west) / v));
            const auto y1 = static_cast<int64_t>(std::ceil((root.north - area.extent.south) / v));
            LevelRegion &range = region.levels[level];
            range.firstColumn = static_cast<int32_t>(x0 / kTileSize);
            range.firstRow = static_cast<int32_t>(y0 / kTileSize);
            // The end is exclusive and rounded up. With x1 = 701 it is (701 + 255) / 256 = 3, and
            // x0 = 300 starts at column 1, so columns 1 and 2 are used.
            range.endColumn = static_cast<int32_t>((x1 + kTileSize - 1) / kTileSize);
            range.endRow = static_cast<int32_t>((y1 + kTileSize - 1) / kTileSize);
            range.used = true;
        }
        region.used = true;
    }
}

const uint8_t *CImgRaster::GetImgRegionBuf(int32_t &length) {
    return GetRasterRegionBuf(length);
}

// Counts capacity, not size, since that is the memory actually held.
size_t CImgRaster::WorkingBufferBytes() const {
    return (m_x.capacity() + m_y.capacity() + m_z.capacity() + m_columns.capacity() +
            m_rows.capacity()) * sizeof(double) +
           m_success.capacity() * sizeof(int) + m_inside.capacity() + m_record.capacity() +
           m_compressed.capacity();
}

// ReadCachedTile and WriteCachedTile use the data engine and the imagery info without checking
// them, so both may be called only when this is true.
bool CImgRaster::UsesCache() const {
    return m_visitor && !m_visitor->m_reproject && m_dataEngine && m_imageryInfo;
}

// ---------------------------------------------------------------------------
// Tiles

int32_t CImgRaster::FillTile(const RasterExtent &tile, double pixel, uint8_t *out) {
    RasterBandReader reader(*m_visitor, m_red, m_green, m_blue);
    // A window is loaded only when ChooseLevel asks for it. The -1 is kept apart from the
    // empty-pixel count, which is never negative, so the caller can tell failure from an empty
    // tile.
    if (reader.ChooseLevel(pixel, pixel) && !reader.LoadWindow(tile))
        return -1;
    int32_t empty = 0;
    uint8_t rgb[3];
    if (!m_visitor->m_reproject) {
        // Without reprojection longitude depends only on the column and latitude only on the row,
        // so 256 + 256 coordinates describe all 65536 pixels.
        Sized(m_columns, kTileSize);
        Sized(m_rows, kTileSize);
        for (int32_t k = 0; k < kTileSize; ++k) {
            // The half pixel moves the sample from the pixel's edge to its centre.
            m_columns[k] = tile.west + (k + 0.5) * pixel;
            m_rows[k] = tile.north - (k + 0.5) * pixel;
        }
        return reader.SampleGridBilinear(m_columns, m_rows, out);
    }

    for (auto *buffer : {&m_x, &m_y, &m_z})
        Sized(*buffer, kTilePixels);
    Sized(m_success, kTilePixels);
    Sized(m_inside, kTilePixels);
    int32_t count = 0;
    for (int32_t j = 0; j < kTileSize; ++j) {
        const double latitude = tile.north - (j + 0.5) * pixel;
        for (int32_t i = 0; i < kTileSize; ++i) {
            const size_t at = static_cast<size_t>(j) * kTileSize + i;
            const double longitude = tile.west + (i + 0.5) * pixel;
            // Only centres inside the raster's extent are transformed. They are packed at the
            // front of m_x and m_y, and m_inside remembers which pixels they came from.
            m_inside[at] = m_visitor->IsInTheDstExtent(longitude, latitude);
            if (m_inside[at]) {
                m_x[count] = longitude;
                m_y[count] = latitude;
                m_z[count] = 0.0;
                ++count;
            }
        }
    }
    RasterReprojector *reprojector = m_visitor->GetReprojector();
    // Inverse overwrites the longitudes and latitudes with source coordinates. With no point
    // inside it is not called at all, and the loop below leaves the whole tile empty.
    if (count > 0 && (!reprojector || !reprojector->Inverse(count, m_x.data(), m_y.data(),
                                                            m_z.data(), m_success.data())))
        return -1;
    int32_t next = 0;
    for (size_t at = 0; at < static_cast<size_t>(kTilePixels); ++at) {
        if (!m_inside[at]) {
            ClearPixel(out, at);
            ++empty;
            continue;
        }
        // The points were packed in this same row by row order, so a running index pairs them
        // again: with inside flags 0, 1, 1, points 0 and 1 belong to pixels 1 and 2.
        const int32_t point = next++;
        if (m_success[point] && reader.SampleBilinear(m_x[point], m_y[point], rgb)) {
            SetPixel(out, at, rgb);
        } else {
            ClearPixel(out, at);
            ++empty;
        }
    }
    return empty;
}

// False covers both a failure and a tile that is merely empty; emptyPixels is then kTilePixels. A
// null buffer returns false with emptyPixels untouched.
bool CImgRaster::GetImageryData(int32_t root, int32_t level, int32_t x, int32_t y, uint8_t *tile,
                                int32_t &emptyPixels) {
    if (!tile)
        return false;
    if (!m_visitor || root < 0 || root >= kRootCount || level < 0 || level >= kPyramidLevels) {
        std::memset(tile, 0, kTileBytes);
        emptyPixels = kTilePixels;
        return false;
    }
    if (UsesCache() && ReadCachedTile(root, level, x, y, tile, emptyPixels))
        return emptyPixels != kTilePixels;

    const double size = kRootTileDegrees / std::ldexp(1.0, level);
    const double pixel = kLevelZeroPixelDegrees / std::ldexp(1.0, level);
    const RasterExtent rootExtent = GetRootExtent(root);
    RasterExtent extent;
    // Columns count eastwards from the root's west edge and rows southwards from its north edge.
    extent.west = rootExtent.west + size * x;
    extent.east = extent.west + size;
    extent.north = rootExtent.north - size * y;
    extent.south = extent.north - size;

    const int32_t empty = FillTile(extent, pixel, tile);
    if (empty < 0) {
        // The window could not be read or the pixel centres not transformed:
        // the terrain gets an empty tile rather than stale bytes.
        std::memset(tile, 0, kTileBytes);
        emptyPixels = kTilePixels;
        return false;
    }
    emptyPixels = empty;
    // Empty tiles are stored too, which saves sampling them again. Failed ones returned above and
    // are tried anew next time. A store that fails is ignored, as the tile is already complete.
    if (UsesCache())
        WriteCachedTile(root, level, x, y, tile, emptyPixels);
    return emptyPixels != kTilePixels;
}

bool CImgRaster::GetImageryData(int32_t root, int32_t level, int32_t x, int32_t y, uint8_t *tile,
                                EOutRasterType &type) {
    type = OutRasterRGBA;
    int32_t empty = 0;
    if (!GetImageryData(root, level, x, y, tile, empty))
        return false;
    if (empty == 0) {
        // Works in place because each pixel moves towards the front: pixel 1 goes from bytes 4-6
        // to 3-5. The two ranges overlap there, hence memmove, and the order must stay ascending.
        for (int32_t pixel = 0; pixel < kTilePixels; ++pixel)
            std::memmove(tile + pixel * 3, tile + pixel * 4, 3);
        // The RGB data ends at byte 196608; the remaining 65536 bytes still hold old pixels and
        // are cleared.
        std::memset(tile + kTilePixels * 3, 0, kTilePixels);
        type = OutRasterRGB;
    }
    return true;
}

// The data engine is a sibling library: whatever it throws is a cache miss
// or a failed store, never the end of the tile.
bool CImgRaster::ReadCachedTile(int32_t root, int32_t level, int32_t x, int32_t y, uint8_t *tile,
                                int32_t &emptyPixels) {
    try {
        FILEHANDLE handle;
        handle.init();
        if (!m_dataEngine->getImageryData(handle, m_imageryInfo->layerId, root, level, x, y) ||
            handle.empty())
            return false;
        Sized(m_record, kRecordBytes);
        uLongf length = kRecordBytes;
        // A record must unpack to its exact length and carry the current format byte, otherwise it
        // is a miss. The tile buffer is not touched until all checks have passed.
        if (uncompress(m_record.data(), &length, handle.data(), handle.length()) != Z_OK ||
            length != static_cast<uLongf>(kRecordBytes) || m_record[0] != kRecordFormat)
            return false;
        int32_t empty = 0;
        // Record layout: format byte, four bytes of empty-pixel count in native byte order, then
        // the pixels. The count sits at odd offset 1, so it is copied rather than read through a
        // pointer.
        std::memcpy(&empty, m_record.data() + 1, 4);
        if (empty < 0 || empty > kTilePixels)
            return false;
        std::memcpy(tile, m_record.data() + 5, kTileBytes);
        emptyPixels = empty;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool CImgRaster::WriteCachedTile(int32_t root, int32_t level, int32_t x, int32_t y,
                                 const uint8_t *tile, int32_t emptyPixels) {
    Sized(m_record, kRecordBytes);
    // compressBound is the worst case for this input size, so compress does not run out of room.
    Sized(m_compressed, compressBound(kRecordBytes));
    m_record[0] = kRecordFormat;
    std::memcpy(m_record.data() + 1, &emptyPixels, 4);
    std::memcpy(m_record.data() + 5, tile, kTileBytes);
    // In and out: the buffer's capacity going in, the compressed size coming back.
    uLongf length = m_compressed.size();
    if (compress(m_compressed.data(), &length, m_record.data(), kRecordBytes) != Z_OK)
        return false;
    try {
        FILEHANDLE handle;
        handle.SetData(m_compressed.data(), length);
        return m_dataEngine->updateImageryData(handle, m_imageryInfo->layerId, root, level, x, y);
    } catch (const std::exception &) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Any extent

bool CImgRaster::GetImage(double west, double north, double east, double south, int32_t width,
                          int32_t height, uint8_t *rgba) {
    if (!m_visitor || !rgba || width <= 0 || height <= 0)
        return false;
    const size_t pixels = static_cast<size_t>(width) * height;
    // Done before the early returns, so an extent beside the raster is a valid blank image.
    std::memset(rgba, 255, pixels * 4);
    if (!m_visitor->IsIntersect({west, north, east, south}))
        return true;
    const double xPixel = std::fabs(east - west) / width;
    const double yPixel = std::fabs(north - south) / height;
    RasterBandReader reader(*m_visitor, m_red, m_green, m_blue);
    if (reader.ChooseLevel(xPixel, yPixel) && !reader.LoadWindow({west, north, east, south}))
        return false;

    std::vector<double> xs, ys, zs;
    std::vector<int> success;
    std::vector<size_t> targets;
    for (int32_t j = 0; j < height; ++j) {
        const double latitude = north - (j + 0.5) * yPixel;
        for (int32_t i = 0; i < width; ++i) {
            const double longitude = west + (i + 0.5) * xPixel;
            if (m_visitor->m_reproject && !m_visitor->IsInTheDstExtent(longitude, latitude))
                continue;
            xs.push_back(longitude);
            ys.push_back(latitude);
            // Skipped pixels leave gaps, so each kept point carries the index of the pixel it
            // fills.
            targets.push_back(static_cast<size_t>(j) * width + i);
        }
    }
    // Without reprojection no transform reports on the points, so all count as good and
    // SampleNearest alone decides.
    success.assign(xs.size(), 1);
    if (m_visitor->m_reproject && !xs.empty()) {
        zs.assign(xs.size(), 0.0);
        RasterReprojector *reprojector = m_visitor->GetReprojector();
        if (!reprojector || !reprojector->Inverse(static_cast<int>(xs.size()), xs.data(), ys.data(),
                                                  zs.data(), success.data()))
            return true; // nothing sampled: the image stays blank
    }
    uint8_t rgb[3];
    for (size_t k = 0; k < xs.size(); ++k)
        if (success[k] && reader.SampleNearest(xs[k], ys[k], rgb))
            SetPixel(rgba, targets[k], rgb);
    return true;
}
