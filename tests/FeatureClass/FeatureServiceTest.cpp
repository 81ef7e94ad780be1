/*
 * Runs the feature service client against a real HTTP server inside the test process. The stub
 * answers definition and page requests in the wire format, journals what it receives and can spoil
 * its next reply; the fixture installs a data engine and opens feature classes on records that
 * carry the stub's port. The tests drive Init, Search, NextFeatureOne and SetFeature, then compare
 * the client's codes and messages with the requests in the journals. Server workers and the test
 * thread share the stub's state, so replies and settings pass through one mutex.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <mutex>
#include <thread>

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLFeature.h"
#include "FeatureClass/CSpatialCursor.h"
#include "FeatureClass/CSpatialFitler.h"
#include "FeatureClass/FeatureDefn.h"
#include "FeatureTestSupport.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "platform/dataengine/FeatureServiceExchange.h"
#include "platform/dataengine/FeatureServiceWire.h"
#include "platform/text/Utf16.h"
#include "support/ReportLogCapture.h"
#include "support/ServedLayerRecord.h"

namespace {

using platform::VARIANT;

// A feature web service of the test's own on 127.0.0.1: one layer "roads"
// of `count` features (ID, NAME, V), queries kept under ids, edits and cache
// releases journaled. The next reply can be given a status or a wrong check
// word.
class StubService {
public:
    explicit StubService(int count) : m_count(count) {
        m_server.Get("/getFeatureDefn.do", [this](const httplib::Request &, httplib::Response &r) {
            featurewire::Writer out;
            // The lock lives through both branches and ends with the if statement. That has to be
            // before Reply, which locks the same non-recursive mutex.
            if (std::lock_guard lock(m_mutex); m_noFields) {
                out.Int32(0);
            } else {
                out.Int32(5);
                // Five entries go out but the client counts three fields: the first entry gives
                // the name of the FID field, and ID, NAME and V become fields 0, 1 and 2.
                const std::pair<int16_t, std::string> fields[] = {
                    {1, "FID"}, {2, "2001"}, {31, "ID"}, {11, "NAME"}, {33, "V"}};
                for (const auto &[type, name] : fields) {
                    out.Int16(type);
                    out.Text(name);
                }
            }
            Reply(out, r);
        });
        m_server.Post("/getFeatureData.do",
                      [this](const httplib::Request &q, httplib::Response &r) { Page(q, r); });
        m_server.Post("/setFeatureData.do",
                      [this](const httplib::Request &q, httplib::Response &r) {
                          {
                              // The block around this lock ends it before Reply takes the mutex
                              // again.
                              std::lock_guard lock(m_mutex);
                              edits.push_back({q.get_file_value("serverName").content,
                                               q.get_file_value("transaction").content,
                                               q.get_file_value("featureData").content});
                          }
                          // An edit is answered with an empty message, so the status set by Reply
                          // is all the client has to judge it by.
                          featurewire::Writer out;
                          Reply(out, r);
                      });
        m_server.Get("/deleteFeatureCacheLayer.do",
                     [this](const httplib::Request &q, httplib::Response &) {
                         // This route does not go through Reply, so a cache release never uses up
                         // a status meant for the next real reply.
                         std::lock_guard lock(m_mutex);
                         released.push_back(q.get_param_value("layerQueryId"));
                     });
        // Binding to a free port here, before the thread starts, means the port is known when the
        // constructor returns and can go straight into a record.
        port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~StubService() {
        // listen_after_bind returns only once the server is stopped, so stopping has to come
        // before the join.
        m_server.stop();
        m_thread.join();
    }

    // The parts of an edit request as the service read them.
    struct Edit {
        std::string serverName;
        std::string transaction;
        std::string featureData;
    };

    int port = 0;
    // Workers fill the three journals under the mutex. Tests read them without it, once the client
    // call that caused an entry has returned.
    std::vector<std::string> queries;
    std::vector<std::string> released;
    std::vector<Edit> edits;

    // The next reply's status, and its check word made wrong; the test sets
    // them while the server's workers read them.
    void SetNextReply(int16_t status, bool badCheckWord = false) {
        std::lock_guard lock(m_mutex);
        m_nextStatus = status;
        m_nextBadCheckWord = badCheckWord;
    }
    // Definitions are answered with no fields from now on.
    void AnswerWithoutFields() {
        std::lock_guard lock(m_mutex);
        m_noFields = true;
    }

private:
    // Finishes and sends a message. It takes the mutex itself, so callers must not hold it.
    void Reply(featurewire::Writer &out, httplib::Response &response) {
        std::lock_guard lock(m_mutex);
        // The message is sealed first and its check word, at byte 4, spoiled afterwards; sealing
        // last would write over the wrong word.
        out.SealMessage(m_nextStatus);
        if (m_nextBadCheckWord)
            out.PatchUInt32(4, 12345);
        m_nextStatus = 0;
        m_nextBadCheckWord = false;
        const auto &bytes = out.Data();
        response.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
    }

    // Serves one page. The position is kept per query id and the "start" parameter is only
    // journaled: an empty id opens a new query at feature 0, and a known id goes on where its last
    // page ended.
    void Page(const httplib::Request &q, httplib::Response &r) {
        std::string id = q.get_param_value("layerQueryId");
        int start = 0;
        {
            std::lock_guard lock(m_mutex);
            std::string target = q.path + "?";
            // The journal line has a fixed order of keys whatever order the request used. The
            // "fields" parameter is not in the list, so it never shows up in the expected strings.
            for (const char *key :
                 {"serverName", "showGeom", "start", "pageSize", "layerQueryId", "spatialFilter"})
                if (q.has_param(key))
                    target += std::string(key) + "=" + q.get_param_value(key) + "&";
            queries.push_back(target);
            if (id.empty()) {
                // The id holds a space, a slash and a non-ASCII letter, so the client must encode
                // it in the URL. An id that came back altered would not be found in m_offsets and
                // would be answered as timed out.
                id = "q " + std::to_string(++m_queries) + "/é";
                m_offsets[id] = 0;
            } else if (!m_offsets.count(id)) {
                m_nextStatus = featurewire::kSessionTimeOut;
            }
            start = m_offsets[id];
        }
        const int pageSize = std::atoi(q.get_param_value("pageSize").c_str());
        const bool geometry = q.get_param_value("showGeom") == "1";
        // The last page is cut short and a query past its end gets an empty one: with 25000
        // features, a page size of 10000 and a start of 20000, n is 5000; at 25000 it is 0.
        const int n = std::max(0, std::min(pageSize, m_count - start));
        std::vector<std::string> fields;
        // Splits the list at its commas: "ID,NAME" gives "ID", then "NAME", and the rest becomes
        // empty, which ends the loop. An empty parameter gives no fields at all.
        for (std::string rest = q.get_param_value("fields"); !rest.empty();) {
            const size_t comma = rest.find(',');
            fields.push_back(rest.substr(0, comma));
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        }
        featurewire::Writer out;
        out.Int32(n);
        out.Text(id);
        out.Int32(m_count);
        for (int i = start; i < start + n; ++i) {
            // The FID goes out as a byte length and a value. Feature 0 has the length -1 and no
            // value, which the client reports as FID -1.
            if (i == 0) {
                out.Int32(-1);
            } else {
                out.Int32(4);
                out.Int32(i);
            }
            if (geometry)
                out.Text("POINT (" + std::to_string(i % 100) + " 1)");
            for (const std::string &field : fields) {
                // Values carry their byte length in front: 4 for an integer, 8 for a double. For
                // texts, length 0 and length -1 differ, and features 1 and 2 exercise the two.
                if (field == "ID") {
                    out.Int32(4);
                    out.Int32(i);
                } else if (field == "V") {
                    out.Int32(8);
                    out.Double(i * 0.5);
                } else if (i == 1) {
                    out.Int32(0); // an empty text
                } else if (i == 2) {
                    out.Int32(-1); // no text
                } else {
                    out.Text("n" + std::to_string(i));
                }
            }
        }
        {
            std::lock_guard lock(m_mutex);
            // The position moves on even when Reply then sends the page with a failure status.
            m_offsets[id] = start + n;
        }
        Reply(out, r);
    }

    int m_count;
    int m_queries = 0;
    int16_t m_nextStatus = 0;
    bool m_nextBadCheckWord = false;
    bool m_noFields = false;
    // Query id to the index of the next feature to send.
    std::map<std::string, int> m_offsets;
    std::mutex m_mutex;
    httplib::Server m_server;
    std::thread m_thread;
};

class FeatureService : public testing::Test {
protected:
    FeatureService() : m_scope(&m_engine) {}

    static FEATUREINFO Record(int port) { return test::ServedLayerRecord(L"roads", port); }

    // A class of the stub's layer, initialised.
    CFeatureClass *Open(FEATUREINFO &record) {
        auto *featureClass = new CFeatureClass(&record);
        EXPECT_TRUE(featureClass->Init(nullptr));
        return featureClass;
    }

    // Declared before m_scope so that the engine is built first and destroyed last, and is never
    // current while it is gone.
    test::ServiceEngine m_engine;
    test::ScopedDataEngine m_scope;
};

using test::InitCode;

TEST_F(FeatureService, DefinitionRepliesAndTheirFailures) {
    StubService service(10);
    FEATUREINFO record = Record(service.port);
    CFeatureClass *featureClass = Open(record);
    EXPECT_EQ(featureClass->GetFIDFieldName(), L"FID");
    EXPECT_EQ(featureClass->GetShapeFieldName(), L"GEOM");
    EXPECT_EQ(featureClass->GetShapeType(), ObjectTypePoint);
    ASSERT_EQ(featureClass->GetFeatureDefn()->GetFieldCount(), 3);
    EXPECT_EQ(featureClass->GetFeatureDefn()->GetFieldDefn(1)->GetName(), L"NAME");
    featureClass->Release();

    // A definition accepts this status, while the same status on a feature page raises a code, as
    // the expired query test shows.
    service.SetNextReply(featurewire::kSessionTimeOut);
    EXPECT_EQ(InitCode(record), 0) << "status 11 of a definition is read on";
    service.SetNextReply(featurewire::kNoLayer);
    EXPECT_EQ(InitCode(record), 0x800407D8L);
    service.SetNextReply(0, true);
    EXPECT_EQ(InitCode(record), 0x800407D3L);
    // This setting cannot be undone, so it comes after the other cases that use the stub.
    service.AnswerWithoutFields();
    EXPECT_EQ(InitCode(record), 0x800407DEL);
    FEATUREINFO nowhere = Record(1);
    EXPECT_EQ(InitCode(nowhere), 0x800407E0L) << "no server";
    // The record still points at a port without a server, yet the code differs from the one above:
    // a layer text with no name before the '@' is refused ahead of any connection failure.
    nowhere.layerInfo = L"@x";
    EXPECT_EQ(InitCode(nowhere), 0x800407D2L);
}

TEST_F(FeatureService, PagesUnderTheQueryIdAndOneReleasePerCursor) {
    test::ReportLogCapture log;
    StubService service(25000);
    FEATUREINFO record = Record(service.port);
    CFeatureClass *featureClass = Open(record);
    CSpatialFitler filter;
    CSpatialCursor *first = featureClass->Search(&filter);
    CSpatialCursor *second = featureClass->Search(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    int count = 0;
    bool sawNoFid = false, sawEmptyText = false, sawNoText = false;
    // Features 0, 1 and 2 are the stub's special ones: no FID, an empty text and no text. An empty
    // text must arrive as a BSTR of length 0 and a missing one as VT_EMPTY. Each name is a copy,
    // so it is cleared in every round.
    while (CLFeature *feature = first->NextFeatureOne()) {
        ++count;
        VARIANT name;
        feature->GetField(L"NAME", name);
        if (feature->GetFID() == -1)
            sawNoFid = true;
        if (feature->GetFID() == 1)
            sawEmptyText =
                name.vt == platform::VT_BSTR && platform::WideFromBstr(name.bstrVal).empty();
        if (feature->GetFID() == 2)
            sawNoText = name.vt == platform::VT_EMPTY;
        platform::VariantClear(&name);
    }
    EXPECT_EQ(count, 25000);
    EXPECT_TRUE(sawNoFid);
    EXPECT_TRUE(sawEmptyText);
    EXPECT_TRUE(sawNoText);
    ASSERT_NE(second->NextFeatureOne(), nullptr);
    // Three pages for the first cursor and one for the second. Search alone sends nothing:
    // otherwise the second request would open the other cursor's query and carry an empty id.
    ASSERT_EQ(service.queries.size(), 4u);
    // Both requests say start=-1, so only the query id tells the service where to go on. It is
    // empty at first and then the one from the reply.
    EXPECT_EQ(service.queries[0], "/getFeatureData.do?serverName=roads&showGeom=0&start=-1&"
                                  "pageSize=10000&layerQueryId=&spatialFilter=within&");
    EXPECT_EQ(service.queries[1], "/getFeatureData.do?serverName=roads&showGeom=0&start=-1&"
                                  "pageSize=10000&layerQueryId=q 1/é&spatialFilter=within&");
    // The first page of either cursor.
    EXPECT_EQ(log.Count(L"记录总数25000,已经接收记录10000,当前接收记录10000"), 2u);
    // The received total includes the current page: 10000 + 10000 = 20000, then 20000 + 5000 =
    // 25000.
    EXPECT_EQ(log.Count(L"记录总数25000,已经接收记录20000,当前接收记录10000"), 1u);
    EXPECT_EQ(log.Count(L"记录总数25000,已经接收记录25000,当前接收记录5000"), 1u);

    // Reading a cursor to its end does not release its query; ReleaseCursor does.
    EXPECT_TRUE(service.released.empty());
    featureClass->ReleaseCursor(first);
    featureClass->ReleaseCursor(second);
    EXPECT_EQ(service.released, (std::vector<std::string>{"q 1/é", "q 2/é"}));
    // A cursor that never had a reply releases nothing.
    featureClass->ReleaseCursor(featureClass->Search(nullptr));
    EXPECT_EQ(service.released.size(), 2u);
    EXPECT_EQ(featureClass->GetFeatureCount(nullptr), 25000);
    featureClass->Release();
}

TEST_F(FeatureService, AnExpiredQueryAndAWrongCheckWordRaiseTheirCodes) {
    StubService service(20000);
    FEATUREINFO record = Record(service.port);
    CFeatureClass *featureClass = Open(record);
    const struct {
        bool badCheckWord;
        int16_t status;
        long code;
        std::wstring message;
    } cases[] = {
        {false, featurewire::kSessionTimeOut, 0x800407E6L,
         L"access service:" + record.layerInfo + L" layer data,session time out"},
        {true, 0, 0x800407D3L,
         L"access to layer service:" + record.layerInfo +
             L" featue data,check code returned error"},
        {false, featurewire::kBadWhereClause, 0x800407DBL,
         L"access service:" + record.layerInfo + L" layer data,attribute filter illegal"},
    };
    for (const auto &c : cases) {
        CSpatialCursor *cursor = featureClass->Search(nullptr);
        ASSERT_NE(cursor, nullptr);
        // This call and the 9999 in the loop use up the first page of 10000. The spoiled reply
        // then falls on the request for the second page, which exists because the layer has 20000
        // features.
        ASSERT_NE(cursor->NextFeatureOne(), nullptr);
        for (int i = 1; i < 10000; ++i)
            cursor->NextFeatureOne();
        service.SetNextReply(c.status, c.badCheckWord);
        EXPECT_EQ(test::NextFeatureCode(*cursor), c.code);
        EXPECT_EQ(featureClass->GetLastMessage(), c.message);
        featureClass->ReleaseCursor(cursor);
    }
    featureClass->Release();
}

TEST_F(FeatureService, EditsGoAsOneMultipartRequest) {
    StubService service(10);
    FEATUREINFO record = Record(service.port);
    CFeatureClass *featureClass = Open(record);

    CLFeature *edit = test::editwire::IdEdit(*featureClass, 7, 99);

    EXPECT_EQ(featureClass->StartTransaction(), 0);
    EXPECT_EQ(featureClass->SetFeature(edit), 0);
    EXPECT_TRUE(service.edits.empty()) << "a transaction waits for its commit";
    EXPECT_EQ(featureClass->RollbackTransaction(), 0);
    // Committing with nothing left is a success and sends no request.
    EXPECT_EQ(featureClass->CommitTransaction(), 0);
    EXPECT_TRUE(service.edits.empty()) << "the rollback dropped the edit";

    // Outside a transaction the edit is sent at once. The same feature is passed again because
    // SetFeature leaves it to the caller, who releases it further down.
    EXPECT_EQ(featureClass->SetFeature(edit), 0);
    ASSERT_EQ(service.edits.size(), 1u);
    ASSERT_EQ(m_engine.bodies.size(), 1u);
    const std::string prefix = "Content-Type:multipart/form-data;charset=UTF-8; boundary=";
    const std::string &header = m_engine.extraHeaders[0];
    ASSERT_EQ(header.substr(0, prefix.size()), prefix);
    ASSERT_EQ(header.substr(header.size() - 2), "\r\n");
    // The boundary is not known in advance, so it is cut out of the header: what follows the
    // prefix, without the two bytes of the closing line break.
    const std::string b = header.substr(prefix.size(), header.size() - prefix.size() - 2);
    const std::string body = test::editwire::IdEditData(7, 99);
    EXPECT_EQ(m_engine.bodies[0], test::editwire::EditRequestBody(b, "roads", body));
    // The service reads the same parts.
    EXPECT_EQ(service.edits[0].serverName, "roads");
    EXPECT_EQ(service.edits[0].transaction, "false");
    EXPECT_EQ(service.edits[0].featureData, body);
    edit->Release();

    // No FID and a text outside GBK.
    edit = test::editwire::NameEdit(*featureClass, L"한국 😀");
    EXPECT_EQ(featureClass->SetFeature(edit), 0);
    ASSERT_EQ(service.edits.size(), 2u);
    EXPECT_NE(service.edits[1].featureData.find(test::editwire::NamedRecordWithoutFid("한국 😀")),
              std::string::npos);

    service.SetNextReply(featurewire::kQueryFailed);
    EXPECT_EQ(featureClass->SetFeature(edit), -1);
    FEATUREINFO nowhere = Record(1);
    // This class is never initialised, and the edit was made for another class; the missing server
    // alone has to produce the -1.
    CFeatureClass *offline = new CFeatureClass(&nowhere);
    EXPECT_EQ(offline->SetFeature(edit), -1) << "no server is a failure, not a success";
    offline->Release();
    edit->Release();
    featureClass->Release();
}

} // namespace
