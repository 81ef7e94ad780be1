// The feature classes against orbelune-serve's feature web service over a
// GeoPackage GDAL made: reads, paging, filters, edits, cache releases and the
// service's refusals, with the server's journal as the witness of what went
// over the wire.
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <httplib.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLFeature.h"
#include "FeatureClass/CSpatialCursor.h"
#include "FeatureClass/CSpatialFitler.h"
#include "FeatureClass/FeatureDefn.h"
#include "FeatureClass/FilterShape.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureTestSupport.h"
#include "ShapedObject.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "platform/dataengine/FeatureServiceWire.h"
#include "platform/oleaut/OleAuto.h"
#include "platform/text/Utf16.h"
#include "support/PointsDataset.h"
#include "support/ReportLogCapture.h"
#include "support/ServeProcess.h"
#include "support/ServedLayerRecord.h"
#include "support/TempFolder.h"

namespace {

using platform::VARIANT;
using test::ShapedObject;

constexpr int kRoads = 25000;
constexpr uint8_t kServedGrid999Kind = 240;
constexpr uint8_t kServedPointInSquareKind = 241;
// A field name SQL would have to quote.
constexpr const char *kOddField = "it's name";

// Besides "roads" (the 25,000 points of test::MakePointsDataset): "squares",
// 10-degree squares with lower left corners (10 i, 0); "odd", whose field
// name holds a quote and a blank; "edits", ten points to change.
bool AddServedLayers(const std::filesystem::path &gpkg) {
    std::unique_ptr<GDALDataset> dataset = test::OpenForUpdate(gpkg);
    if (!dataset || !test::AddSquares(*dataset, false))
        return false;
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    OGRLayer *odd = dataset->CreateLayer("odd", &wgs84, wkbPoint, nullptr);
    OGRFieldDefn oddField(kOddField, OFTString);
    if (!odd || odd->CreateField(&oddField) != OGRERR_NONE)
        return false;
    for (const char *value : {"a b", "c"}) {
        OGRFeature feature(odd->GetLayerDefn());
        feature.SetField(0, value);
        if (odd->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    OGRLayer *edits = dataset->CreateLayer("edits", &wgs84, wkbPoint, nullptr);
    OGRFieldDefn id("ID", OFTInteger), name("NAME", OFTString), value("V", OFTReal);
    if (!edits || edits->CreateField(&id) != OGRERR_NONE ||
        edits->CreateField(&name) != OGRERR_NONE || edits->CreateField(&value) != OGRERR_NONE)
        return false;
    for (int i = 0; i < 10; ++i) {
        OGRFeature feature(edits->GetLayerDefn());
        feature.SetField(0, i);
        feature.SetField(1, ("e" + std::to_string(i)).c_str());
        feature.SetField(2, i * 0.5);
        if (edits->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    return true;
}

std::string FromHex(const std::string &hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// One request as the server journaled it: its target, and for a POST its
// content type and payload (a form's body, an edit's featureData part with
// its serverName and transaction parts).
struct Journaled {
    std::string target;
    std::string contentType;
    std::string body;
    std::string serverName;
    std::string transaction;
};

class ServedFeatureService : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new test::TempFolder();
        s_gpkg = *s_folder / "served.gpkg";
        ASSERT_TRUE(test::MakePointsDataset("GPKG", s_gpkg, "roads", kRoads));
        ASSERT_TRUE(AddServedLayers(s_gpkg));
        FilterShapes::Register(kServedGrid999Kind, [](CLocation &) {
            // The lower left 27 x 37 points of the grid: 999 of them.
            return FilterShape::Rectangle(-181.0, -90.0, -180.0 + 26 * 3.6 + 1.8,
                                          -89.0 + 36 * 1.78 + 0.89);
        });
        FilterShapes::Register(kServedPointInSquareKind,
                               [](CLocation &) { return FilterShape::Point(15.0, 5.0); });
        s_server = new test::ServeProcess({"--features", s_gpkg.string(), "--test-mode"});
        ASSERT_TRUE(s_server->IsRunning());
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
        delete s_folder;
        s_folder = nullptr;
    }

    ServedFeatureService() : m_scope(&m_engine) {}

    void SetUp() override {
        if (!s_server || !s_server->IsRunning())
            GTEST_SKIP() << "orbelune-serve did not start";
        m_port = std::stoi(s_server->Address().substr(s_server->Address().rfind(':') + 1));
        // Each test reads only its own part of the journal.
        m_journalStart = Journal().size();
    }

    FEATUREINFO Record(const std::wstring &layer, int port = -1) const {
        return test::ServedLayerRecord(layer, port < 0 ? m_port : port);
    }

    // An initialised class of a served layer; the test releases it.
    static CFeatureClass *Open(FEATUREINFO &record) {
        auto *featureClass = new CFeatureClass(&record);
        EXPECT_TRUE(featureClass->Init(nullptr));
        return featureClass;
    }

    static long InitCode(FEATUREINFO &record) { return test::InitCode(record); }

    httplib::Client Client() const { return httplib::Client("127.0.0.1", m_port); }

    // The next reply of the service carries `status` or a wrong check word.
    void ForceNext(const std::string &query) const {
        auto reply = Client().Get(("/test/next?" + query).c_str());
        ASSERT_TRUE(reply && reply->status == 200);
    }

    std::vector<Journaled> Journal() const {
        std::vector<Journaled> lines;
        auto reply = Client().Get("/test/journal");
        EXPECT_TRUE(reply && reply->status == 200);
        if (!reply)
            return lines;
        std::istringstream text(reply->body);
        std::string line;
        while (std::getline(text, line)) {
            std::vector<std::string> columns;
            for (size_t begin = 0;;) {
                const size_t tab = line.find('\t', begin);
                columns.push_back(line.substr(begin, tab - begin));
                if (tab == std::string::npos)
                    break;
                begin = tab + 1;
            }
            columns.resize(5);
            lines.push_back({columns[0], columns[1], FromHex(columns[2]), columns[3], columns[4]});
        }
        return lines;
    }
    // The requests of this test to one route.
    std::vector<Journaled> Requests(const std::string &path) const {
        std::vector<Journaled> found;
        const std::vector<Journaled> all = Journal();
        for (size_t i = m_journalStart; i < all.size(); ++i)
            if (all[i].target.rfind(path, 0) == 0)
                found.push_back(all[i]);
        return found;
    }

    // Status of a raw reply of the service (after checking its header).
    static int StatusOf(const httplib::Result &reply) {
        if (!reply || reply->status != 200 || reply->body.size() < featurewire::kHeaderSize)
            return -1;
        const auto *bytes = reinterpret_cast<const uint8_t *>(reply->body.data());
        featurewire::Reader header(bytes, reply->body.size());
        const uint32_t total = header.UInt32();
        if (total != reply->body.size() || header.UInt32() != featurewire::CheckWord(total))
            return -1;
        return header.Int16();
    }

    // A feature of the "edits" layer as the GeoPackage holds it now.
    static std::unique_ptr<OGRFeature> Stored(GIntBig fid) {
        std::unique_ptr<GDALDataset> dataset(static_cast<GDALDataset *>(
            GDALOpenEx(s_gpkg.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr,
                       nullptr)));
        OGRLayer *layer = dataset ? dataset->GetLayerByName("edits") : nullptr;
        return std::unique_ptr<OGRFeature>(layer ? layer->GetFeature(fid) : nullptr);
    }

    static test::TempFolder *s_folder;
    static std::filesystem::path s_gpkg;
    static test::ServeProcess *s_server;

    test::ServiceEngine m_engine;
    test::ScopedDataEngine m_scope;
    int m_port = 0;
    size_t m_journalStart = 0;
};

test::TempFolder *ServedFeatureService::s_folder = nullptr;
std::filesystem::path ServedFeatureService::s_gpkg;
test::ServeProcess *ServedFeatureService::s_server = nullptr;

TEST_F(ServedFeatureService, DefinitionsOfTheServedLayers) {
    using Fields = std::vector<std::pair<std::wstring, int32_t>>;
    const struct {
        std::wstring layer;
        ObjectTypeCode shapeType;
        Fields fields;
    } cases[] = {
        {L"roads", ObjectTypePoint, {{L"ID", 31}, {L"NAME", 11}, {L"V", 33}}},
        {L"squares", ObjectTypePolygon, {}},
        {L"odd", ObjectTypePoint, {{platform::Utf8ToWide(kOddField), 11}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.layer));
        FEATUREINFO record = Record(c.layer);
        CFeatureClass *featureClass = Open(record);
        EXPECT_EQ(featureClass->GetFIDFieldName(), L"fid");
        EXPECT_EQ(featureClass->GetShapeFieldName(), L"GEOM");
        EXPECT_EQ(featureClass->GetShapeType(), c.shapeType);
        EXPECT_EQ(test::FieldsOf(featureClass), c.fields);
        featureClass->Release();
    }
    FEATUREINFO missing = Record(L"nowhere");
    EXPECT_EQ(InitCode(missing), 0x800407D8L) << "status 5: no such layer";

    FEATUREINFO roads = Record(L"roads");
    ForceNext("status=11");
    EXPECT_EQ(InitCode(roads), 0) << "status 11 of a definition is read on";
    ForceNext("checkWord=bad");
    EXPECT_EQ(InitCode(roads), 0x800407D3L);
    FEATUREINFO offline = Record(L"roads", 1);
    EXPECT_EQ(InitCode(offline), 0x800407E0L) << "no server";
    EXPECT_EQ(Requests("/getFeatureDefn.do").front().target, "/getFeatureDefn.do?serverName=roads");
}

// A layer made from "service@host:port" has no source the factory handed
// out before: its class comes from a source made for the record's server.
TEST_F(ServedFeatureService, AServedLayersClassComesFromASourceOfItsRecordsServer) {
    FEATUREINFO record = Record(L"squares");
    record.password = L"secret";
    m_engine.record = record;
    CFeatureLayer layer(nullptr, &record, record.layerInfo, record.password, false);
    CFeatureClass *featureClass = nullptr;
    try {
        featureClass = layer.GetFeatureClass();
    } catch (long code) {
        FAIL() << std::hex << code;
    }
    ASSERT_NE(featureClass, nullptr);
    EXPECT_EQ(featureClass->GetShapeType(), ObjectTypePolygon);
    EXPECT_EQ(layer.GetFeatureClass(), featureClass) << "made once";
    EXPECT_EQ(m_engine.lastLayerInfo, L"squares@127.0.0.1:" + std::to_wstring(m_port));
    EXPECT_EQ(m_engine.lastPassword, L"secret");
    EXPECT_EQ(Requests("/getFeatureDefn.do").front().target,
              "/getFeatureDefn.do?serverName=squares");
}

TEST_F(ServedFeatureService, PagesOfAQueryUnderItsIdAndOneReleasePerCursor) {
    test::ReportLogCapture log;
    FEATUREINFO record = Record(L"roads");
    CFeatureClass *featureClass = Open(record);
    CSpatialFitler filter;
    CSpatialCursor *first = featureClass->Search(&filter);
    ASSERT_NE(first, nullptr);
    int count = 0;
    bool valuesMatch = true;
    std::set<int32_t> fids;
    while (CLFeature *feature = first->NextFeatureOne()) {
        ++count;
        fids.insert(feature->GetFID());
        // MakePointsDataset wrote ID = i, NAME = "p<i>", V = i / 2 as FID i + 1.
        const int i = feature->GetFID() - 1;
        VARIANT id, name, v;
        feature->GetField(L"ID", id);
        feature->GetField(L"NAME", name);
        feature->GetField(L"V", v);
        valuesMatch = valuesMatch && id.vt == platform::VT_I4 && id.lVal == i &&
                      name.vt == platform::VT_BSTR &&
                      platform::WideFromBstr(name.bstrVal) == L"p" + std::to_wstring(i) &&
                      v.vt == platform::VT_R8 && v.dblVal == i * 0.5;
        platform::VariantClear(&name);
    }
    EXPECT_EQ(count, kRoads);
    EXPECT_EQ(fids.size(), static_cast<size_t>(kRoads));
    EXPECT_TRUE(valuesMatch);
    EXPECT_EQ(log.Count(L"开始发送数据请求.目前:记录总数25000,已经接收记录10000,当前接收记录10000"),
              1u);
    EXPECT_EQ(log.Count(L"记录总数25000,已经接收记录20000,当前接收记录10000"), 1u);
    EXPECT_EQ(log.Count(L"记录总数25000,已经接收记录25000,当前接收记录5000"), 1u);
    EXPECT_EQ(log.Count(L"本次查询所有数据请求完毕!"), 1u);

    const std::vector<Journaled> pages = Requests("/getFeatureData.do");
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].target, "/getFeatureData.do?serverName=roads&showGeom=0&start=-1&"
                               "pageSize=10000&layerQueryId=&spatialFilter=within");
    const std::string firstId = platform::WideToUtf8(first->GetLayerQueryId());
    ASSERT_FALSE(firstId.empty());
    for (size_t i = 1; i < pages.size(); ++i)
        EXPECT_EQ(pages[i].target, "/getFeatureData.do?serverName=roads&showGeom=0&start=-1&"
                                   "pageSize=10000&layerQueryId=" +
                                       firstId + "&spatialFilter=within");

    CSpatialCursor *second = featureClass->Search(nullptr);
    ASSERT_NE(second->NextFeatureOne(), nullptr);
    const std::string secondId = platform::WideToUtf8(second->GetLayerQueryId());
    EXPECT_NE(secondId, firstId) << "each cursor its own query";
    EXPECT_TRUE(Requests("/deleteFeatureCacheLayer.do").empty());
    featureClass->ReleaseCursor(first);
    featureClass->ReleaseCursor(second);
    // A cursor that never had a reply releases nothing.
    featureClass->ReleaseCursor(featureClass->Search(nullptr));
    const std::vector<Journaled> releases = Requests("/deleteFeatureCacheLayer.do");
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].target, "/deleteFeatureCacheLayer.do?layerQueryId=" + firstId);
    EXPECT_EQ(releases[1].target, "/deleteFeatureCacheLayer.do?layerQueryId=" + secondId);

