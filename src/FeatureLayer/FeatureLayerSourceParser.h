#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FeatureLayer/CFeatureBlockLinker.h"
#include "FeatureLayer/FieldType.h"
#include "platform/sync/CriticalSection.h"

class CFeatureLayer;
class CMemoryStream;
class ILoaderScene;
class ISceneWindow;
class OGRGeometry;
struct FEATUREINFO;

// Geometry kinds of a layer: what its default style draws.
enum GeometryKind : int32_t {
    GeometryPoint = 0,
    GeometryLine = 1,
    GeometryPolygon = 2,
};

// The kind of an OGR geometry type (2.5D and ISO Z/M variants alike); -1 for
// a type that is no point, line or polygon type.
int32_t GeometryKindOf(uint32_t ogrGeometryType);

// The style document a new local layer of a kind starts with.
std::wstring DefaultStyleXML(int32_t kind);

// The point lists a geometry is written as: polygons ring by ring
// (exterior first), collections member by member, recursively; a point is
// one part of one point, a line string or ring one part of its points;
// other types one part without points.
void FlattenGeometry(const OGRGeometry *geometry, std::vector<const OGRGeometry *> &parts);

// The grid laid over a local layer's extent, sized from its feature count.
struct BlockGridLayout {
    double cellSize = 0.0;   // native units
    double placementCell = 0.0; // degrees
    int32_t columns = 1;
    int32_t rows = 1;
    int32_t targetBlocks = 1;
};

// Extents as (minX, minY, maxX, maxY).
struct GridExtent {
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
};

// Sizes the grid: about 1000 points, 20 lines (200 without fast fetches by
// id) or 400 polygons (2000) per block, at most 1000 blocks before each
// axis count's integer-plus-one rounding. `placement` is the extent in
// degrees (the native extent when the layer is geographic).
BlockGridLayout LayOutBlockGrid(int64_t featureCount, int32_t kind, bool fastFetchById,
                                const GridExtent &native, const GridExtent &placement);

// The grid's cells, ids column-major (column × rows + row), with their world
// centres and bounds.
std::vector<CFeatureBlockLinker> MakeBlockGrid(const BlockGridLayout &layout,
                                               const GridExtent &placement);

// Binds local feature sources (shapefiles and the databases and web-feature
// services GDAL opens) to feature layers: registers each source once per
// layer information and coordinate system in a record every layer over it
// shares, sets layers up (index, coordinate system, kind, default style,
// fields, statistics, grid) and writes their block records on the loader
// thread. One lock guards both source tables and the shared records'
// reference counts.
class FeatureLayerSourceParser {
public:
    static FeatureLayerSourceParser &Instance();
    virtual ~FeatureLayerSourceParser();

    // 1 shapefile ("…shp", any case), 2 "sde:", 3 "wfs:", 4 "oci:",
    // 5 "MSSQL:", 7 "PG:" (prefixes in any case); 1 also for a GeoPackage
    // "file.gpkg|layer"; 0 for a layer the data engine serves.
    static int32_t GetSourceKind(const std::wstring &layerInfo);

    // A layer over the source, connected (the code says how that went). The
    // layer is returned whatever the code.
    CFeatureLayer *CreateLayer(ISceneWindow *scene, const std::wstring &layerInfo,
                               const std::wstring &wkt, long *result);
    long ConnectLayer(CFeatureLayer *layer, FEATUREINFO *info);
    // The source's shared record (one reference counted for the caller);
    // null with 0x800403E9 when the source or its layer does not open.
    FEATUREINFO *RegisterSource(const std::wstring &layerInfo, const std::wstring &wkt,
                                long *result);
    FEATUREINFO *FindSource(const std::wstring &layerInfo, const std::wstring &wkt);
    // Drops one reference; the record goes with the last. False when no
    // source is registered under the two.
    bool ReleaseSource(const std::wstring &layerInfo, const std::wstring &wkt);
    long SetupLayerSource(const std::wstring &layerInfo, CFeatureLayer *layer);
    // Writes the record of one block of a local layer into the stream; false
    // when the layer or cell is gone, the scan was cancelled or OGR failed.
    // A scan for a loader stops as soon as the loader's running flag drops
    // (a large cell would otherwise hold the stop up); without a loader it
    // runs to the end.
    bool getFeatureData(CMemoryStream &stream, int64_t blockId, CFeatureLayer *layer,
                        const ILoaderScene *loader = nullptr);

    // World distance across a record's extent; 500 for a point extent.
    static double ExtentDiagonal(const FEATUREINFO &info);

private:
    struct SourceEntry {
        FEATUREINFO *info = nullptr;
        int64_t featureCount = 0;
        uint8_t kind = 255;
        std::vector<LayerField> fields;
    };

    FeatureLayerSourceParser() = default;
    FEATUREINFO *FindLocked(const std::wstring &layerInfo, const std::wstring &wkt);
    // A code of the parser's own for a source's coordinate system.
    int32_t NextCsCode();

    platform::CriticalSection m_lock;
    std::map<std::wstring, SourceEntry> m_tableByWkt;
    std::map<std::wstring, SourceEntry> m_tableNoWkt;
    int32_t m_nextCsCode = 0;
};
