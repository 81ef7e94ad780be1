/*
 * Serves the vector layers of one GeoPackage over HTTP in a binary format: it describes a layer,
 * pages through the features a query matches and applies edits. The first page request runs the
 * filters once and keeps the matching FIDs under a new id; later requests name that id and read
 * the next slice. Definitions, pages and edit answers leave through Seal, which completes the
 * message. Filters and ignored fields are state of the shared layer objects, so handlers hold one
 * mutex and a guard clears that state afterwards. Open has to succeed before requests are handled.
 */
#include "FeatureService.h"

#include <httplib.h>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include "ClientSpatialReference.h"
#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLField.h"
#include "platform/gdalbuild/GdalBuild.h"

namespace {

using featurewire::Status;

// The page reply's FID is 32-bit: a larger FID goes as "no FID".
constexpr int64_t kMaxWireFid = std::numeric_limits<int32_t>::max();

// The Oracle geometry type (SDO_GTYPE) of an OGR layer geometry type: the
// dimension times 1000 plus the kind; "0" for kinds Oracle has no number for.
std::string OracleGeometryType(OGRwkbGeometryType type) {
    // wkbFlatten drops the Z and M flags so that one case covers all variants of a kind; Z comes
    // back through the thousands digit. A polygon gives 2003, a polygon with Z 3003, and one with
    // M alone still 2003.
    int kind = 0;
    switch (wkbFlatten(type)) {
    case wkbPoint:
        kind = 1;
        break;
    case wkbLineString:
        kind = 2;
        break;
    case wkbPolygon:
        kind = 3;
        break;
    case wkbGeometryCollection:
        kind = 4;
        break;
    case wkbMultiPoint:
        kind = 5;
        break;
    case wkbMultiLineString:
        kind = 6;
        break;
    case wkbMultiPolygon:
        kind = 7;
        break;
    default:
        return "0";
    }
    return std::to_string((wkbHasZ(type) ? 3000 : 2000) + kind);
}

// The feature's relation to the filter named by the client's spatial
// relation ("within": the feature lies within the filter shape, as in SQL
// and OGC filters). Null for a name the service does not know.
using Relation = bool (*)(const OGRGeometry &feature, const OGRGeometry &filter);
Relation RelationNamed(const std::string &name) {
    // The feature is the left operand in these calls. Swapping the two would exchange "within" and
    // "contains" while leaving the symmetric relations unchanged. Names are compared exactly, so
    // "Within" is unknown.
    static const std::pair<const char *, Relation> relations[] = {
        {"equals", [](const OGRGeometry &g, const OGRGeometry &f) -> bool { return g.Equals(&f); }},
        {"disjoint",
         [](const OGRGeometry &g, const OGRGeometry &f) -> bool { return g.Disjoint(&f); }},
        {"touches",
         [](const OGRGeometry &g, const OGRGeometry &f) -> bool { return g.Touches(&f); }},
        {"within", [](const OGRGeometry &g, const OGRGeometry &f) -> bool { return g.Within(&f); }},
        {"overlaps",
         [](const OGRGeometry &g, const OGRGeometry &f) -> bool { return g.Overlaps(&f); }},
        {"crosses",
         [](const OGRGeometry &g, const OGRGeometry &f) -> bool { return g.Crosses(&f); }},
        {"intersects",
         [](const OGRGeometry &g, const OGRGeometry &f) -> bool { return g.Intersects(&f); }},
        {"contains",
         [](const OGRGeometry &g, const OGRGeometry &f) -> bool { return g.Contains(&f); }},
    };
    for (const auto &[relationName, relation] : relations)
        if (name == relationName)
            return relation;
    return nullptr;
}

// What GDAL hands out is freed through GDAL's own calls, so the memory goes back to the library
// that allocated it, which matters where GDAL is a separate DLL.
struct GeometryDeleter {
    void operator()(OGRGeometry *geometry) const { OGRGeometryFactory::destroyGeometry(geometry); }
};
using GeometryPtr = std::unique_ptr<OGRGeometry, GeometryDeleter>;
struct FeatureDeleter {
    void operator()(OGRFeature *feature) const { OGRFeature::DestroyFeature(feature); }
};
using FeaturePtr = std::unique_ptr<OGRFeature, FeatureDeleter>;

// Undoes a layer's filters and ignored fields on every way out.
class LayerStateReset {
public:
    // The layer belongs to the dataset and is used again by later requests. A filter left on it
    // would silently narrow their results, and an ignored field would read as unset.
    explicit LayerStateReset(OGRLayer *layer) : m_layer(layer) {}
    ~LayerStateReset() {
        m_layer->SetAttributeFilter(nullptr);
        m_layer->SetSpatialFilter(nullptr);
        m_layer->SetIgnoredFields(nullptr);
    }
    LayerStateReset(const LayerStateReset &) = delete;
    LayerStateReset &operator=(const LayerStateReset &) = delete;

private:
    OGRLayer *m_layer;
};

// Ignores every attribute field of the layer except `kept` (OGR indices),
// and the geometry unless it is needed: pages and scans read only what goes
// out.
void IgnoreAllBut(OGRLayer *layer, const std::vector<int> &kept, bool geometry) {
    OGRFeatureDefn *definition = layer->GetLayerDefn();
    std::vector<std::string> names;
    for (int i = 0; i < definition->GetFieldCount(); ++i)
        if (std::find(kept.begin(), kept.end(), i) == kept.end())
            names.emplace_back(definition->GetFieldDefn(i)->GetNameRef());
    if (!geometry)
        names.emplace_back("OGR_GEOMETRY");
    // Collected in a second pass because growing `names` may move its strings, and pointers taken
    // during the first loop would then dangle. `names` must also outlive the call below.
    std::vector<const char *> list;
    for (const std::string &name : names)
        list.push_back(name.c_str());
    // SetIgnoredFields takes no length; the null entry ends the list.
    list.push_back(nullptr);
    layer->SetIgnoredFields(list.data());
}

std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // Going through unsigned char keeps bytes from 0x80 up positive, so the shift gives an index
    // of 0 to 15: 0xAF becomes "af".
    for (unsigned char byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

} // namespace

// Two 32-bit draws fill the upper and lower half of the salt. Because it differs from run to run,
// an id kept by a client across a restart is not found and is answered with kSessionTimeOut.
FeatureService::FeatureService() {
    std::random_device random;
    m_queryIdSalt = (static_cast<uint64_t>(random()) << 32) ^ random();
}

FeatureService::~FeatureService() {
    if (m_dataset)
        GDALClose(m_dataset);
}

// Update access is tried first, and read-only access is the fallback for a file that cannot be
// written. Reading then still works, while m_writable stays false and Edit refuses submissions.
// The driver list keeps GDAL from opening the path as another format.
bool FeatureService::Open(const std::string &path) {
    GDALAllRegister(); // a second call does nothing
    const char *drivers[] = {"GPKG", nullptr};
    m_dataset = GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers);
    m_writable = m_dataset != nullptr;
    if (!m_dataset)
        m_dataset = GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers);
    return m_dataset != nullptr;
}

