#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FeatureClass/FeatureSourceTypes.h"
#include "core/Export.h"

class CFeatureClass;
class CFeatureDataset;
class GDALDataset;
class OGRLayer;
struct FEATUREINFO;

// One connected store of vector data: a shapefile, a database reached
// through OGR, or a layer served by the data engine. It knows its layers
// (dataset names) with their spatial references and keeps the feature
// classes opened on it. Sources come from FeatureSourceFactory, which keeps
// them for the process and validates (so reconnects) one at every hand-out.
//
// Failures are reported by result and by error records in the main log;
// every connection string reaches the log with its password masked.
class ORBELUNE_API FeatureSource {
public:
    // Copies both texts (null counts as empty); not connected.
    FeatureSource(const wchar_t *connection, zkFeatureSourceType kind, const wchar_t *password);
    ~FeatureSource();
    FeatureSource(const FeatureSource &) = delete;
    FeatureSource &operator=(const FeatureSource &) = delete;

    // Validates and connects by kind; false with the reason in the log.
    bool IsValid();

    zkFeatureSourceType GetFeatureDatasourctType() const { return m_kind; }
    int IsFileOrDirectory() const { return m_kind == zkShapefileSource ? 1 : 0; }
    int canExecuteSQLworkspace() const {
        return m_kind != zkFeatureSourceNone && m_kind != zkServedLayerSource ? 1 : 0;
    }
    // The connection string; empty for a shapefile (see PathName).
    std::wstring ConnectionProperties() const;
    // The connection string of a shapefile source; empty for the others.
    std::wstring PathName() const;
    const std::wstring &GetConnectionString() const { return m_connection; }
    bool IsConnected() const { return m_connected != 0; }

    std::vector<std::wstring> DatasetNames() const { return m_datasetNames; }
    int GetDatasetType(const std::wstring &) const { return zkFeatureDatasetFeatureSet; }
    // The layer's spatial reference as WKT; empty when unknown.
    std::wstring GetSpatialReference(const std::wstring &datasetName) const;
    const std::wstring &GetPassWord() const { return m_password; }
    void SetPassWord(const wchar_t *password) { m_password = password ? password : L""; }
    GDALDataset *GetOGRDataSource() const { return m_dataSource; }
    // A source hands out no feature datasets.
    CFeatureDataset *OpenFeatureDataset(const std::wstring &) const { return nullptr; }
    // The layer record of the source (served kind) or of the class opened last.
    FEATUREINFO *GetLayerRecord() const { return m_record; }

    // The layer information of one of the source's layers; empty (with the
    // reason logged) when the source is not connected or has no such layer.
    std::wstring GetLayerInfo(const std::wstring &layerName);
    // The layer information the kind builds from a connection string and a
    // layer name, without asking the source; empty for an unknown kind (the
    // served kind's comes from its record, see GetLayerInfo).
    static std::wstring BuildLayerInfo(zkFeatureSourceType kind, const std::wstring &connection,
                                       const std::wstring &layerName);

    // The source's (cached) class of the layer, or null; the source keeps it.
    CFeatureClass *OpenFeatureClass(const std::wstring &layerName);
    // A layer object of its own over the named layer (its own read-only
    // connection), for one reader; give it back with ReturnOGRDupLayer. A
    // local file's layer may be one an earlier reader gave back.
    OGRLayer *GetOGRDupLayer(const wchar_t *layerName);
    // Gives a layer of GetOGRDupLayer back (kept open for the next reader
    // while the file stays as it is).
    static void ReturnOGRDupLayer(OGRLayer *layer);
    // Closes the layers kept for the next readers: the source was written.
    void ForgetIdleDupLayers();
    // As GetOGRDupLayer, opened for update: null when the source's data
    // cannot be written (read-only file, driver without update).
    OGRLayer *GetOGRUpdateLayer(const wchar_t *layerName);

    // Runs a statement for its effect when SQL is enabled for the source
    // (never so far: nothing of the engine needs it).
    void ExecuteSQL(const std::wstring &statement);
    // Destroys the source (once).
    void Release();

private:
    std::wstring Connect();
    void GetDataSourceInfo();
    void CloseDataSource();
    std::wstring ValidateShpDataSrc();
    std::wstring ValidateDatabaseDataSrc();
    std::wstring ValidateVQSDataSrc();
    // What OGR is given: UTF-8, a shapefile without its "SHP:" mark.
    std::string GdalConnection() const;
    // The connection string as the log may show it.
    std::wstring LoggedConnection() const;

    std::map<std::wstring, CFeatureClass *> m_classes;
    std::map<std::wstring, std::wstring> m_spatialReferences;
    std::wstring m_connection;
    std::wstring m_password;
    FEATUREINFO *m_record = nullptr;
    // Every record built for a class: each class keeps a pointer to its own.
    std::vector<std::unique_ptr<FEATUREINFO>> m_records;
    std::vector<std::wstring> m_datasetNames;
    zkFeatureSourceType m_kind;
    uint8_t m_connected = 0;
    uint8_t m_sqlEnabled = 0;
    GDALDataset *m_dataSource = nullptr;
    uint8_t m_destroyed = 0;
};
