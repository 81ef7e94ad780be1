/*
 * Turns a local vector source, read through OGR, into a feature layer and later into block
 * records. CreateLayer registers a reference-counted FEATUREINFO, then ConnectLayer and
 * SetupLayerSource settle the coordinate system, read kind, fields and extent, and lay a grid of
 * cells over the extent. getFeatureData fills the record of one cell on request and depends on
 * that set-up. A source is keyed by its text alone until its system is known, and by text plus WKT
 * afterwards. The source tables are used under m_lock, while the OGR handle and the cell layout
 * are changed under the local source's lock.
 */
#include "FeatureLayer/FeatureLayerSourceParser.h"

#include <cpl_conv.h>
#include <ogrsf_frmts.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <exception>
#include <memory>

#include "FeatureClass/FeatureSource.h"
#include "FeatureClass/FeatureSourceFactory.h"
#include "FeatureClass/SourceText.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/FeatureBlockRecord.h"
#include "FeatureLayer/FieldStatistics.h"
#include "FeatureLayer/LocalLayerSource.h"
#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "core/ConnectionStringMask.h"
#include "core/LogFile.h"
#include "core/ProjectedCoordinates.h"
#include "platform/azmerot/Azmerot.h"
#include "render/LoaderScene.h"
#include "raster/RasterHost.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "platform/text/Utf16.h"
#include "render/LoaderState.h"
#include "scene/CMemoryStream.h"

using platform::Utf8ToWide;
using platform::WideToUtf8;

namespace {

constexpr long kNoSource = 0x800403E9;
constexpr long kSetupFailed = 0x800403E8;
// Codes of the local sources' coordinate systems: clear of the data engine's
// layer ids and of the host's CreateCS codes.
constexpr int32_t kFirstLocalCsCode = 0x40000000;
// Block-scan targets per geometry kind (features per block).
constexpr int64_t kPointsPerBlock = 1000;
// Where fetching by id is cheap the blocks are made smaller: 10,000 lines aim at 500 blocks at 20
// a block, but at 50 blocks at 200.
constexpr int64_t kFastLinesPerBlock = 20;
constexpr int64_t kLinesPerBlock = 200;
constexpr int64_t kFastPolygonsPerBlock = 400;
constexpr int64_t kPolygonsPerBlock = 2000;
// Caps the target only; the grid laid out from it can have somewhat more cells, since columns and
// rows are rounded up.
constexpr int32_t kMaxBlocks = 1000;
constexpr int kQixDepth = 8;
// What a layer answers when fetching a feature by id is cheap.
constexpr const char *kFastFetchByIdCapability = "FastGetFeatureByFID";

bool StartsWithNoCase(const std::wstring &text, const wchar_t *prefix) {
    const size_t length = std::wcslen(prefix);
    return text.size() >= length &&
           platform::EqualsIgnoringCase(std::wstring_view(text).substr(0, length), prefix);
}

const std::wstring kStyleSeparator = L"\t\t\t ";

std::wstring JoinStyle(const std::vector<std::wstring> &groups) {
    std::wstring document;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (i)
            document += kStyleSeparator;
        document += groups[i];
    }
    return document;
}

// Last-write time of a file; false when it cannot be read.
bool ModifiedTime(const std::string &path, struct timespec &time) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return false;
    time = status.st_mtim;
    return true;
}

// Nanoseconds decide only within the same second. Equal times are not older, so an index stamped
// together with its shapefile is kept.
bool Older(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Builds the shapefile's ".qix" when it is missing or older than the file,
// through a connection of its own: the source's is read-only.
void KeepSpatialIndexCurrent(const std::wstring &layerInfo, OGRLayer &layer) {
    // The forced read scans every shape once before the index is built; the
    // extent itself is read again at set-up.
    OGREnvelope extent;
    [[maybe_unused]] const OGRErr scanned = layer.GetExtent(&extent, TRUE);
    std::string path = WideToUtf8(layerInfo);
    // The path proper starts after the four characters of the prefix.
    if (StartsWithNoCase(layerInfo, L"SHP:"))
        path = path.substr(4);
    // Below four characters the size() - 4 of the next step would wrap around.
    if (path.size() < 4)
        return;
    // Swaps the four-character extension: "roads.shp" gives "roads.qix".
    const std::string index = path.substr(0, path.size() - 4) + ".qix";
    struct timespec shapeTime {}, indexTime {};
    const bool haveShape = ModifiedTime(path, shapeTime);
    const bool haveIndex = ModifiedTime(index, indexTime);
    // An existing index is kept when it is not older than the shapefile, and also when the
    // shapefile's time cannot be read.
    if (haveIndex && (!haveShape || !Older(indexTime, shapeTime)))
        return;
    std::unique_ptr<GDALDataset> writable(static_cast<GDALDataset *>(
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr)));
    // A source that cannot be opened for writing, such as one in a read-only folder, just goes
    // without a fresh index; set-up continues.
    if (!writable)
        return;
    std::string quoted = "\"";
    // A quote inside a quoted SQL name is written twice, so a layer called a"b is named "a""b" in
    // the statement.
    for (char c : std::string(layer.GetName()))
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    const std::string statement =
        "CREATE SPATIAL INDEX ON " + quoted + " DEPTH " + std::to_string(kQixDepth);
    // A result set belongs to the dataset and has to be released before the dataset closes at the
    // end of this function. Null is normal for a statement without rows.
    if (OGRLayer *result = writable->ExecuteSQL(statement.c_str(), nullptr, nullptr))
        writable->ReleaseResultSet(result);
}

