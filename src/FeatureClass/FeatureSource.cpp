/*
 * Opens a data source of one of several kinds, lists its layers and hands out feature classes and
 * OGR layers. IsValid picks the validator for the kind; it connects, or registers the layer with
 * the data engine, and fills the dataset names and spatial references. OpenFeatureClass builds on
 * that state and refuses without a connection, so IsValid comes first. The layer information text
 * made by BuildLayerInfo or delivered by the engine is the key under which classes are cached. The
 * source owns its records, its cached classes and its dataset, while layers for reading come from
 * a shared pool.
 */
#include "FeatureClass/FeatureSource.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <sys/stat.h>

#include <mutex>

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/DataEngineAccess.h"
#include "FeatureClass/IdleLayerPool.h"
#include "FeatureClass/SourceText.h"
#include "core/ConnectionStringMask.h"
#include "core/LogFile.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/gdalbuild/GdalBuild.h"
#include "platform/gdalbuild/QuietGdalErrors.h"
#include "platform/text/Utf16.h"
#include "platform/text/WideFormat.h"

namespace {

constexpr const wchar_t *kShapefileMark = L"SHP:";

// What validation and opening need to know of a database kind: the prefix its connection must
// start with, in any case, the message for a connection without it, and the driver.
struct DatabaseKind {
    zkFeatureSourceType kind;
    const wchar_t *prefix;
    const wchar_t *mismatch;
    // The one OGR driver that may open the kind's strings.
    const char *driver;
};

constexpr DatabaseKind kDatabaseKinds[] = {
    {zkSdeSource, L"SDE:", L"路径名:%s,必须以sde:开头!", "SDE"},
    {zkWfsSource, L"WFS:", L"路径名:%s,必须以WFS:开头!", "WFS"},
    {zkOciSource, L"OCI:", L"路径名:%s,必须以oci:开头!", "OCI"},
    {zkMSSpatialSource, L"MSSQL:", L"路径名:%s,必须以MSSQL:开头!", "MSSQLSpatial"},
    {zkPostGISSource, L"PG:", L"路径名:%s,必须以PG:开头!", "PostgreSQL"},
};

// Null for a kind that is no database, such as shapefiles or served layers; Connect allows for
// that.
const DatabaseKind *FindDatabaseKind(zkFeatureSourceType kind) {
    for (const DatabaseKind &entry : kDatabaseKinds)
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

std::wstring Format(const wchar_t *format, const std::wstring &a) {
    return platform::FormatWide(format, a.c_str());
}

void LogError(const std::wstring &message) {
    // The message goes in as an argument, so a percent sign in a path is not taken for a format.
    g_reportLog.Error(L"%s", message.c_str());
}

// File tests that never throw: a name the system refuses counts as missing.
// One stat call answers both questions (hand-outs check files every time).
enum class PathKind { Missing, File, Directory };

PathKind KindOfPath(const std::wstring &path) {
    struct stat info {};
    if (::stat(platform::WideToUtf8(path).c_str(), &info) != 0)
        return PathKind::Missing;
    return S_ISDIR(info.st_mode) ? PathKind::Directory : PathKind::File;
}

bool Exists(const std::wstring &path) {
    return KindOfPath(path) != PathKind::Missing;
}

bool IsDirectory(const std::wstring &path) {
    return KindOfPath(path) == PathKind::Directory;
}

// The path without the extension of its last component.
std::wstring BaseName(const std::wstring &path) {
    const size_t separator = path.find_last_of(L"/\\");
    // A dot before the last separator belongs to a directory: "/data.v1/roads" stays whole, while
    // "/data.v1/roads.shp" becomes "/data.v1/roads".
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator))
        return path;
    return path.substr(0, dot);
}

} // namespace

// Only stores its arguments, a null text as an empty one; nothing is opened until the source is
// validated or a layer is asked for.
FeatureSource::FeatureSource(const wchar_t *connection, zkFeatureSourceType kind,
                             const wchar_t *password)
    : m_connection(connection ? connection : L""), m_password(password ? password : L""),
      m_kind(kind) {}