// Builds the mapping between field positions on the wire and OGR field indices. If the second of
// three fields bears the FID column's name, ogrIndex is {0, 2} and wire position 1 means OGR field
// 2. Definition writes fields in this order and ApplyRecord reads positions against it, so both
// must use this list. An empty name counts as an unknown layer. The dataset must be open.
std::optional<FeatureService::LayerFields> FeatureService::FindLayer(const std::string &layerName) {
    OGRLayer *layer = layerName.empty() ? nullptr : m_dataset->GetLayerByName(layerName.c_str());
    if (!layer)
        return std::nullopt;
    LayerFields fields;
    fields.layer = layer;
    // The client leaves out fields named like the FID or geometry column.
    const std::string fid = layer->GetFIDColumn();
    const std::string geometry = layer->GetGeometryColumn();
    OGRFeatureDefn *definition = layer->GetLayerDefn();
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        const char *name = definition->GetFieldDefn(i)->GetNameRef();
        if (EQUAL(name, fid.c_str()) || EQUAL(name, geometry.c_str()))
            continue;
        fields.ogrIndex.push_back(i);
    }
    return fields;
}

// Completes a message and returns its bytes. A status or bad check word forced by the test route
// is used up here, so it affects a single reply.
std::vector<uint8_t> FeatureService::Seal(featurewire::Writer &out, int16_t status) {
    if (m_forcedStatus) {
        status = *m_forcedStatus;
        m_forcedStatus.reset();
    }
    out.SealMessage(status);
    if (m_forcedBadCheckWord) {
        m_forcedBadCheckWord = false;
        // Patched after sealing, since the check word is computed from the finished size. It sits
        // at byte 4, behind the 4-byte total, in the same place where Edit reads it from a
        // submission.
        out.PatchUInt32(4, ~featurewire::CheckWord(static_cast<uint32_t>(out.Data().size())));
    }
    return out.Data();
}