// Null for empty or unreadable text. The traditional axis order puts longitude before latitude,
// which the x and y of the points and extents rely on. The limitations passed along keep the text
// from being taken as a file name or a web address to fetch. The caller owns the result and gives
// it up with Release, which Own takes care of.
OGRSpatialReference *ParseReference(const std::string &text) {
    auto *reference = new OGRSpatialReference();
    reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (text.empty() ||
        reference->SetFromUserInput(text.c_str(),
                                    OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS) !=
            OGRERR_NONE) {
        reference->Release();
        return nullptr;
    }
    return reference;
}

using ReferencePtr = std::unique_ptr<OGRSpatialReference, void (*)(OGRSpatialReference *)>;
// The reference is counted, so the deleter calls Release instead of delete; null is accepted.
ReferencePtr Own(OGRSpatialReference *reference) {
    return ReferencePtr(reference, [](OGRSpatialReference *r) {
        if (r)
            r->Release();
    });
}

// Position i in the field table is used as OGR's field index, so the table must keep the order of
// the layer's definition. The widths written here have to match what the record's reader takes for
// the same types; types that fall to the default write nothing and are read as nothing.
void WriteFieldValues(FeatureBlockRecordWriter &writer, OGRFeature &feature,
                      const std::vector<LayerField> &fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        const int index = static_cast<int>(i);
        switch (fields[i].type) {
        case FieldInteger:
            writer.WriteInteger(feature.GetFieldAsInteger(index));
            break;
        case FieldReal:
            writer.WriteReal(feature.GetFieldAsDouble(index));
            break;
        case FieldText:
            writer.WriteText(feature.GetFieldAsString(index));
            break;
        default:
            break;
        }
    }
}

// The points of one part of a flattened geometry: a point, a line or ring, or
// none for any other kind.
int32_t PartPointCount(const OGRGeometry &part) {
    // Flattening drops the Z and M variants, so a 3D line is recognised as a line.
    const OGRwkbGeometryType type = wkbFlatten(part.getGeometryType());
    if (type == wkbPoint)
        return 1;
    if (type == wkbLineString || type == wkbLinearRing)
        return part.toSimpleCurve()->getNumPoints();
    return 0;
}

// The points go from OGR's parts straight into the record, without a copy of
// the whole geometry first (a country's coastline is tens of thousands of
// points).
void WriteFeatureGeometry(FeatureBlockRecordWriter &writer, const OGRGeometry *geometry) {
    // A null or empty geometry still writes zero parts and zero points, because the feature's id
    // and values are already in the stream. The reader drops such a feature.
    std::vector<const OGRGeometry *> parts;
    if (geometry)
        FlattenGeometry(geometry, parts);
    // The record's part starts: 0, then the total after every part but the
    // last (the reader closes the list with the point count).
    std::vector<int32_t> starts;
    int32_t total = 0;
    // Parts of 5, 0 and 3 points give the starts 0, 5, 5 and a total of 8. A part of an uncounted
    // kind keeps its start but adds nothing.
    for (const OGRGeometry *part : parts) {
        starts.push_back(total);
        total += PartPointCount(*part);
    }
    // The total is announced before any point is written, so the second pass must write exactly
    // that many. Both passes ask PartPointCount for this reason.
    writer.BeginGeometry(starts, total);
    for (const OGRGeometry *part : parts) {
        const int32_t count = PartPointCount(*part);
        if (count == 0)
            continue;
        if (wkbFlatten(part->getGeometryType()) == wkbPoint) {
            const auto *point = part->toPoint();
            writer.WritePoints(1, [&](int32_t) {
                return kmt::Vector3D(point->getX(), point->getY(), point->getZ());
            });
            continue;
        }
        const auto *line = part->toSimpleCurve();
        // Without heights getZ answers 0 for every point: no call per point.
        if (line->Is3D())
            writer.WritePoints(count, [&](int32_t i) {
                return kmt::Vector3D(line->getX(i), line->getY(i), line->getZ(i));
            });
        else
            writer.WritePoints(count, [&](int32_t i) {
                return kmt::Vector3D(line->getX(i), line->getY(i), 0.0);
            });
    }
}

} // namespace

// Returns -1 for kinds that fit none of the three, geometry collections among them, and
// SetupLayerSource then fails. Z and M variants count as their flat kind.
int32_t GeometryKindOf(uint32_t ogrGeometryType) {
    switch (wkbFlatten(static_cast<OGRwkbGeometryType>(ogrGeometryType))) {
    case wkbPoint:
    case wkbMultiPoint:
        return GeometryPoint;
    case wkbLineString:
    case wkbMultiLineString:
    case wkbLinearRing:
        return GeometryLine;
    case wkbPolygon:
    case wkbMultiPolygon:
        return GeometryPolygon;
    default:
        return -1;
    }
}

