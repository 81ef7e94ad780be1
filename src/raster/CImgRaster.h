#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster/CBaseRaster.h"

namespace Raster {
class LRaster;
}

// How a tile came back from GetImageryData.
enum EOutRasterType : int32_t {
    OutRasterRGB = 0,  // repacked to 3 bytes a pixel (no pixel empty)
    OutRasterRGBA = 1, // 4 bytes a pixel
};

// An imagery raster cut into 256 x 256 RGBA tiles of the global pyramid
// (row 0 north; a pixel without data all zero), cached zlib-compressed in the
// current window's data engine when the raster needs no reprojection.
// Tile requests come one at a time (the imagery layer's lock).
class ORBELUNE_API CImgRaster : public CBaseRaster {
public:
    // Size of a tile buffer and of the cache record around it.
    static constexpr int32_t kTileBytes = kTilePixels * 4;
    static constexpr int32_t kRecordBytes = kTileBytes + 5;
    static constexpr uint8_t kRecordFormat = 1;

    // Opens the raster's name, fixes its spatial reference (no chooser),
    // applies its no-data values, computes its regions and registers its
    // cache key. Rethrows the raster access's result codes; null on other
    // failures.
    static CImgRaster *CreateInstance(Raster::LRaster *raster, int32_t red, int32_t green,
                                      int32_t blue);
    // Reads a visitor it does not own: no regions, no registration.
    static CImgRaster *CreateInstance(CRasterVisitor *visitor, int32_t red, int32_t green,
                                      int32_t blue);
    static void DestroyInstance(CImgRaster *raster);
    // A plain image stretched over the whole globe; null when it does not open.
    static CImgRaster *CreateBaseGlobeImage(const std::wstring &path);

    // One tile into a 262144-byte buffer; false when every pixel is empty.
    bool GetImageryData(int32_t root, int32_t level, int32_t x, int32_t y, uint8_t *tile,
                        int32_t &emptyPixels);
    // The same, repacked in place to RGB (and type 0) when no pixel is empty.
    bool GetImageryData(int32_t root, int32_t level, int32_t x, int32_t y, uint8_t *tile,
                        EOutRasterType &type);
    // The availability blob (owned; valid until the next call).
    const uint8_t *GetImgRegionBuf(int32_t &length);
    // Any extent (degrees) at width x height with nearest sampling into an
    // RGBA buffer; pixels without data stay 255 in all four bytes.
    bool GetImage(double west, double north, double east, double south, int32_t width,
                  int32_t height, uint8_t *rgba);

    // The key the tiles are cached under.
    const std::wstring &GetCacheKey() const { return m_cacheKey; }
    static std::wstring MakeCacheKey(const Raster::LRaster &raster, int32_t red, int32_t green,
                                     int32_t blue);
    // For tests: bytes held by the tile paths' working buffers.
    size_t WorkingBufferBytes() const;
    int32_t GetRedBand() const { return m_red; }
    int32_t GetGreenBand() const { return m_green; }
    int32_t GetBlueBand() const { return m_blue; }

    ~CImgRaster() override;

protected:
    void ComputeRootRegions() override;

private:
    CImgRaster(CRasterVisitor *visitor, bool ownsVisitor, int32_t red, int32_t green, int32_t blue);
    bool ReadCachedTile(int32_t root, int32_t level, int32_t x, int32_t y, uint8_t *tile,
                        int32_t &emptyPixels);
    bool WriteCachedTile(int32_t root, int32_t level, int32_t x, int32_t y, const uint8_t *tile,
                         int32_t emptyPixels);
    bool UsesCache() const;
    // Samples the tile's pixel centres; the count of empty pixels.
    int32_t FillTile(const RasterExtent &tile, double pixel, uint8_t *out);

    // Working buffers of the tile paths, empty until the first tile needs them.
    std::vector<double> m_x;
    std::vector<double> m_y;
    std::vector<double> m_z;
    std::vector<int> m_success;
    // Pixel-centre longitudes and latitudes of a tile without reprojection.
    std::vector<double> m_columns;
    std::vector<double> m_rows;
    std::vector<uint8_t> m_inside;
    std::vector<uint8_t> m_record;
    std::vector<uint8_t> m_compressed;
    int32_t m_red;
    int32_t m_green;
    int32_t m_blue;
    std::wstring m_cacheKey;
};