std::vector<uint8_t> FeatureService::Definition(const std::string &layerName) {
    featurewire::Writer out;
    const auto fields = FindLayer(layerName);
    if (!fields)
        return Seal(out, featurewire::kNoLayer);
    OGRLayer *layer = fields->layer;
    const OGRwkbGeometryType geometryType = layer->GetGeomType();
    const bool hasGeometry = geometryType != wkbNone;
    // The count precedes the entries and must match what follows: the FID, the geometry if there
    // is one, then the attributes. A layer with a geometry and three listed fields announces 5.
    out.Int32(static_cast<int32_t>(1 + (hasGeometry ? 1 : 0) + fields->ogrIndex.size()));
    const std::string fid = layer->GetFIDColumn();
    out.Int16(FieldTypeFID);
    out.Text(fid.empty() ? "FID" : fid);
    if (hasGeometry) {
        out.Int16(FieldTypeGeometry);
        out.Text(OracleGeometryType(geometryType));
    }
    OGRFeatureDefn *definition = layer->GetLayerDefn();
    for (int index : fields->ogrIndex) {
        OGRFieldDefn *field = definition->GetFieldDefn(index);
        out.Int16(static_cast<int16_t>(CFeatureClass::FieldTypeOfOgr(field->GetType())));
        out.Text(field->GetNameRef());
    }
    return Seal(out, featurewire::kOk);
}

// Turns the comma-separated field list into columns in the order asked for, which is also the
// order WriteRecord writes them in. An empty list gives no columns, and a trailing comma is
// ignored because the loop ends at the end of the text. A name that is neither FID, geometry nor a
// listed field fails the whole request.
int16_t FeatureService::Columns(const std::string &list, const LayerFields &fields,
                                std::vector<Column> &columns) {
    OGRLayer *layer = fields.layer;
    const std::string fid = layer->GetFIDColumn();
    OGRFeatureDefn *definition = layer->GetLayerDefn();
    size_t begin = 0;
    while (begin < list.size()) {
        size_t end = list.find(',', begin);
        if (end == std::string::npos)
            end = list.size();
        const std::string name = list.substr(begin, end - begin);
        begin = end + 1;
        Column column;
        const bool isFid = EQUAL(name.c_str(), fid.empty() ? "FID" : fid.c_str());
        const bool isGeometry =
            EQUAL(name.c_str(), layer->GetGeometryColumn()) || EQUAL(name.c_str(), "GEOM");
        if (!isFid && !isGeometry) {
            const int index = definition->GetFieldIndex(name.c_str());
            // A field the layer has but FindLayer left out is refused too, so a client can ask
            // just for attributes the definition announced.
            if (index < 0 || std::find(fields.ogrIndex.begin(), fields.ogrIndex.end(), index) ==
                                 fields.ogrIndex.end())
                return featurewire::kQueryFailed;
            column.ogrIndex = index;
            column.wireType =
                CFeatureClass::FieldTypeOfOgr(definition->GetFieldDefn(index)->GetType());
        }
        // FID and geometry names are kept as columns with Column's default values, as they have no
        // OGR field index to look up.
        columns.push_back(column);
    }
    return featurewire::kOk;
}