// A kind outside the three cases yields a document with an empty Style element rather than an
// error.
std::wstring DefaultStyleXML(int32_t kind) {
    std::vector<std::wstring> groups = {
        L"<?xml version=\"1.0\"?>",
        L"<FeatureLayer xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        L"xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">",
        L"<Visibility><Value>True</Value></Visibility>",
        L"<LOD><Min><Value>0</Value></Min><Max><Value>100000000</Value></Max></LOD>",
        L"<Altitude Order=\"0\"><Absolute><Value>0</Value></Absolute></Altitude>",
        L"<Style>"};
    switch (kind) {
    case GeometryPoint:
        groups.push_back(
            L"<ImageLabel LockMode=\"Decal\" VAlign=\"Top\" HAlign=\"Left\" LimitGrowth=\"false\">");
        groups.push_back(L"<URL><Value /></URL><Scale><Value>1.0</Value></Scale>");
        groups.push_back(L"</ImageLabel>");
        break;
    case GeometryLine:
        groups.push_back(L"<Polyline LineStyle=\"Solid\"><LineColor><Value>ff00ff00</Value>"
                         L"</LineColor></Polyline>");
        break;
    case GeometryPolygon:
        groups.push_back(L"<Polygon2D><LineColor><Value>FF00FF00</Value></LineColor><FillColor>"
                         L"<Value>ffffffff</Value></FillColor></Polygon2D>");
        break;
    default:
        break;
    }
    groups.push_back(L"</Style>");
    groups.push_back(L"</FeatureLayer>");
    return JoinStyle(groups);
}

// Collects the simple parts depth first, a polygon's outer ring before its holes: two polygons,
// one of them with a hole, give three parts. The pointers lead into the geometry passed in, so
// they last only as long as it does. Null and empty geometries add nothing.
void FlattenGeometry(const OGRGeometry *geometry, std::vector<const OGRGeometry *> &parts) {
    if (!geometry || geometry->IsEmpty())
        return;
    switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbPolygon: {
        const auto *polygon = geometry->toPolygon();
        FlattenGeometry(polygon->getExteriorRing(), parts);
        for (int i = 0; i < polygon->getNumInteriorRings(); ++i)
            FlattenGeometry(polygon->getInteriorRing(i), parts);
        return;
    }
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection: {
        const auto *collection = geometry->toGeometryCollection();
        for (int i = 0; i < collection->getNumGeometries(); ++i)
            FlattenGeometry(collection->getGeometryRef(i), parts);
        return;
    }
    default:
        parts.push_back(geometry);
    }
}

// Chooses a grid of square cells in the source's own units from the feature count and the shape of
// the extent. The same division is applied to the placement extent, so a row number stands for the
// same strip in both.
BlockGridLayout LayOutBlockGrid(int64_t featureCount, int32_t kind, bool fastFetchById,
                                const GridExtent &native, const GridExtent &placement) {
    BlockGridLayout layout;
    int64_t target = 1;
    switch (kind) {
    case GeometryPoint:
        target = featureCount / kPointsPerBlock;
        break;
    case GeometryLine:
        target = featureCount / (fastFetchById ? kFastLinesPerBlock : kLinesPerBlock);
        break;
    default:
        target = featureCount / (fastFetchById ? kFastPolygonsPerBlock : kPolygonsPerBlock);
        break;
    }
    // Integer division makes small layers aim at 0 blocks, which is raised to 1: 50 points / 1000
    // gives 0, hence one block.
    layout.targetBlocks = static_cast<int32_t>(std::clamp<int64_t>(target, 1, kMaxBlocks));
    const double width = native.maxX - native.minX;
    const double height = native.maxY - native.minY;
    const double aspect = width == 0.0 ? 1.0 : height / width;
    // The number of cells along the height. With 100,000 points in an extent 20 wide and 10 high
    // the target is 100 and the aspect 0.5, so m = sqrt(50) = 7.07 and a cell is 1.414. That gives
    // 14 + 1 columns and 7 + 1 rows, 120 cells in all.
    const double m = std::sqrt(layout.targetBlocks * aspect);
    layout.cellSize = height / m;
    layout.placementCell = (placement.maxY - placement.minY) / m;
    // A zero height with a non-zero width makes m zero and the cell size 0 / 0, a NaN. The
    // comparison is then false, and columns and rows keep their initial values.
    if (layout.cellSize > 0.0 && std::isfinite(layout.cellSize)) {
        // The quotient is limited before the cast, as converting a double beyond the int32 range
        // is undefined. The added one covers the remainder at the far edge.
        layout.columns = static_cast<int32_t>(std::min(width / layout.cellSize, 1e6)) + 1;
        layout.rows = static_cast<int32_t>(std::min(height / layout.cellSize, 1e6)) + 1;
    }
    return layout;
}