    // A released query is gone: its id is answered with status 11.
    auto reply = Client().Post(("/getFeatureData.do?serverName=roads&showGeom=0&start=-1&"
                                "pageSize=10&layerQueryId=" +
                                firstId + "&spatialFilter=within")
                                   .c_str(),
                               httplib::Params{{"fields", "ID"}});
    EXPECT_EQ(StatusOf(reply), featurewire::kSessionTimeOut);
    EXPECT_EQ(featureClass->GetFeatureCount(nullptr), kRoads);
    featureClass->Release();
}

TEST_F(ServedFeatureService, SelectionsFilterCountsAndFidLookUp) {
    FEATUREINFO roads = Record(L"roads");
    CFeatureClass *featureClass = Open(roads);
    CSpatialFitler byId;
    byId.PutWhereClause(L"ID < 100");
    EXPECT_EQ(featureClass->Select(&byId).size(), 100u);
    EXPECT_EQ(featureClass->GetFeatureCount(&byId), 100);
    CSpatialFitler none;
    none.PutWhereClause(L"ID<0");
    EXPECT_EQ(featureClass->GetFeatureCount(&none), 0);

    CLFeature *five = featureClass->GetFeatureByFID(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->GetFID(), 5);
    VARIANT id;
    five->GetField(L"ID", id);
    EXPECT_EQ(id.lVal, 4);
    EXPECT_EQ(Requests("/getFeatureData.do").back().target,
              "/getFeatureData.do?serverName=roads&showGeom=1&fid=5");

    // The feature lies within the filter's polygon: the grid's lower left.
    ShapedObject corner(kServedGrid999Kind);
    CSpatialFitler within;
    ASSERT_TRUE(within.PutGeomSRS(L"EPSG:4326"));
    within.PutGeometryObj(&corner);
    within.PutSpatialRel(SpatialRelWithin);
    within.PutWhereClause(L"ID % 100 < 27");
    const std::vector<int32_t> inside = featureClass->Select(&within);
    EXPECT_EQ(inside.size(), 999u);
    EXPECT_EQ(*std::max_element(inside.begin(), inside.end()), 36 * 100 + 26 + 1);
    featureClass->Release();

    // The squares that contain a point.
    FEATUREINFO squares = Record(L"squares");
    featureClass = Open(squares);
    ShapedObject point(kServedPointInSquareKind);
    CSpatialFitler contains;
    ASSERT_TRUE(contains.PutGeomSRS(L"EPSG:4326"));
    contains.PutGeometryObj(&point);
    contains.PutSpatialRel(SpatialRelContains);
    EXPECT_EQ(featureClass->Select(&contains), std::vector<int32_t>{2});
    contains.PutSpatialRel(SpatialRelWithin);
    EXPECT_TRUE(featureClass->Select(&contains).empty()) << "no square lies within a point";
    featureClass->Release();

    // A field whose name needs quoting is served and filtered on.
    FEATUREINFO odd = Record(L"odd");
    featureClass = Open(odd);
    CSpatialFitler quoted;
    quoted.PutWhereClause(L"\"it's name\" = 'a b'");
    EXPECT_EQ(featureClass->Select(&quoted), std::vector<int32_t>{1});
    featureClass->Release();
}