// Runs the attribute and spatial filters over the whole layer and stores the matching FIDs in the
// query; no feature is written here. The checks come before the layer is touched, so a refused
// request leaves its state alone. On return the guard has cleared filters and ignored fields,
// including those the caller had set.
int16_t FeatureService::StartQuery(const httplib::Request &request, const LayerFields &fields,
                                   Query &query) {
    OGRLayer *layer = fields.layer;
    const std::string where = request.get_param_value("whereClause");
    // The where clause is the caller's: it must be one attribute expression
    // over this layer's fields before the driver sees it.
    if (!where.empty() && gdalbuild::Compile2(layer->GetLayerDefn(), where.c_str()) != 0)
        return featurewire::kBadWhereClause;

    GeometryPtr filter;
    Relation relation = nullptr;
    const std::string geometryWkt = request.get_param_value("geometry");
    if (!geometryWkt.empty()) {
        relation = RelationNamed(request.get_param_value("spatialFilter"));
        OGRGeometry *parsed = nullptr;
        if (!relation ||
            OGRGeometryFactory::createFromWkt(geometryWkt.c_str(), nullptr, &parsed) !=
                OGRERR_NONE ||
            !parsed)
            return featurewire::kBadSpatialFilter;
        // createFromWkt gives ownership to the caller; from here on the early returns free the
        // geometry.
        filter.reset(parsed);
        const std::string srsText = request.get_param_value("srs");
        const OGRSpatialReference *layerSrs = layer->GetSpatialRef();
        if (!srsText.empty()) {
            OGRSpatialReference srs;
            if (!ParseClientSpatialReference(srsText, srs))
                return featurewire::kBadSrs;
            // Makes x the easting or longitude whatever the authority says. EPSG:4326 is defined
            // latitude first, so without this a filter point "10 50" would be taken as latitude 10
            // instead of longitude 10. The target gets the same order, or the transformed filter
            // would come out with swapped axes.
            srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            if (layerSrs && !srs.IsSame(layerSrs)) {
                // The layer's own reference is const and shared, so the axis order is set on a
                // copy. A layer without a reference skips this block, and the filter's coordinates
                // are compared as they stand.
                OGRSpatialReference target(*layerSrs);
                target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
                std::unique_ptr<OGRCoordinateTransformation> transform(
                    OGRCreateCoordinateTransformation(&srs, &target));
                if (!transform)
                    return featurewire::kBadSrs;
                if (filter->transform(transform.get()) != OGRERR_NONE)
                    return featurewire::kBadSpatialFilter;
            }
        }
    }

    LayerStateReset reset(layer);
    if (layer->SetAttributeFilter(where.empty() ? nullptr : where.c_str()) != OGRERR_NONE)
        return featurewire::kBadWhereClause;
    // Everything but disjointness needs the envelopes to meet: the driver's
    // index narrows the scan, the relation decides.
    const bool disjoint = relation && request.get_param_value("spatialFilter") == "disjoint";
    // For "disjoint" the envelope test would drop the very features wanted: with a filter box from
    // 0 to 10, a point at 50 matches but would not be returned by the scan.
    if (filter && !disjoint)
        layer->SetSpatialFilter(filter.get());
    // Attributes are not needed to collect FIDs; the geometry is read just when the relation has
    // to look at it.
    IgnoreAllBut(layer, {}, filter != nullptr);
    layer->ResetReading();
    // Clears an error left by earlier work on this thread, since the check after the loop would
    // otherwise blame it on this query.
    CPLErrorReset();
    while (FeaturePtr feature{layer->GetNextFeature()}) {
        if (filter) {
            const OGRGeometry *geometry = feature->GetGeometryRef();
            // A feature without a geometry matches no relation, not even "disjoint".
            if (!geometry || !relation(*geometry, *filter))
                continue;
        }
        query.fids.push_back(feature->GetFID());
    }
    // A where clause that compiled as OGR's may still be refused by SQLite.
    if (CPLGetLastErrorType() >= CE_Failure)
        return featurewire::kBadWhereClause;
    return featurewire::kOk;
}

// Writes one feature as FID, optional geometry and then the columns. Fixed-size values follow
// their byte length, 4 or 8, and a length of -1 with nothing behind it stands for no value. The
// reader has no separators to resynchronise on, so the order and lengths must stay as they are.
void FeatureService::WriteRecord(featurewire::Writer &out, OGRFeature &feature, bool geometry,
                                 const std::vector<Column> &columns) {
    const GIntBig fid = feature.GetFID();
    // 2147483647 is the largest FID sent; 2147483648 would turn negative in the cast below and
    // goes out as -1 instead.
    if (fid < 0 || fid > kMaxWireFid) {
        out.Int32(-1);
    } else {
        out.Int32(4);
        out.Int32(static_cast<int32_t>(fid));
    }
    if (geometry) {
        const OGRGeometry *shape = feature.GetGeometryRef();
        char *wkt = nullptr;
        if (shape && shape->exportToWkt(&wkt) == OGRERR_NONE && wkt) {
            out.Text(wkt);
        } else {
            // A missing or unexportable shape is an empty text of length 0, unlike a missing
            // attribute, which has length -1.
            out.Int32(0);
        }
        CPLFree(wkt);
    }
    for (const Column &column : columns) {
        const bool present = column.ogrIndex >= 0 && feature.IsFieldSetAndNotNull(column.ogrIndex);
        switch (column.wireType) {
        case FieldTypeInteger:
            if (!present) {
                out.Int32(-1);
            } else {
                out.Int32(4);
                out.Int32(feature.GetFieldAsInteger(column.ogrIndex));
            }
            break;
        case FieldTypeDouble:
            if (!present) {
                out.Int32(-1);
            } else {
                out.Int32(8);
                const OGRFieldType type = feature.GetFieldDefnRef(column.ogrIndex)->GetType();
                // 64-bit integers travel as doubles, which are exact up to 2^53: 9007199254740993
                // arrives as 9007199254740992.
                out.Double(type == OFTInteger64
                               ? static_cast<double>(feature.GetFieldAsInteger64(column.ogrIndex))
                               : feature.GetFieldAsDouble(column.ogrIndex));
            }
            break;
        case FieldTypeString:
            if (!present)
                out.Int32(-1);
            else
                out.Text(feature.GetFieldAsString(column.ogrIndex));
            break;
        default:
            // FID, geometry and kinds without an encoding carry nothing.
            break;
        }
    }
}

