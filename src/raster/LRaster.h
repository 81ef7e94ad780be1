#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Export.h"
#include "raster/RasterSource.h"

class CMemoryStream;
class CRasterVisitor;

namespace Raster {

class KeptRasters;

// Band data types as GDAL numbers them.
using zkRasterBandDataType = int32_t;

// How a raster read from a project stream was connected, kept to connect it
// again.
struct RasterConnectionInfo {
    zkRasterSourceType kind = RasterSourceFile;
    std::wstring name;
    // The first three strings of a web-map source, or in the first the
    // service address of a tile-map source.
    std::wstring connection[3];
    // The fourth string of a web-map source, or the second string of a file
    // source.
    std::wstring connection4;
    std::wstring wkt;
    bool imageTileFlag = false;
    bool connected = false;
    int32_t noDataCount = 0;
    // Entries in band order, each followed by ",".
    std::wstring noDataList;
};

// The engine's handle of one raster: owns the visitor it is read through,
// answers size, resolution, bands, no-data values and spatial reference, and
// stores how it was connected in a project stream.
class ORBELUNE_API LRaster {
public:
    // Object type of the load errors recorded for rasters.
    static constexpr uint8_t kLoadErrorObjectType = 37;

    LRaster();
    // Takes over the visitor.
    LRaster(const std::wstring &name, CRasterVisitor *visitor);
    ~LRaster();
    // A copy would destroy the visitor twice.
    LRaster(const LRaster &) = delete;
    LRaster &operator=(const LRaster &) = delete;

    // Destroys the handle once.
    void Release();

    RasterSource *GetRasterSource() const { return m_source; }
    void SetRasterSource(RasterSource *source) { m_source = source; }
    const std::wstring &CompleteName() const { return m_name; }
    void SetName(const std::wstring &name) { m_name = name; }
    CRasterVisitor *GetRasterVisitor() const { return m_visitor; }
    // Takes over the visitor (a previous one is destroyed).
    void SetRasterVisitor(CRasterVisitor *visitor);

    // Source bounds, in this order; false without a visitor.
    bool GetExtent(double &west, double &east, double &north, double &south) const;
    double GetXResolution() const;
    double GetYResolution() const;
    // Size of the destination grid (after reprojection).
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    int32_t GetBandNum() const;
    zkRasterBandDataType GetRasterDataType(int32_t band) const;
    // An empty text clears the band's no-data value.
    void SetNodataValue(int32_t band, const std::wstring &text);
    // "%lf" of the value; empty when the band has none.
    std::wstring GetNodataValue(int32_t band) const;
    bool SetSRSWKT(const std::wstring &wkt);
    std::wstring GetSRSWKT() const;
    bool IsSRSValid() const;
    bool IsConnected() const;
    const RasterConnectionInfo *GetConnectionInfo() const { return m_connection.get(); }

    // Opens the stored connection again.
    bool Connect();
    // Bytes written, or -1 (after the 4-byte header) without a known source.
    int32_t Save(CMemoryStream &stream) const;
    // Bytes read or -1. `raster` receives the new handle as soon as the kind
    // is read; the caller owns it from then on, also when the load fails.
    static int32_t Load(CMemoryStream &stream, LRaster *&raster);

private:
    // The source this handle made for itself while loading or connecting; it
    // is released with the handle.
    void AdoptSource(RasterSource *source);
    // Opens the stored connection through a new source of its kind; throws
    // the source's result codes. False when the source cannot be made.
    bool OpenStoredConnection();
    // WKT and no-data values of the stored connection onto the visitor.
    bool ApplyStoredInformation();

    RasterSource *m_source = nullptr;
    std::wstring m_name;
    CRasterVisitor *m_visitor = nullptr;
    bool m_released = false;
    std::unique_ptr<RasterConnectionInfo> m_connection;
    RasterSource *m_ownedSource = nullptr;
    // The list of the source that keeps this handle, told when the handle
    // goes first; null when no source keeps it.
    KeptRasters *m_keeper = nullptr;
    friend class KeptRasters;
};

} // namespace Raster