// Raises of a cursor's fetch: what the service answered and what the class
// makes of it.
TEST_F(ServedFeatureService, RefusedPagesRaiseTheirCodes) {
    FEATUREINFO record = Record(L"roads");
    CFeatureClass *featureClass = Open(record);
    const struct {
        const char *force; // empty: the service refuses by itself
        std::wstring where;
        long code;
        std::wstring message;
    } cases[] = {
        {"status=11", L"", 0x800407E6L,
         L"access service:" + record.layerInfo + L" layer data,session time out"},
        {"checkWord=bad", L"", 0x800407D3L,
         L"access to layer service:" + record.layerInfo +
             L" featue data,check code returned error"},
        {"", L"NOPE(", 0x800407DBL,
         L"access service:" + record.layerInfo + L" layer data,attribute filter illegal"},
        {"", L"1=1); DROP TABLE roads; --", 0x800407DBL,
         L"access service:" + record.layerInfo + L" layer data,attribute filter illegal"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.force);
        CSpatialFitler filter;
        filter.PutWhereClause(c.where);
        CSpatialCursor *cursor = featureClass->Search(&filter);
        ASSERT_NE(cursor, nullptr);
        if (*c.force)
            ForceNext(c.force);
        EXPECT_EQ(test::NextFeatureCode(*cursor), c.code);
        EXPECT_EQ(featureClass->GetLastMessage(), c.message);
        featureClass->ReleaseCursor(cursor);
    }
    EXPECT_EQ(featureClass->GetFeatureCount(nullptr), kRoads) << "nothing was dropped";
    featureClass->Release();
}