// Answers one of three requests: a single feature by FID, the first page of a new query, or a
// further page of a kept one. Expired queries go first, so an id past its time is refused even if
// no other request came in between.
std::vector<uint8_t> FeatureService::Page(const httplib::Request &request) {
    DropExpiredQueries();
    featurewire::Writer out;
    const auto fields = FindLayer(request.get_param_value("serverName"));
    if (!fields)
        return Seal(out, featurewire::kNoLayer);
    OGRLayer *layer = fields->layer;
    const bool geometry = request.get_param_value("showGeom") == "1";
    std::vector<Column> columns;
    // This test relies on kOk being zero: a nonzero status is an error and ends the request.
    if (const int16_t status = Columns(request.get_param_value("fields"), *fields, columns))
        return Seal(out, status);
    std::vector<int> kept;
    for (const Column &column : columns)
        if (column.ogrIndex >= 0)
            kept.push_back(column.ogrIndex);
    LayerStateReset reset(layer);
    // Needed on each request, follow-up pages included, because the guard clears the ignored
    // fields when the request ends.
    IgnoreAllBut(layer, kept, geometry);

    if (request.has_param("fid")) {
        // One feature by its FID: no query is kept.
        char *end = nullptr;
        const std::string text = request.get_param_value("fid");
        const long long fid = std::strtoll(text.c_str(), &end, 10);
        // The number must fill the whole text: "12a" leaves `end` at the a and is refused.
        if (text.empty() || *end)
            return Seal(out, featurewire::kBadWhereClause);
        FeaturePtr feature{layer->GetFeature(fid)};
        // Same layout as a page: records written, query id, total, records. The empty id tells
        // that there is nothing to continue or release.
        out.Int32(feature ? 1 : 0);
        out.Text("");
        out.Int32(feature ? 1 : 0);
        if (feature)
            WriteRecord(out, *feature, geometry, columns);
        return Seal(out, featurewire::kOk);
    }

    std::string id = request.get_param_value("layerQueryId");
    if (id.empty()) {
        Query query;
        query.layerName = request.get_param_value("serverName");
        query.columns = columns;
        if (const int16_t status = StartQuery(request, *fields, query))
            return Seal(out, status);
        // StartQuery's guard has cleared the ignored fields set above, so they are set again;
        // otherwise the page would read all attributes and the geometry.
        IgnoreAllBut(layer, kept, geometry);
        query.client = request.remote_addr;
        query.lastUse = std::chrono::steady_clock::now();
        // Room is made before the insertion, so the new query is not among the candidates and the
        // limits hold once it is in.
        MakeRoomForQuery(query.client);
        id = NewQueryId();
        m_queries[id] = std::move(query);
    }
    auto found = m_queries.find(id);
    if (found == m_queries.end())
        return Seal(out, featurewire::kSessionTimeOut);
    Query &query = found->second;
    query.lastUse = std::chrono::steady_clock::now();
    const int pageSize = std::max(1, std::atoi(request.get_param_value("pageSize").c_str()));
    // `next` advances by at most what is left, so the subtraction cannot wrap. With 250 FIDs and a
    // page size of 100 the pages take 100, 100, 50 and then 0. A missing or unreadable page size
    // becomes 1.
    const size_t count = std::min(static_cast<size_t>(pageSize), query.fids.size() - query.next);
    // Features deleted since the query began are left out of the page.
    featurewire::Writer records;
    int32_t written = 0;
    const auto first = query.fids.begin() + static_cast<std::ptrdiff_t>(query.next);
    const auto last = first + static_cast<std::ptrdiff_t>(count);
    // The search looks for a neighbour that is not larger; finding none proves the slice strictly
    // ascending and free of duplicates, which the merge below depends on. A slice of one or none
    // takes the look-up branch, so `last - 1` is valid here.
    if (count > 1 && std::adjacent_find(first, last, std::greater_equal<int64_t>()) == last) {
        // Ascending FIDs (a scan's order): one read of the FID range, taking
        // the page's features, instead of a look-up per feature.
        const std::string range =
            "FID >= " + std::to_string(*first) + " AND FID <= " + std::to_string(*(last - 1));
        layer->SetAttributeFilter(range.c_str());
        layer->ResetReading();
        auto wanted = first;
        // Walks the wanted FIDs and the scanned features side by side. Wanted 3, 7, 9 against
        // scanned 3, 5, 9: 3 is written, 5 is skipped because 7 is awaited, then 9 counts 7 as
        // missing and is written. This needs the scan to return FIDs in ascending order.
        while (wanted != last) {
            FeaturePtr feature{layer->GetNextFeature()};
            if (!feature)
                break;
            while (wanted != last && *wanted < feature->GetFID())
                ++wanted, ++query.missing;
            if (wanted == last || *wanted != feature->GetFID())
                continue;
            ++wanted;
            WriteRecord(records, *feature, geometry, columns);
            ++written;
        }
        // The scan may end before the wanted FIDs do, when the last ones are gone; those count as
        // missing too.
        query.missing += static_cast<size_t>(last - wanted);
    } else {
        for (auto fid = first; fid != last; ++fid) {
            FeaturePtr feature{layer->GetFeature(*fid)};
            if (!feature) {
                ++query.missing;
                continue;
            }
            WriteRecord(records, *feature, geometry, columns);
            ++written;
        }
    }
    // Advances by the FIDs consumed, not the records written; otherwise a page with deleted
    // features would make the next one repeat some of its records.
    query.next += count;
    out.Int32(written);
    out.Text(id);
    // The total drops by the features left out, so the client's count of
    // received features still reaches it.
    out.Int32(static_cast<int32_t>(std::min<size_t>(query.fids.size() - query.missing, INT32_MAX)));
    // The records were collected in a writer of their own because their count stands before them
    // and is known only now.
    out.Bytes(std::string_view(reinterpret_cast<const char *>(records.Data().data()),
                               records.Data().size()));
    return Seal(out, featurewire::kOk);
}