// Makes one linker per cell, column by column, with its centre on the globe at altitude 0. The
// placement extent must be in degrees, as its values are used directly as longitude and latitude.
std::vector<CFeatureBlockLinker> MakeBlockGrid(const BlockGridLayout &layout,
                                               const GridExtent &placement) {
    const double toRadians = std::acos(-1.0) / 180.0;
    // A zero-height extent has no cell size: its one cell spans the extent.
    double cell = layout.placementCell;
    // Written as a negated comparison so that NaN counts as degenerate too.
    const bool degenerate = !(cell > 0.0) || !std::isfinite(cell);
    if (degenerate)
        cell = std::max(placement.maxX - placement.minX, placement.maxY - placement.minY);
    std::vector<CFeatureBlockLinker> cells;
    cells.reserve(size_t(layout.columns) * size_t(layout.rows));
    for (int32_t c = 0; c < layout.columns; ++c) {
        for (int32_t r = 0; r < layout.rows; ++r) {
            // Ids run up each column in turn: with 8 rows, column 2 and row 3 give 19.
            // LocalLayerSource::BlockCell has to undo exactly this numbering for getFeatureData to
            // read the right cell.
            const int64_t id = int64_t(c) * layout.rows + r;
            const double longitude = degenerate ? (placement.minX + placement.maxX) / 2
                                                : placement.minX + (c + 0.5) * cell;
            const double latitude = degenerate ? (placement.minY + placement.maxY) / 2
                                               : placement.minY + (r + 0.5) * cell;
            kmt::Vector3D center(0.0, latitude * toRadians, longitude * toRadians);
            GeodeticToWorld(center);
            // This point lies a whole cell away from the centre on both axes, while the cell's own
            // corner is only half a cell away. The size passed to the linker is twice the distance
            // to it, so it is generous.
            kmt::Vector3D corner(0.0, (latitude + cell) * toRadians,
                                 (longitude + cell) * toRadians);
            GeodeticToWorld(corner);
            CFeatureBlockLinker linker(id, center, 2.0 * kmt::Distance(center, corner));
            linker.geoLongitude = longitude;
            linker.geoLatitude = latitude;
            linker.angularSize = 2.0 * cell * toRadians;
            cells.push_back(linker);
        }
    }
    return cells;
}

FeatureLayerSourceParser &FeatureLayerSourceParser::Instance() {
    static FeatureLayerSourceParser parser;
    return parser;
}

FeatureLayerSourceParser::~FeatureLayerSourceParser() {
    // The tables own the FEATUREINFO records. A record must stand under one key only, or it would
    // be deleted twice here.
    for (auto *table : {&m_tableByWkt, &m_tableNoWkt})
        for (auto &[key, entry] : *table)
            delete entry.info;
}

// The extension is tested before the prefixes, and a text without any dot is itself compared as
// the extension. 0 means no known kind and makes ConnectLayer fail.
int32_t FeatureLayerSourceParser::GetSourceKind(const std::wstring &layerInfo) {
    const size_t dot = layerInfo.rfind(L'.');
    const std::wstring extension = dot == std::wstring::npos ? layerInfo : layerInfo.substr(dot + 1);
    if (platform::EqualsIgnoringCase(extension, L"shp"))
        return 1;
    if (StartsWithNoCase(layerInfo, L"sde:"))
        return 2;
    if (StartsWithNoCase(layerInfo, L"wfs:"))
        return 3;
    if (StartsWithNoCase(layerInfo, L"oci:"))
        return 4;
    if (StartsWithNoCase(layerInfo, L"MSSQL:"))
        return 5;
    if (StartsWithNoCase(layerInfo, L"PG:"))
        return 7;
    // A GeoPackage's layer is a file source like a shapefile (without its
    // index steps).
    const size_t bar = layerInfo.rfind(kGeoPackageLayerSeparator);
    if (bar != std::wstring::npos && IsGeoPackagePath(std::wstring_view(layerInfo).substr(0, bar)))
        return 1;
    return 0;
}

// Takes m_lock itself. Codes only count upwards and are not handed out again, so one drawn for a
// registration that loses the race is simply skipped.
int32_t FeatureLayerSourceParser::NextCsCode() {
    ScopedLock lock(&m_lock);
    return kFirstLocalCsCode + m_nextCsCode++;
}

// The caller holds m_lock. An empty WKT selects the table keyed by the source text alone;
// otherwise the key is the text with the WKT appended.
FEATUREINFO *FeatureLayerSourceParser::FindLocked(const std::wstring &layerInfo,
                                                  const std::wstring &wkt) {
    auto &table = wkt.empty() ? m_tableNoWkt : m_tableByWkt;
    const auto found = table.find(wkt.empty() ? layerInfo : layerInfo + wkt);
    return found == table.end() ? nullptr : found->second.info;
}

// The reference count is not raised, so the caller depends on a reference held elsewhere, such as
// the layer's own, to keep the record alive.
FEATUREINFO *FeatureLayerSourceParser::FindSource(const std::wstring &layerInfo,
                                                  const std::wstring &wkt) {
    ScopedLock lock(&m_lock);
    return FindLocked(layerInfo, wkt);
}