// A query left unused for longer than the service's time-out is forgotten:
// the cursor's next page then raises the session's time-out, and a new query
// reads afresh. This server forgets after a second.
TEST_F(ServedFeatureService, AQueryLeftUnusedExpires) {
    test::ServeProcess forgetful({"--features", s_gpkg.string(), "--query-timeout", "1"});
    ASSERT_TRUE(forgetful.IsRunning());
    const int port = std::stoi(forgetful.Address().substr(forgetful.Address().rfind(':') + 1));
    FEATUREINFO record = Record(L"roads", port);
    CFeatureClass *featureClass = Open(record);
    CSpatialCursor *cursor = featureClass->Search(nullptr);
    ASSERT_NE(cursor, nullptr);
    for (int i = 0; i < CSpatialCursor::kServicePageSize; ++i)
        ASSERT_NE(cursor->NextFeatureOne(), nullptr) << "the first page, feature " << i;
    // The server stamped the query before it sent the page: once more than
    // the time-out has passed here since the page came, it has passed there
    // too. A slower machine only waits longer; nothing here can come early.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(test::NextFeatureCode(*cursor), 0x800407E6L)
        << "the expired query still served a page";
    EXPECT_EQ(featureClass->GetLastMessage(),
              L"access service:" + record.layerInfo + L" layer data,session time out");
    featureClass->ReleaseCursor(cursor);
    EXPECT_EQ(featureClass->GetFeatureCount(nullptr), kRoads);
    featureClass->Release();
}