// Applies one record of a submission: a FID header, then fields as type, position, byte length and
// value until the bytes run out. A FID length of -1 creates a feature, 4 changes an existing one.
// Errors are returned without undoing anything, so the caller must hold a transaction and roll it
// back.
int16_t FeatureService::ApplyRecord(featurewire::Reader &record, const LayerFields &fields) {
    OGRLayer *layer = fields.layer;
    if (record.Int16() != FieldTypeFID || record.Int16() != 99)
        return featurewire::kQueryFailed;
    const int32_t fidLength = record.Int32();
    FeaturePtr feature;
    if (fidLength == -1) {
        feature.reset(new OGRFeature(layer->GetLayerDefn()));
    } else if (fidLength == 4) {
        // The stored feature is loaded first because SetFeature writes the whole feature back:
        // fields the record does not mention keep their values.
        feature.reset(layer->GetFeature(record.Int32()));
        if (!feature)
            return featurewire::kQueryFailed;
    } else {
        return featurewire::kQueryFailed;
    }
    while (record.Remaining() > 0) {
        const int16_t type = record.Int16();
        // Read as unsigned, so a negative position turns into 32768 or more and is caught by the
        // range check below instead of indexing before the list.
        const uint16_t index = static_cast<uint16_t>(record.Int16());
        const int32_t length = record.Int32();
        if (record.Failed() || index >= fields.ogrIndex.size())
            return featurewire::kQueryFailed;
        const int ogrIndex = fields.ogrIndex[index];
        if (length == -1) {
            feature->SetFieldNull(ogrIndex);
        } else if (type == FieldTypeInteger && length == 4) {
            feature->SetField(ogrIndex, record.Int32());
        } else if (type == FieldTypeDouble && length == 8) {
            feature->SetField(ogrIndex, record.Double());
        } else if (type != FieldTypeInteger && type != FieldTypeDouble) {
            // Other types arrive as text, which OGR converts to the field's own type. A numeric
            // type with the wrong length falls through to the refusal.
            feature->SetField(ogrIndex, record.Bytes(length).c_str());
        } else {
            return featurewire::kQueryFailed;
        }
    }
    // The last value read may have run past the record; checking before the write keeps such a
    // value out of the layer.
    if (record.Failed())
        return featurewire::kQueryFailed;
    const OGRErr written =
        fidLength == -1 ? layer->CreateFeature(feature.get()) : layer->SetFeature(feature.get());
    return written == OGRERR_NONE ? featurewire::kOk : featurewire::kQueryFailed;
}