FeatureSource::~FeatureSource() {
    if (m_destroyed)
        return;
    m_connection.clear();
    m_datasetNames.clear();
    // Classes were built on the records and on this source, so they are released while the dataset
    // and the records still exist.
    for (auto &[info, featureClass] : m_classes)
        featureClass->Release();
    m_classes.clear();
    CloseDataSource();
    m_record = nullptr;
    m_records.clear();
    m_destroyed = 1;
}

// There is no reference count: the first call deletes the source and with it ends the source's
// hold on its classes. The object must come from new, and no pointer to it may be used afterwards.
void FeatureSource::Release() {
    if (!m_destroyed)
        delete this;
}

// The connection shows up either here or in PathName, depending on the kind; the other one returns
// an empty text.
std::wstring FeatureSource::ConnectionProperties() const {
    return m_kind == zkShapefileSource ? std::wstring() : m_connection;
}

std::wstring FeatureSource::PathName() const {
    return m_kind == zkShapefileSource ? m_connection : std::wstring();
}

std::wstring FeatureSource::GetSpatialReference(const std::wstring &datasetName) const {
    const auto found = m_spatialReferences.find(datasetName);
    return found == m_spatialReferences.end() ? std::wstring() : found->second;
}

std::wstring FeatureSource::LoggedConnection() const {
    return MaskConnectionPassword(m_connection);
}

std::string FeatureSource::GdalConnection() const {
    std::wstring connection = m_connection;
    // GDAL does not know the shapefile mark; the key keeps it.
    if (m_kind == zkShapefileSource && StartsWithNoCase(connection, kShapefileMark))
        connection.erase(0, 4);
    return platform::WideToUtf8(connection);
}

// Validators return the reason for a failure, or an empty text. They connect as part of the check,
// so true also means that m_connected is set and the dataset names are loaded.
bool FeatureSource::IsValid() {
    std::wstring message;
    switch (m_kind) {
    case zkShapefileSource:
        message = ValidateShpDataSrc();
        break;
    case zkSdeSource:
    case zkWfsSource:
    case zkOciSource:
    case zkMSSpatialSource:
    case zkPostGISSource:
        message = ValidateDatabaseDataSrc();
        break;
    case zkServedLayerSource:
        message = ValidateVQSDataSrc();
        break;
    default:
        LogError(Format(L"路径名:%s,目前不支持该类型数据源!", LoggedConnection()));
        return false;
    }
    if (message.empty())
        return true;
    LogError(platform::FormatWide(L"路径名:%s代表的数据源打开失败!具体原因:%s",
                                  LoggedConnection().c_str(), message.c_str()));
    return false;
}

std::wstring FeatureSource::ValidateShpDataSrc() {
    if (m_connection.empty())
        return L"路径名为空!";
    std::wstring path = m_connection;
    if (StartsWithNoCase(path, kShapefileMark))
        path.erase(0, 4);
    // A refusal also clears m_connected, so files that vanished after an earlier success stop
    // OpenFeatureClass from handing out classes.
    auto refuse = [&](const wchar_t *format, const std::wstring &name) {
        const std::wstring message = Format(format, MaskConnectionPassword(name));
        LogError(message);
        m_connected = 0;
        return message;
    };
    const PathKind kind = KindOfPath(path);
    if (kind == PathKind::Missing)
        return refuse(L"File Or Path not exist! %s", path);
    if (kind == PathKind::Directory)
        return refuse(L"Directory not support Current! %s", path);
    // A GeoPackage is a single file, so the companion files checked below do not apply to it.
    if (IsGeoPackagePath(path))
        return Connect();
    // For "/data/roads.dbf" the base is "/data/roads", and roads.shp and roads.shx must exist
    // beside it; the path given may name any one of the three.
    const std::wstring base = BaseName(path);
    for (const wchar_t *extension : {L".shp", L".dbf", L".shx"}) {
        const std::wstring file = base + extension;
        // The path itself was just found to be a file.
        if (file != path && !Exists(file))
            return refuse(L"File not exist! %s", file);
    }
    return Connect();
}

std::wstring FeatureSource::ValidateDatabaseDataSrc() {
    if (m_connection.empty())
        return L"路径名为空!";
    // IsValid comes here only for the five kinds in the table, so a row is found and is used
    // without a null test.
    const DatabaseKind *kind = FindDatabaseKind(m_kind);
    if (!StartsWithNoCase(m_connection, kind->prefix))
        return Format(kind->mismatch, LoggedConnection());
    return Connect();
}