// A time-out that is not a whole number of seconds, at least one, is refused
// at the start: read as 0 it would forget every query at once.
TEST_F(ServedFeatureService, AnUnusableQueryTimeOutIsRefused) {
    for (const char *timeOut : {"0", "-5", "soon", "", "2s", "99999999999"}) {
        SCOPED_TRACE(std::string("--query-timeout '") + timeOut + "'");
        test::ServeProcess refused({"--features", s_gpkg.string(), "--query-timeout", timeOut});
        EXPECT_FALSE(refused.IsRunning());
    }
}

// The service's own refusals, raw: a missing layer (5), a where clause that
// is not one attribute expression (8), a shape or relation it cannot read
// (9), an SRS it does not know (10), an unknown query id (11).
TEST_F(ServedFeatureService, TheServiceRefusesWithItsStatuses) {
    const std::string query = "/getFeatureData.do?serverName=roads&showGeom=0&start=-1&"
                              "pageSize=10&layerQueryId=&spatialFilter=";
    const struct {
        std::string target;
        httplib::Params form;
        int status;
    } cases[] = {
        {query + "within", {{"fields", "ID"}}, featurewire::kOk},
        {"/getFeatureData.do?serverName=nowhere&showGeom=0&start=-1&pageSize=10&layerQueryId=&"
         "spatialFilter=within",
         {},
         featurewire::kNoLayer},
        {query + "within", {{"whereClause", "ID <"}}, featurewire::kBadWhereClause},
        {query + "within",
         {{"whereClause", "1=1); DROP TABLE roads; --"}},
         featurewire::kBadWhereClause},
        {query + "within",
         {{"whereClause", "ID IN (SELECT fid FROM roads)"}},
         featurewire::kBadWhereClause},
        {query + "within", {{"whereClause", "NOSUCH = 1"}}, featurewire::kBadWhereClause},
        {query + "within", {{"geometry", "POLYGON ((0 0,"}}, featurewire::kBadSpatialFilter},
        {query + "nearby",
         {{"geometry", "POINT (1 1)"}, {"srs", "EPSG:4326"}},
         featurewire::kBadSpatialFilter},
        {query + "within",
         {{"geometry", "POINT (1 1)"}, {"srs", "no such reference"}},
         featurewire::kBadSrs},
        {query + "within", {{"fields", "NOSUCH"}}, featurewire::kQueryFailed},
        {"/getFeatureData.do?serverName=roads&showGeom=0&start=-1&pageSize=10&"
         "layerQueryId=q9-unknown&spatialFilter=within",
         {},
         featurewire::kSessionTimeOut},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(StatusOf(Client().Post(c.target.c_str(), c.form)), c.status);
    }
    EXPECT_EQ(StatusOf(Client().Get("/getFeatureDefn.do?serverName=nowhere")),
              featurewire::kNoLayer);
    EXPECT_EQ(StatusOf(Client().Get("/getFeatureDefn.do?serverName=roads")), featurewire::kOk);
}