// Checks the envelope of a submission, then applies its records inside one transaction. The
// envelope is total size, check word, a 16-bit value that is skipped, the record count and one
// 32-bit offset per record. A count of 0 commits an empty transaction and succeeds.
std::vector<uint8_t> FeatureService::Edit(const std::string &layerName, const std::string &body) {
    featurewire::Writer out;
    const auto fields = FindLayer(layerName);
    if (!fields)
        return Seal(out, featurewire::kNoLayer);
    if (body.size() > kMaxEditBytes)
        return Seal(out, featurewire::kQueryFailed);
    const auto *bytes = reinterpret_cast<const uint8_t *>(body.data());
    featurewire::Reader header(bytes, body.size());
    const uint32_t total = header.UInt32();
    const uint32_t check = header.UInt32();
    header.Int16();
    const int32_t count = header.Int32();
    // The body must be whole and each record offset inside it, in order.
    const size_t recordsStart = 14 + 4 * static_cast<size_t>(std::max(count, 0));
    if (header.Failed() || total != body.size() || check != featurewire::CheckWord(total) ||
        count < 0 || recordsStart > body.size() || !m_writable)
        return Seal(out, featurewire::kQueryFailed);
    std::vector<uint32_t> offsets;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t offset = header.UInt32();
        if (offset < recordsStart || offset > total ||
            (!offsets.empty() && offset < offsets.back()))
            return Seal(out, featurewire::kQueryFailed);
        offsets.push_back(offset);
    }
    // All records of a submission hold together or none does.
    if (m_dataset->StartTransaction() != OGRERR_NONE)
        return Seal(out, featurewire::kQueryFailed);
    int16_t status = featurewire::kOk;
    for (size_t i = 0; i < offsets.size() && status == featurewire::kOk; ++i) {
        // A record ends where the next begins, the last one at the end of the body: offsets 22 and
        // 40 in 60 bytes give records of 18 and 20 bytes.
        const size_t end = i + 1 < offsets.size() ? offsets[i + 1] : total;
        featurewire::Reader record(bytes + offsets[i], end - offsets[i]);
        status = ApplyRecord(record, *fields);
    }
    if (status != featurewire::kOk) {
        m_dataset->RollbackTransaction();
        return Seal(out, status);
    }
    if (m_dataset->CommitTransaction() != OGRERR_NONE)
        return Seal(out, featurewire::kQueryFailed);
    return Seal(out, featurewire::kOk);
}

void FeatureService::Release(const std::string &queryId) {
    m_queries.erase(queryId);
}

// Called before a query is added, hence the >= in both loops: at a limit of 4 with 4 open, one is
// dropped and the new one makes 4 again.
void FeatureService::MakeRoomForQuery(const std::string &client) {
    // Each open query holds its FID list until released or timed out: a
    // client that never releases them must not grow the service without
    // bound, so the least recently used give way, the client's own first.
    auto dropOldest = [this](const std::string *owner) {
        auto oldest = m_queries.end();
        for (auto query = m_queries.begin(); query != m_queries.end(); ++query)
            if ((!owner || query->second.client == *owner) &&
                (oldest == m_queries.end() || query->second.lastUse < oldest->second.lastUse))
                oldest = query;
        if (oldest != m_queries.end())
            m_queries.erase(oldest);
    };
    const auto ofClient = [&] {
        return size_t(std::count_if(m_queries.begin(), m_queries.end(), [&](const auto &query) {
            return query.second.client == client;
        }));
    };
    // Each pass removes one query of this client, so counting down replaces a recount. The test
    // for zero ends the loop when the limit itself is 0, where the unsigned comparison would hold
    // forever.
    for (size_t count = ofClient(); count >= m_maxQueriesPerClient && count > 0; --count)
        dropOldest(&client);
    while (!m_queries.empty() && m_queries.size() >= m_maxQueries)
        dropOldest(nullptr);
}