// Finds or creates the shared record and adds one reference per successful call. The source is
// opened between two locked lookups, so a slow open does not hold up users of the tables. The
// result pointer is written unconditionally and must not be null.
FEATUREINFO *FeatureLayerSourceParser::RegisterSource(const std::wstring &layerInfo,
                                                      const std::wstring &wkt, long *result) {
    *result = 0;
    {
        ScopedLock lock(&m_lock);
        if (FEATUREINFO *known = FindLocked(layerInfo, wkt)) {
            ++known->refCount;
            return known;
        }
    }
    std::wstring layerName;
    FeatureSource *source = FeatureSourceFactory::Instance().GetFeatureSourceByLayerInfo(
        layerInfo.c_str(), layerName, L"");
    // The duplicate only proves that the layer can be opened; it is handed back at once, and
    // SetupLayerSource takes one of its own.
    OGRLayer *probe = source ? source->GetOGRDupLayer(layerName.c_str()) : nullptr;
    if (!probe) {
        *result = kNoSource;
        return nullptr;
    }
    FeatureSource::ReturnOGRDupLayer(probe);
    auto info = std::make_unique<FEATUREINFO>();
    info->sourceKind = 0;
    info->layerInfo = layerInfo;
    info->layerName = layerName;
    info->wkt = wkt;
    info->csCode = NextCsCode();
    ScopedLock lock(&m_lock);
    // Another host thread may have registered it meanwhile.
    if (FEATUREINFO *known = FindLocked(layerInfo, wkt)) {
        // The record that is already registered wins, and the one prepared here is freed by its
        // unique_ptr.
        ++known->refCount;
        return known;
    }
    SourceEntry entry;
    // Ownership passes from the unique_ptr to the table.
    entry.info = info.release();
    entry.info->refCount = 1;
    (wkt.empty() ? m_tableNoWkt : m_tableByWkt)[wkt.empty() ? layerInfo : layerInfo + wkt] = entry;
    return entry.info;
}

// Looks only among the sources keyed with a WKT, so one whose system is not settled yet answers
// false. True means the source was found, whether or not this was its last reference.
bool FeatureLayerSourceParser::ReleaseSource(const std::wstring &layerInfo,
                                             const std::wstring &wkt) {
    ScopedLock lock(&m_lock);
    const auto found = m_tableByWkt.find(layerInfo + wkt);
    if (found == m_tableByWkt.end())
        return false;
    if (--found->second.info->refCount <= 0) {
        delete found->second.info;
        m_tableByWkt.erase(found);
    }
    return true;
}

// A layer is returned even when its source cannot be opened or set up; the outcome is in the
// result code, which may be left out by passing null.
CFeatureLayer *FeatureLayerSourceParser::CreateLayer(ISceneWindow *, const std::wstring &layerInfo,
                                                     const std::wstring &wkt, long *result) {
    long code = 0;
    FEATUREINFO *info = RegisterSource(layerInfo, wkt, &code);
    auto *layer = new CFeatureLayer();
    layer->SetLayerInfo(layerInfo);
    layer->SetFeatureInfo(info);
    code = info ? ConnectLayer(layer, info) : code;
    if (result)
        *result = code;
    return layer;
}

// Without an info, the source is registered from the layer's own text and an empty WKT, which
// leaves the coordinate system for set-up to settle. Returns 0 or the code of the step that
// failed.
long FeatureLayerSourceParser::ConnectLayer(CFeatureLayer *layer, FEATUREINFO *info) {
    if (!layer)
        return kSetupFailed;
    const std::wstring layerInfo = layer->GetLayerInfo();
    long result = 0;
    if (!info)
        layer->SetFeatureInfo(RegisterSource(layerInfo, L"", &result));
    if (!layer->GetFeatureInfo())
        return result;
    // An existing local source is kept when a layer is connected again, so that set-up can hand
    // back the OGR layer it still holds.
    if (!layer->GetLocalSource())
        layer->SetLocalSource(std::make_unique<LocalLayerSource>());
    layer->GetLocalSource()->sourceKind = GetSourceKind(layerInfo);
    if (layer->GetLocalSource()->sourceKind == 0)
        result = kSetupFailed;
    if (result == 0) {
        result = SetupLayerSource(layerInfo, layer);
        // The diagonal is computed from the extent that set-up has just stored, so it can only
        // follow a successful one.
        if (result == 0)
            layer->SetViewingDistance(ExtentDiagonal(*layer->GetFeatureInfo()));
    }
    return result;
}