std::wstring FeatureSource::ValidateVQSDataSrc() {
    Kelvoran *engine = DataEngineAccess::Current();
    if (!engine) {
        m_connected = 0;
        return L"TerrainViewer::instance().getKelvoran return NULL!";
    }
    long result = 0;
    const FEATUREINFO *served = engine->registerFeatureLayer(m_connection, m_password, result);
    // "Registered before" hands out the same record and is no failure; every
    // other failure code is one, whatever record comes with it.
    const bool failed =
        kelvoran::IsFailure(result) &&
        static_cast<uint32_t>(result) != static_cast<uint32_t>(kelvoran::kAlreadyOpen);
    if (!served || failed) {
        m_connected = 0;
        return L"Kelvoran::registerFeatureLayer failed!";
    }
    // The record is created once and refilled on later validations, so its address stays the same
    // for a class already opened on it.
    if (!m_record) {
        m_records.push_back(std::make_unique<FEATUREINFO>());
        m_record = m_records.back().get();
    }
    FEATUREINFO &own = *m_record;
    own.sourceKind = 1;
    own.csCode = served->csCode;
    own.engineName = served->engineName;
    own.layerTitle = served->layerTitle;
    own.west = served->west;
    own.north = served->north;
    own.east = served->east;
    own.south = served->south;
    own.styleXML = served->styleXML;
    own.fieldsXML = served->fieldsXML;
    own.engineText = served->engineText;
    // The host with its port and spare word: the web service needs both.
    own.CopyServerBlock(*served);
    own.layerInfo = served->layerInfo;
    own.layerName = served->layerName;
    own.password = served->password;
    // A spatial reference the record already has wins over the served one.
    if (own.wkt.empty())
        own.wkt = served->wkt;
    // Reads the layer information and spatial reference from m_record, so it must follow the
    // copying above.
    GetDataSourceInfo();
    m_connected = 1;
    return {};
}