// No timer runs this; Page calls it, so expired queries keep their FID lists until the next page
// request. The loop takes the iterator erase returns, as the erased one is no longer valid.
void FeatureService::DropExpiredQueries() {
    const auto now = std::chrono::steady_clock::now();
    for (auto query = m_queries.begin(); query != m_queries.end();)
        query = now - query->second.lastUse > m_queryTimeOut ? m_queries.erase(query)
                                                             : std::next(query);
}

std::string FeatureService::NewQueryId() {
    // Counted and salted: ids of one run never repeat, and another run's
    // ids are not taken for ours. Letters and digits only, so the id reads
    // the same escaped or not.
    const unsigned long long count = ++m_queryCount;
    // The product wraps modulo 2^64, which is defined for unsigned numbers. The longest id is 1 +
    // 20 + 1 + 16 characters plus the terminator, 39 bytes, and fits the buffer.
    const unsigned long long salt = m_queryIdSalt ^ (count * 0x9E3779B97F4A7C15ULL);
    char id[48];
    std::snprintf(id, sizeof id, "q%llus%016llx", count, salt);
    return id;
}

// The handlers keep `this`, so the service must outlive the server. The lambdas are captured by
// copy because they are locals of this function and the handlers run after it has returned.
void FeatureService::Register(httplib::Server &server, bool testMode) {
    auto send = [](httplib::Response &response, const std::vector<uint8_t> &reply) {
        response.set_content(std::string(reply.begin(), reply.end()), "application/octet-stream");
    };
    // A journal line: the target; for a POST also its content type and its
    // payload in hex (a form's body; of an edit the featureData part,
    // then its serverName and transaction parts).
    auto journal = [this, testMode](const httplib::Request &request) {
        if (!testMode)
            return;
        std::string line = request.target;
        if (request.method == "POST") {
            line += "\t" + request.get_header_value("Content-Type") + "\t";
            if (request.is_multipart_form_data())
                line += Hex(request.get_file_value("featureData").content) + "\t" +
                        request.get_file_value("serverName").content + "\t" +
                        request.get_file_value("transaction").content;
            else
                line += Hex(request.body);
        }
        m_journal.push_back(std::move(line));
    };
    server.Get("/getFeatureDefn.do",
               [this, send, journal](const httplib::Request &request, httplib::Response &response) {
                   // The server runs handlers on several threads, while the dataset, its layers
                   // and the query table are shared. The lock is held until the reply is built,
                   // since a page sets layer filters that another request would otherwise change
                   // midway.
                   std::lock_guard lock(m_mutex);
                   journal(request);
                   send(response, Definition(request.get_param_value("serverName")));
               });
    server.Post("/getFeatureData.do", [this, send, journal](const httplib::Request &request,
                                                            httplib::Response &response) {
        std::lock_guard lock(m_mutex);
        journal(request);
        send(response, Page(request));
    });
    server.Post("/setFeatureData.do", [this, send, journal](const httplib::Request &request,
                                                            httplib::Response &response) {
        std::lock_guard lock(m_mutex);
        journal(request);
        send(response, Edit(request.get_file_value("serverName").content,
                            request.get_file_value("featureData").content));
    });
    server.Get("/deleteFeatureCacheLayer.do",
               [this, journal](const httplib::Request &request, httplib::Response &response) {
                   std::lock_guard lock(m_mutex);
                   journal(request);
                   // An id that is unknown or already dropped is ignored, so releasing twice does
                   // no harm.
                   Release(request.get_param_value("layerQueryId"));
                   response.set_content("", "text/plain");
               });
    if (!testMode)
        return;
    // Prepares the next sealed reply. Leaving out the status keeps one forced earlier, whereas
    // leaving out checkWord clears that flag.
    server.Get("/test/next", [this](const httplib::Request &request, httplib::Response &response) {
        std::lock_guard lock(m_mutex);
        if (request.has_param("status"))
            m_forcedStatus =
                static_cast<int16_t>(std::atoi(request.get_param_value("status").c_str()));
        m_forcedBadCheckWord = request.get_param_value("checkWord") == "bad";
        response.set_content("", "text/plain");
    });
    server.Get("/test/journal", [this](const httplib::Request &, httplib::Response &response) {
        std::lock_guard lock(m_mutex);
        std::string text;
        for (const std::string &line : m_journal)
            text += line + "\n";
        response.set_content(text, "text/plain");
    });
}