TEST_F(ServedFeatureService, EditsArriveByteExactAndApplyInOneTransaction) {
    FEATUREINFO record = Record(L"edits");
    CFeatureClass *featureClass = Open(record);
    CLFeature *edit = test::editwire::IdEdit(*featureClass, 7, 99);

    EXPECT_EQ(featureClass->StartTransaction(), 0);
    EXPECT_EQ(featureClass->SetFeature(edit), 0);
    EXPECT_EQ(featureClass->RollbackTransaction(), 0);
    EXPECT_TRUE(Requests("/setFeatureData.do").empty()) << "the rollback dropped the edit";

    EXPECT_EQ(featureClass->SetFeature(edit), 0);
    std::vector<Journaled> edits = Requests("/setFeatureData.do");
    ASSERT_EQ(edits.size(), 1u);
    const std::string prefix = "multipart/form-data;charset=UTF-8; boundary=";
    ASSERT_EQ(edits[0].contentType.substr(0, prefix.size()), prefix);
    const std::string b = edits[0].contentType.substr(prefix.size());
    const std::string body = test::editwire::IdEditData(7, 99);
    // What the class sent, byte for byte.
    EXPECT_EQ(m_engine.bodies.back(), test::editwire::EditRequestBody(b, "edits", body));
    // The service read the parts of that body.
    EXPECT_EQ(edits[0].body, body);
    EXPECT_EQ(edits[0].serverName, "edits");
    EXPECT_EQ(edits[0].transaction, "false");
    auto stored = Stored(7);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetFieldAsInteger("ID"), 99);
    EXPECT_STREQ(stored->GetFieldAsString("NAME"), "e6") << "an unchanged field stays";
    edit->Release();

    // No FID: a new feature; its text outside GBK arrives intact.
    edit = test::editwire::NameEdit(*featureClass, L"한국 😀");
    EXPECT_EQ(featureClass->SetFeature(edit), 0);
    edits = Requests("/setFeatureData.do");
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_NE(edits[1].body.find(test::editwire::NamedRecordWithoutFid("한국 😀")),
              std::string::npos);
    stored = Stored(11);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->GetFieldAsString("NAME"), "한국 😀");
    edit->Release();

    // A commit of two edits, one of a feature that does not exist: neither
    // is applied, and the class reports the failure.
    CLFeature *good = test::editwire::IdEdit(*featureClass, 3, 333);
    CLFeature *bad = test::editwire::IdEdit(*featureClass, 999999, 333);
    EXPECT_EQ(featureClass->StartTransaction(), 0);
    EXPECT_EQ(featureClass->SetFeature(good), 0);
    EXPECT_EQ(featureClass->SetFeature(bad), 0);
    EXPECT_EQ(featureClass->CommitTransaction(), -1);
    EXPECT_EQ(Stored(3)->GetFieldAsInteger("ID"), 2) << "the good edit was rolled back too";

    ForceNext("status=6");
    EXPECT_EQ(featureClass->SetFeature(good), -1);
    EXPECT_EQ(Stored(3)->GetFieldAsInteger("ID"), 333) << "the service applied, then said 6";
    FEATUREINFO nowhere = Record(L"edits", 1);
    CFeatureClass *offline = new CFeatureClass(&nowhere);
    EXPECT_EQ(offline->SetFeature(good), -1) << "no server is a failure, not a success";
    offline->Release();
    good->Release();
    bad->Release();
    featureClass->Release();
}

} // namespace