std::wstring FeatureSource::Connect() {
    // Built only on failure: a hand-out validates, and so connects, every time.
    auto failure = [this] {
        return Format(L"路径名:%s代表的SDE数据源打开失败!", LoggedConnection());
    };
    try {
        if (m_dataSource) {
            // A dataset that passes the test is kept along with its names and references;
            // otherwise it is closed before a new one is opened, so that it does not leak.
            if (gdalbuild::TestConnection(m_dataSource) == 1) {
                m_connected = 1;
                return {};
            }
            CloseDataSource();
        }
        static std::once_flag registered;
        // Drivers must be registered before the first open; call_once does this once for the
        // process, even when several threads connect together.
        std::call_once(registered, [] { GDALAllRegister(); });
        const DatabaseKind *database = FindDatabaseKind(m_kind);
        // The list limits which drivers GDAL may try, so a connection is not picked up by some
        // other driver that happens to accept it. GeoPackages come under the shapefile kind, hence
        // the second name.
        const char *shapefileOnly[] = {"ESRI Shapefile", "GPKG", nullptr};
        const char *databaseOnly[] = {database ? database->driver : nullptr, nullptr};
        const char *const *drivers = m_kind == zkShapefileSource ? shapefileOnly : databaseOnly;
        const std::string connection = GdalConnection();
        GDALDataset *dataSource = nullptr;
        {
            QuietGdalErrors quiet;
            dataSource = static_cast<GDALDataset *>(GDALOpenEx(
                connection.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
        }
        if (!dataSource) {
            m_connected = 0;
            return failure();
        }
        m_dataSource = dataSource;
        GetDataSourceInfo();
        // A web feature service that opens but lists no layers counts as a failed connection; the
        // other kinds may be empty.
        if (m_kind == zkWfsSource && m_datasetNames.empty()) {
            CloseDataSource();
            m_connected = 0;
            return failure();
        }
        m_connected = 1;
        return {};
    } catch (...) {
        m_connected = 0;
        return failure();
    }
}

void FeatureSource::CloseDataSource() {
    if (m_dataSource)
        GDALClose(m_dataSource);
    m_dataSource = nullptr;
}

void FeatureSource::GetDataSourceInfo() {
    m_datasetNames.clear();
    if (m_kind == zkFeatureSourceNone)
        return;
    if (m_kind == zkServedLayerSource) {
        if (!m_record)
            return;
        // A served source has one dataset, named by the text before the at sign: "roads@host"
        // gives "roads". Without a name the list stays empty, and GetLayerInfo then refuses every
        // layer.
        const size_t at = m_record->layerInfo.find(L'@');
        if (at != std::wstring::npos && at >= 1) {
            const std::wstring name = m_record->layerInfo.substr(0, at);
            m_datasetNames.push_back(name);
            m_spatialReferences[name] = m_record->wkt;
        }
        return;
    }
    if (!m_dataSource)
        return;
    const int count = m_dataSource->GetLayerCount();
    for (int i = 0; i < count; ++i) {
        OGRLayer *layer = m_dataSource->GetLayer(i);
        if (!layer)
            continue;
        const std::wstring name = platform::Utf8ToWide(layer->GetName());
        m_datasetNames.push_back(name);
        std::wstring wkt;
        if (const OGRSpatialReference *srs = layer->GetSpatialRef()) {
            // exportToWkt allocates the text, so it is freed below whether or not the export
            // succeeded. A layer without a reference is stored with an empty text.
            char *text = nullptr;
            if (srs->exportToWkt(&text) == OGRERR_NONE && text)
                wkt = platform::Utf8ToWide(text);
            CPLFree(text);
        }
        m_spatialReferences[name] = wkt;
    }
}

std::wstring FeatureSource::GetLayerInfo(const std::wstring &layerName) {
    if (!m_connected) {
        LogError(Format(L"在数据源%s经验证无效!", LoggedConnection()));
        return {};
    }
    bool known = false;
    // The comparison is exact, so a name differing only in case is unknown.
    for (const std::wstring &name : m_datasetNames)
        known = known || name == layerName;
    if (!known) {
        LogError(platform::FormatWide(L"图层:%s,在数据源%s中不存在!", layerName.c_str(),
                                      LoggedConnection().c_str()));
        return {};
    }
    if (m_kind == zkServedLayerSource)
        return m_record ? m_record->layerInfo : std::wstring();
    const std::wstring info = BuildLayerInfo(m_kind, m_connection, layerName);
    if (info.empty())
        LogError(Format(L"路径名:%s,目前不支持该类型数据源!", LoggedConnection()));
    return info;
}

// Works from its arguments, plus a look at the disk for shapefile paths. OpenFeatureClass uses the
// result as its cache key and stores it in the class's record, so a changed format affects both.
std::wstring FeatureSource::BuildLayerInfo(zkFeatureSourceType kind, const std::wstring &connection,
                                           const std::wstring &layerName) {
    switch (kind) {
    case zkShapefileSource: {
        std::wstring path = connection;
        if (StartsWithNoCase(path, kShapefileMark))
            path.erase(0, 4);
        if (IsGeoPackagePath(path))
            return path + kGeoPackageLayerSeparator + layerName;
        // A directory "/data" with layer "roads" gives "/data/roads.shp"; the path of a file
        // already names its one layer and stays as it is.
        return IsDirectory(path) ? path + L"/" + layerName + L".shp" : path;
    }
    case zkSdeSource:
        return BuildSdeLayerInfo(connection, layerName);
    case zkWfsSource: {
        // Three commas separate four parts with no layer among them, so the name is added as the
        // fifth; any other count leaves the text alone.
        const auto commas = std::count(connection.begin(), connection.end(), L',');
        return commas == 3 ? connection + L"," + layerName : connection;
    }
    case zkOciSource: {
        std::wstring rest = connection;
        if (StartsWithNoCase(rest, L"OCI:"))
            rest.erase(0, 4);
        // A table list after the last colon is replaced by the layer: "OCI:u/p@db:A" with "ROADS"
        // gives "OCI:u/p@db:ROADS". When a slash follows the colon, as in "u/p@//host:1521/db",
        // the colon belongs to the port and the text is kept before the layer is added.
        const size_t colon = rest.rfind(L':');
        if (colon != std::wstring::npos && colon >= 1 &&
            rest.find(L'/', colon) == std::wstring::npos)
            rest.erase(colon);
        return L"OCI:" + rest + L":" + layerName;
    }
    case zkMSSpatialSource:
        // A connection that already names its tables is left alone, here and for PostGIS below;
        // they differ in the separator, a semicolon here and a blank there.
        return connection.find(L";tables=") != std::wstring::npos
                   ? connection
                   : connection + L";tables=" + layerName;
    case zkPostGISSource:
        return connection.find(L"tables=") != std::wstring::npos
                   ? connection
                   : connection + L" tables=" + layerName;
    default:
        return {};
    }
}

CFeatureClass *FeatureSource::OpenFeatureClass(const std::wstring &layerName) {
    if (!m_connected)
        return nullptr;
    const std::wstring info = GetLayerInfo(layerName);
    if (info.empty())
        return nullptr;
    // A repeated request gets the same object with no reference added; the source keeps the one
    // its destructor releases.
    if (const auto cached = m_classes.find(info); cached != m_classes.end())
        return cached->second;
    if (m_kind != zkServedLayerSource) {
        // Each class gets a record of its own, while a served source uses the one filled during
        // validation. The list holds pointers, so a record's address survives the growth of the
        // list.
        auto record = std::make_unique<FEATUREINFO>();
        record->sourceKind = 0;
        record->layerInfo = info;
        record->layerName = layerName;
        record->password = m_password;
        record->wkt = GetSpatialReference(layerName);
        m_records.push_back(std::move(record));
        m_record = m_records.back().get();
    } else if (!m_record) {
        return nullptr;
    }
    auto *featureClass = new CFeatureClass(m_record);
    try {
        // A class whose Init fails or throws is released and never reaches the cache, so the next
        // request tries again.
        if (!featureClass->Init(this)) {
            featureClass->Release();
            return nullptr;
        }
    } catch (...) {
        featureClass->Release();
        throw;
    }
    m_classes[info] = featureClass;
    return featureClass;
}

OGRLayer *FeatureSource::GetOGRDupLayer(const wchar_t *layerName) {
    if (!layerName)
        return nullptr;
    // Reconnects when the dataset was never opened or its test gives 0; Connect returns an empty
    // text on success, so m_dataSource is set below.
    if (!m_dataSource || gdalbuild::TestConnection(m_dataSource) == 0)
        if (!Connect().empty())
            return nullptr;
    const std::string name = platform::WideToUtf8(layerName);
    // The source's own dataset only confirms that the layer exists. The layer handed out comes
    // from the pool and goes back through ReturnOGRDupLayer.
    if (!m_dataSource->GetLayerByName(name.c_str()))
        return nullptr;
    return IdleLayerPool::Instance().Take(GdalConnection(), name);
}

void FeatureSource::ReturnOGRDupLayer(OGRLayer *layer) {
    IdleLayerPool::Instance().Give(layer);
}

void FeatureSource::ForgetIdleDupLayers() {
    // Must use the same connection text as Take in GetOGRDupLayer, or the pool would not find the
    // layers.
    IdleLayerPool::Instance().Forget(GdalConnection());
}

OGRLayer *FeatureSource::GetOGRUpdateLayer(const wchar_t *layerName) {
    if (!layerName || !m_dataSource)
        return nullptr;
    // The source's own dataset is opened read-only, so writing needs a separate opening; that
    // dataset serves here only as proof of a connection.
    return gdalbuild::OpenLayerForUpdate(GdalConnection().c_str(),
                                         platform::WideToUtf8(layerName).c_str());
}

void FeatureSource::ExecuteSQL(const std::wstring &statement) {
    // With SQL disabled or no dataset open, the statement is dropped without a message.
    if (!m_sqlEnabled || !m_dataSource)
        return;
    OGRLayer *result =
        m_dataSource->ExecuteSQL(platform::WideToUtf8(statement).c_str(), nullptr, nullptr);
    // A statement that yields rows returns a layer which must go back to the dataset; its rows are
    // not read. Other statements return null.
    if (result)
        m_dataSource->ReleaseResultSet(result);
}