// Works in a fixed order: open the source, settle the coordinate system, file the entry under its
// key, describe the layer, then lay out the grid. Each step uses the results of those before it.
// Failures return early and leave what was already set in place. A layer without a local source
// has nothing to set up and answers 0.
long FeatureLayerSourceParser::SetupLayerSource(const std::wstring &layerInfo,
                                                CFeatureLayer *layer) {
    LocalLayerSource *local = layer ? layer->GetLocalSource() : nullptr;
    if (!local)
        return 0;
    FEATUREINFO *info = layer->GetFeatureInfo();
    std::wstring layerName;
    FeatureSource *source = FeatureSourceFactory::Instance().GetFeatureSourceByLayerInfo(
        layerInfo.c_str(), layerName, L"");
    GDALDataset *dataSource = source ? source->GetOGRDataSource() : nullptr;
    if (!dataSource)
        return kSetupFailed;
    {
        ScopedLock lock(&local->GetLock());
        local->dataSource = dataSource;
    }
    layer->SetSourceLayerCount(dataSource->GetLayerCount());
    OGRLayer *ogrLayer = source->GetOGRDupLayer(layerName.c_str());
    if (!ogrLayer)
        return kSetupFailed;
    {
        // A loader thread may be reading through the old handle under this lock, so the handle is
        // returned and replaced only while holding it.
        ScopedLock lock(&local->GetLock());
        if (local->ogrLayer)
            FeatureSource::ReturnOGRDupLayer(local->ogrLayer);
        local->ogrLayer = ogrLayer;
    }
    // Kind 1 also covers GeoPackages, so the driver's name decides whether there is an index file
    // to maintain.
    if (local->sourceKind == 1 && EQUAL(dataSource->GetDriverName(), "ESRI Shapefile"))
        KeepSpatialIndexCurrent(layerInfo, *ogrLayer);

    // The coordinate system: the layer's own, else the one given, else the
    // user's choice.
    const std::string given = WideToUtf8(info->wkt);
    std::string own;
    if (const OGRSpatialReference *reference = ogrLayer->GetSpatialRef()) {
        char *text = nullptr;
        if (reference->exportToPrettyWkt(&text) == OGRERR_NONE && text)
            own = text;
        // The exported text is allocated by GDAL and must go back through CPLFree, which accepts
        // null, even when the export failed.
        CPLFree(text);
    }
    const auto ownParsed = Own(ParseReference(own));
    // The user is asked only when the layer's own system is missing or does not validate and none
    // was given. A cancelled dialog leaves both texts empty, and set-up fails below.
    if ((!ownParsed || ownParsed->Validate() != OGRERR_NONE) && given.empty()) {
        own.clear();
        Azmerot chooser;
        chooser.SetLanguage(RasterHost::Language());
        if (chooser.DoModal() == Azmerot::kAccepted)
            own = chooser.GetWKT();
    }
    if (own.empty())
        own = given;
    if (own.empty())
        return kSetupFailed;
    std::wstring replacedWkt;
    bool replaced = false;
    if (given.empty()) {
        info->wkt = Utf8ToWide(own);
    } else {
        // Parsed systems are compared rather than their texts, since one system can be written in
        // many ways. If they differ the layer's own wins, and the old text is remembered because
        // the table still files the source under it. If either cannot be parsed, the given one
        // stays.
        const auto a = Own(ParseReference(own));
        const auto b = Own(ParseReference(given));
        if (a && b && !a->IsSame(b.get())) {
            replacedWkt = info->wkt;
            replaced = true;
            info->wkt = Utf8ToWide(own);
        }
    }
    const uint32_t csCode = static_cast<uint32_t>(info->csCode);
    // Registers the system under the source's code. GetPCS below and the conversions through
    // ProjectedToWorld look it up by that code, so this must come first.
    if (!CreatePCS(csCode, WideToUtf8(info->wkt).c_str()))
        return kSetupFailed;

    // The source entry under the settled system.
    const std::wstring key = layerInfo + info->wkt;
    SourceEntry entry;
    {
        ScopedLock lock(&m_lock);
        const auto unkeyed = m_tableNoWkt.find(layerInfo);
        // Either the source was registered without a WKT and now gets its full key, or its WKT was
        // replaced and the entry moves to the new key, or the key is simply added if absent.
        // Whichever applies, the key exists afterwards.
        if (given.empty() && unkeyed != m_tableNoWkt.end()) {
            if (!m_tableByWkt.count(key)) {
                // Only the record moves over; kind, fields and feature count start from their
                // defaults and are filled in below.
                SourceEntry moved;
                moved.info = unkeyed->second.info;
                m_tableByWkt[key] = moved;
            } else if (m_tableByWkt[key].info != unkeyed->second.info) {
                // The layer's record joins the one already keyed.
                ++m_tableByWkt[key].info->refCount;
            }
            m_tableNoWkt.erase(unkeyed);
        } else if (replaced) {
            const auto old = m_tableByWkt.find(layerInfo + replacedWkt);
            if (old != m_tableByWkt.end()) {
                SourceEntry moved;
                moved.info = old->second.info;
                m_tableByWkt.erase(old);
                m_tableByWkt[key] = moved;
            } else if (!m_tableByWkt.count(key)) {
                SourceEntry added;
                added.info = info;
                m_tableByWkt[key] = added;
            }
        } else if (!m_tableByWkt.count(key)) {
            SourceEntry added;
            added.info = info;
            m_tableByWkt[key] = added;
        }
        // Copied under the lock, so that the description can be read below without holding it.
        entry = m_tableByWkt[key];
    }

    int64_t featureCount = 0;
    // A kind below 3 means an earlier set-up already described this source. Its kind, fields,
    // style and count are reused, sparing another pass over the layer's definition and field
    // statistics.
    if (entry.kind < 3) {
        layer->SetGeometryType(entry.kind);
        layer->SetFields(entry.fields);
        info->styleXML = entry.info->styleXML;
        info->fieldsXML = entry.info->fieldsXML;
        info->wkt = entry.info->wkt;
        layer->SetStyleXML(info->styleXML.c_str());
        featureCount = entry.featureCount;
    } else {
        OGRFeatureDefn *definition = ogrLayer->GetLayerDefn();
        if (!definition)
            return kSetupFailed;
        OGRwkbGeometryType type = definition->GetGeomType();
        // The type is sought in three places, each costlier than the one before: the definition,
        // the layer, and finally the first feature. If that has no geometry either, the kind
        // becomes -1 and set-up fails.
        if (type == wkbNone || type == wkbUnknown)
            type = ogrLayer->GetGeomType();
        if (type == wkbNone || type == wkbUnknown) {
            ogrLayer->ResetReading();
            std::unique_ptr<OGRFeature> first(ogrLayer->GetNextFeature());
            type = first && first->GetGeometryRef() ? first->GetGeometryRef()->getGeometryType()
                                                    : wkbNone;
            // Rewinds, so that the feature just examined is not missing from the next read.
            ogrLayer->ResetReading();
        }
        const int32_t kind = GeometryKindOf(static_cast<uint32_t>(type));
        if (kind < 0)
            return kSetupFailed;
        layer->SetGeometryType(static_cast<uint8_t>(kind));
        info->styleXML = DefaultStyleXML(kind);
        layer->SetStyleXML(info->styleXML.c_str());
        std::vector<LayerField> fields;
        try {
            std::wstring xml;
            BuildFieldsXML(SupportsNativeSQL(dataSource), ogrLayer, dataSource, definition, fields,
                           xml);
            info->fieldsXML = xml;
        } catch (const std::exception &) {
            // The statistics are a convenience: the layer works without.
            fields.clear();
        }
        if (fields.empty()) {
            // The record layout needs the field list even when statistics failed.
            for (int i = 0; i < definition->GetFieldCount(); ++i) {
                const OGRFieldDefn *field = definition->GetFieldDefn(i);
                const OGRFieldType t = field->GetType();
                // Anything but a plain integer or real becomes text, dates and 64-bit integers
                // included; WriteFieldValues then writes it as a string.
                fields.push_back({Utf8ToWide(field->GetNameRef()),
                                  t == OFTInteger ? FieldInteger
                                                  : t == OFTReal ? FieldReal : FieldText});
            }
        }
        layer->SetFields(fields);
        // The statistics may have moved the reading position.
        ogrLayer->ResetReading();
        // The layer was described without the lock; only storing the result needs it.
        ScopedLock lock(&m_lock);
        SourceEntry &stored = m_tableByWkt[key];
        stored.kind = static_cast<uint8_t>(kind);
        stored.fields = fields;
    }

    // Reads back the system registered under the code above, so the geographic flag matches what
    // later conversions use.
    const auto reference = Own(ParseReference(GetPCS(csCode) ? GetPCS(csCode) : ""));
    if (!reference)
        return kSetupFailed;
    OGREnvelope extent;
    // The first try takes an extent only if it is cheap to get; the second lets OGR scan every
    // feature. If both fail, a fresh envelope replaces whatever they left behind.
    if (ogrLayer->GetExtent(&extent, FALSE) != OGRERR_NONE &&
        ogrLayer->GetExtent(&extent, TRUE) != OGRERR_NONE)
        extent = OGREnvelope();
    info->west = extent.MinX;
    info->north = extent.MaxY;
    info->east = extent.MaxX;
    info->south = extent.MinY;
    const GridExtent native{extent.MinX, extent.MinY, extent.MaxX, extent.MaxY};
    GridExtent placement = native;
    info->geographic = reference->IsGeographic() ? 1 : 0;
    // The grid is placed by longitude and latitude, so a projected extent is converted through its
    // lower-left and upper-right corners. The traditional axis order on the target puts longitude
    // into x.
    if (!info->geographic) {
        OGRSpatialReference wgs84;
        wgs84.SetWellKnownGeogCS("WGS84");
        wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        std::unique_ptr<OGRCoordinateTransformation> transform(
            OGRCreateCoordinateTransformation(reference.get(), &wgs84));
        double x[2] = {extent.MinX, extent.MaxX}, y[2] = {extent.MinY, extent.MaxY};
        if (transform && transform->Transform(2, x, y))
            placement = GridExtent{x[0], y[0], x[1], y[1]};
    }
    // A count remembered from an earlier set-up is used as it stands; otherwise OGR is made to
    // count, even if that means reading the whole source.
    if (featureCount <= 0)
        featureCount = ogrLayer->GetFeatureCount(TRUE);
    {
        ScopedLock lock(&m_lock);
        m_tableByWkt[key].featureCount = featureCount;
    }
    // Both extents are needed: getFeatureData filters with the cell size in the source's units,
    // while the block centres are placed with the one in degrees.
    const BlockGridLayout layout =
        LayOutBlockGrid(featureCount, layer->GetGeometryType(),
                        ogrLayer->TestCapability(kFastFetchByIdCapability) != 0, native, placement);
    {
        // getFeatureData reads these three under the same lock, so it never sees a half-changed
        // layout.
        ScopedLock lock(&local->GetLock());
        local->cellSize = layout.cellSize;
        local->columns = layout.columns;
        local->rows = layout.rows;
    }
    layer->SetBlockGrid(MakeBlockGrid(layout, placement));
    ogrLayer->ResetReading();
    return 0;
}

