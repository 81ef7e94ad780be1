#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataengine/FeatureServiceWire.h"

class GDALDataset;
class OGRLayer;
class OGRFeature;

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// The feature web service over the layers of one GeoPackage:
//   GET  /getFeatureDefn.do?serverName=<layer>           field definition
//   POST /getFeatureData.do?serverName=..&showGeom=..&start=-1&pageSize=..
//        &layerQueryId=..&spatialFilter=..  (or ..&fid=<n>), form body
//        whereClause, srs, geometry, fields             one page of a query
//   POST /setFeatureData.do  multipart serverName, transaction, featureData
//                                                        edits, one transaction
//   GET  /deleteFeatureCacheLayer.do?layerQueryId=<id>   forgets a query
// Every reply is a wire message (featurewire). A query keeps its matching
// FIDs under its id until it is released or left unused for the time-out.
//
// A where clause is only ever an attribute filter: it must compile as one
// OGR expression over the layer's fields before the driver sees it, and it is
// never joined into another statement. Names reach OGR through its API, never
// through SQL text.
//
// In test mode two more routes let a test steer and watch the service:
//   GET /test/next?status=<n>&checkWord=bad   the next reply of the four
//                                             routes carries that status or a
//                                             wrong check word
//   GET /test/journal                         one line per request received
class FeatureService {
public:
    FeatureService();
    ~FeatureService();
    FeatureService(const FeatureService &) = delete;
    FeatureService &operator=(const FeatureService &) = delete;

    // Opens the GeoPackage for update (read-only when it cannot be written:
    // edits then fail with status 6). False when it cannot be opened.
    bool Open(const std::string &path);
    void SetQueryTimeOut(std::chrono::seconds timeOut) { m_queryTimeOut = timeOut; }
    // Open queries kept per client address and in all; beyond them the least
    // recently used query is forgotten (its next page: session time-out).
    void SetQueryLimits(size_t perClient, size_t total) {
        m_maxQueriesPerClient = std::max<size_t>(perClient, 1);
        m_maxQueries = std::max<size_t>(total, 1);
    }
    // The largest edit submission (featureData part) the service takes; a
    // server in front of it refuses larger requests before reading them.
    static constexpr size_t kMaxEditBytes = size_t(32) << 20;
    void Register(httplib::Server &server, bool testMode);

    // A reply's bytes for a request, public for the routes' lambdas only.
    std::vector<uint8_t> Definition(const std::string &layerName);
    std::vector<uint8_t> Page(const httplib::Request &request);
    std::vector<uint8_t> Edit(const std::string &layerName, const std::string &body);
    void Release(const std::string &queryId);

private:
    // A layer's attribute fields as the definition lists them: the OGR field
    // index of each, FID and geometry columns left out.
    struct LayerFields {
        OGRLayer *layer = nullptr;
        std::vector<int> ogrIndex;
    };
    // One field of a query's reply: its wire type and OGR index (-1 for the
    // FID or geometry column, whose values go as nothing).
    struct Column {
        int32_t wireType = 0;
        int ogrIndex = -1;
    };
    struct Query {
        std::string layerName;
        std::vector<int64_t> fids;
        size_t next = 0;
        size_t missing = 0; // features deleted since the query began
        std::vector<Column> columns;
        std::chrono::steady_clock::time_point lastUse;
        std::string client; // the address that opened it
    };

    std::optional<LayerFields> FindLayer(const std::string &layerName);
    int16_t StartQuery(const httplib::Request &request, const LayerFields &fields, Query &query);
    int16_t Columns(const std::string &list, const LayerFields &fields,
                    std::vector<Column> &columns);
    void WriteRecord(featurewire::Writer &out, OGRFeature &feature, bool geometry,
                     const std::vector<Column> &columns);
    int16_t ApplyRecord(featurewire::Reader &record, const LayerFields &fields);
    void DropExpiredQueries();
    void MakeRoomForQuery(const std::string &client);
    // Seals a reply, applying a status or check word forced in test mode.
    std::vector<uint8_t> Seal(featurewire::Writer &out, int16_t status);
    std::string NewQueryId();

    std::mutex m_mutex; // the dataset and the queries; GDAL datasets are single-threaded
    GDALDataset *m_dataset = nullptr;
    bool m_writable = false;
    std::map<std::string, Query> m_queries;
    std::chrono::seconds m_queryTimeOut{600};
    size_t m_maxQueriesPerClient = 64;
    size_t m_maxQueries = 1024;
    uint64_t m_queryCount = 0;
    uint64_t m_queryIdSalt = 0;

    // Test mode.
    std::optional<int16_t> m_forcedStatus;
    bool m_forcedBadCheckWord = false;
    std::vector<std::string> m_journal;
};