// The straight line between the south-west and north-east corners in world space, used as the
// first viewing distance. Coinciding corners, as with a single point, give 500 instead of 0.
double FeatureLayerSourceParser::ExtentDiagonal(const FEATUREINFO &info) {
    const double toRadians = std::acos(-1.0) / 180.0;
    kmt::Vector3D a, b;
    if (info.geographic) {
        // GeodeticToWorld takes altitude, latitude, longitude in that order, with the angles in
        // radians.
        a = kmt::Vector3D(0.0, info.south * toRadians, info.west * toRadians);
        b = kmt::Vector3D(0.0, info.north * toRadians, info.east * toRadians);
        GeodeticToWorld(a);
        GeodeticToWorld(b);
    } else {
        a = kmt::Vector3D(info.west, info.south, 0.0);
        b = kmt::Vector3D(info.east, info.north, 0.0);
        ProjectedToWorld(a, static_cast<uint32_t>(info.csCode));
        ProjectedToWorld(b, static_cast<uint32_t>(info.csCode));
    }
    const double distance = kmt::Distance(a, b);
    return distance == 0.0 ? 500.0 : distance;
}

// Writes the record of one grid cell into the stream. False means there is no usable record: the
// layer is released or not set up, the block is no longer wanted, the loader stopped, or an
// exception was caught. The stream may then hold a partial record whose feature count is still 0.
// Without a loader the read is not interrupted from that side.
bool FeatureLayerSourceParser::getFeatureData(CMemoryStream &stream, int64_t blockId,
                                              CFeatureLayer *layer, const ILoaderScene *loader) {
    const auto running = [loader] { return !loader || loader->IsLoading(); };
    try {
        LocalLayerSource *local = layer ? layer->GetLocalSource() : nullptr;
        if (!local || layer->IsReleased() || !layer->GetFeatureInfo() || !running())
            return false;
        const FEATUREINFO *info = FindSource(layer->GetFeatureInfo()->layerInfo,
                                             layer->GetFeatureInfo()->wkt);
        const uint8_t state = layer->GetBlockState(static_cast<uint64_t>(blockId));
        // A block that is unknown or no longer requested is refused before the source is touched.
        if (!info || !local->dataSource || state == CFeatureLayer::kBlockNotRequested ||
            state == CFeatureLayer::kBlockUnknown)
            return false;
        const std::vector<LayerField> fields = layer->GetFields();
        // Held for the whole read: the OGR layer has a single cursor and a single spatial filter,
        // and set-up may replace the handle.
        ScopedLock lock(&local->GetLock());
        OGRLayer *ogrLayer = local->ogrLayer;
        if (!ogrLayer)
            return false;
        ogrLayer->ResetReading();
        const auto [column, row] = local->BlockCell(blockId);
        const double cell = local->cellSize;
        // Without a usable cell size the grid is one cell, so the filter takes the whole extent.
        const bool whole = !(cell > 0.0);
        const double half = cell / 2;
        // The centre of the cell, in the source's units: with west = 10, a cell of 2 and column 3
        // it is 17, and the filter runs from 16 to 18.
        const double x = info->west + (double(column) + 0.5) * cell;
        const double y = info->south + (double(row) + 0.5) * cell;
        if (whole)
            ogrLayer->SetSpatialFilterRect(info->west, info->south, info->east, info->north);
        else
            ogrLayer->SetSpatialFilterRect(x - half, y - half, x + half, y + half);
        FeatureBlockRecordWriter writer(stream);
        bool outOfRangeLogged = false;
        // Leaves the shared OGR layer without a filter and rewound, as the normal end below does,
        // before giving up on the block.
        auto stop = [&] {
            ogrLayer->SetSpatialFilter(nullptr);
            ogrLayer->ResetReading();
            CPLCleanupTLS();
            return false;
        };
        while (true) {
            // Asked before every feature, so that a stopping loader does not wait for a large cell
            // to finish.
            if (!running())
                return stop();
            std::unique_ptr<OGRFeature> feature(ogrLayer->GetNextFeature());
            if (!feature)
                break;
            // The layer can withdraw the request while the cell is being read, so the state is
            // looked up again for each feature.
            if (layer->GetBlockState(static_cast<uint64_t>(blockId)) ==
                CFeatureLayer::kBlockNotRequested)
                return stop();
            const GIntBig fid = feature->GetFID();
            if (fid < 0 || fid > GIntBig(UINT32_MAX)) {
                // A record id is 32 bits: such a feature would collide with
                // another after truncation.
                if (!outOfRangeLogged)
                    g_reportLog.Info(L"FLSourceParser: feature id %I64d out of range in block %I64d",
                                     static_cast<long long>(fid), static_cast<long long>(blockId));
                outOfRangeLogged = true;
                continue;
            }
            // A feature that crosses a cell border passes the filter of several cells. The first
            // block to read it keeps it and the others skip it, so it is not loaded twice.
            if (local->IsLoaded(fid))
                continue;
            local->NoteLoaded(blockId, fid);
            // Id, field values, geometry: the reader has no markers to go by and depends on this
            // order.
            writer.BeginFeature(static_cast<uint32_t>(fid));
            WriteFieldValues(writer, *feature, fields);
            WriteFeatureGeometry(writer, feature->GetGeometryRef());
        }
        ogrLayer->SetSpatialFilter(nullptr);
        ogrLayer->ResetReading();
        // Until this call the record's header says 0 features.
        writer.Finish();
        CPLCleanupTLS();
        return true;
    } catch (const std::exception &) {
        // Exceptions end here, and the loader sees only a failed block. The filter may still be
        // set, but the next block replaces it before reading.
        g_reportLog.Info(L"FLSourceParser::getFeatureData--Catch Exception");
        return false;
    }
}
