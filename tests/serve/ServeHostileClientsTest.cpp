// orbelune-serve against clients that send what no map client would: tile
// numbers past the pyramid, spatial references naming URLs and files, bodies
// of a gigabyte, requests that never finish, queries never released. Every
// case must get its answer within a bound, and the server must stay small.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dataengine/FeatureServiceWire.h"
#include "support/ServeProcess.h"
#include "support/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far above one second: a bound for a hang, not a speed goal.
constexpr int kAnswerBoundMs = 8000;

// A TCP connection to the server from a loopback address of our choice
// (the server caps connections per address).
class RawConnection {
public:
    // Binding before connect makes the kernel use `from` as the source address, and the zeroed
    // local port lets it choose a free one. When a step fails the object stays closed with m_fd at
    // -1: Send then returns false, and ReadToEnd waits out its bound, as poll ignores a negative
    // descriptor.
    RawConnection(int port, const char *from = "127.0.0.1") {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
            connect(m_fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
            Close();
        }
    }
    ~RawConnection() { Close(); }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    bool Send(const std::string &bytes) {
        // MSG_NOSIGNAL turns a write to a connection the server has closed into an error return;
        // without it SIGPIPE would end the whole test process. A short write counts as a failure
        // too.
        return m_fd >= 0 && send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                                ssize_t(bytes.size());
    }
    // Everything until the server closes, or nothing after the bound.
    std::optional<std::string> ReadToEnd(int boundMs = kAnswerBoundMs) {
        std::string reply;
        // The deadline covers the whole reply, not each read, so a server that drips out bytes
        // cannot stretch the wait.
        const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
        while (Clock::now() < deadline) {
            pollfd entry{m_fd, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The remaining time is raised to at least 1 ms: 0.4 ms left is cut to 0 by the cast,
            // and a negative value would make poll wait without end.
            if (poll(&entry, 1, int(std::max<long long>(left.count(), 1))) <= 0)
                break;
            char buffer[65536];
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative value a reset. Both end the reply, and what
            // came before is returned, which may be an empty string.
            if (n <= 0)
                return reply;
            reply.append(buffer, size_t(n));
        }
        // A reply still incomplete at the deadline is dropped, so ParseReply reports -1 and not
        // the status of a partial answer.
        return std::nullopt;
    }
    void Close() {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

struct Reply {
    int status = -1; // -1: no answer within the bound
    std::string body;
};

// Keeps three outcomes apart: -1 when the bound passed, 0 when the server closed without a status
// line, and otherwise the HTTP code. In "HTTP/1.1 200" the code starts at offset 9 and the string
// is 12 characters long, hence the two numbers below.
Reply ParseReply(const std::optional<std::string> &raw) {
    Reply reply;
    if (!raw)
        return reply;
    if (raw->size() >= 12 && raw->compare(0, 5, "HTTP/") == 0)
        reply.status = std::atoi(raw->c_str() + 9);
    else
        reply.status = 0; // closed without an answer
    // The body is whatever follows the first blank line, taken as it came: neither Content-Length
    // nor a transfer encoding is applied to it.
    const size_t body = raw->find("\r\n\r\n");
    if (body != std::string::npos)
        reply.body = raw->substr(body + 4);
    return reply;
}

Reply Get(int port, const std::string &target, const char *from = "127.0.0.1") {
    RawConnection connection(port, from);
    // "Connection: close" is needed because ReadToEnd takes the server's close as the end of the
    // reply; a connection kept alive would run into the bound and give -1.
    connection.Send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return ParseReply(connection.ReadToEnd());
}

// The form is sent as given, so callers percent-encode it themselves, and Content-Length counts
// the encoded bytes.
Reply PostForm(int port, const std::string &target, const std::string &form) {
    RawConnection connection(port);
    connection.Send("POST " + target +
                    " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(form.size()) + "\r\n\r\n" + form);
    return ParseReply(connection.ReadToEnd());
}

// The status of a feature-service reply, -1 when it is not one.
int WireStatus(const Reply &reply) {
    // The size check comes before the reader touches the body, so an error page or a cut-off reply
    // gives -1 and is not read as a header.
    if (reply.status != 200 || reply.body.size() < featurewire::kHeaderSize)
        return -1;
    featurewire::Reader header(reinterpret_cast<const uint8_t *>(reply.body.data()),
                               reply.body.size());
    // The status follows two 32-bit fields, which are read only to step over them.
    header.UInt32();
    header.UInt32();
    return header.Int16();
}

// The query id of a page reply.
std::string QueryIdOf(const Reply &reply) {
    // Makes no size or status check of its own, so call it only after WireStatus has returned kOk.
    // Past the header come one 32-bit field, then the length of the id, then its bytes.
    featurewire::Reader page(reinterpret_cast<const uint8_t *>(reply.body.data()),
                             reply.body.size());
    page.Bytes(featurewire::kHeaderSize);
    page.Int32();
    return page.Bytes(page.Int32());
}

// A listener on loopback that counts the connections made to it: GDAL must
// never fetch a spatial reference a client names by URL.
class CountingListener {
public:
    CountingListener() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        socklen_t length = sizeof address;
        // Port 0 lets the kernel pick a free port, which getsockname reads back for Port().
        bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // Once listening, the kernel completes connections on its own, so a fetch made at any time
        // during the test waits in the queue until Pending looks.
        listen(m_fd, 16);
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~CountingListener() { close(m_fd); }
    int Port() const { return m_port; }
    // Connections waiting to be accepted (none is ever accepted).
    int Pending() const {
        // Each waiting connection is accepted and closed as it is counted, so a call empties the
        // queue and the next one counts only newer connections. The poll with no wait keeps accept
        // from blocking once the queue is empty.
        int count = 0;
        for (;;) {
            pollfd entry{m_fd, POLLIN, 0};
            if (poll(&entry, 1, 0) <= 0)
                return count;
            const int client = accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return count;
            close(client);
            ++count;
        }
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Linux gives VmRSS in kB. atol skips the blanks after the 6 characters of "VmRSS:" and stops at
// the unit. The result is 0 when the line or the file is not there.
size_t ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return size_t(std::atol(line.c_str() + 6));
    return 0;
}

bool MakeRaster(const std::string &path) {
    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    std::unique_ptr<GDALDataset> dataset(
        driver ? driver->Create(path.c_str(), 64, 32, 3, GDT_Byte, nullptr) : nullptr);
    if (!dataset)
        return false;
    // The 64 x 32 pixels cover the whole globe from the corner (-180, 90): each is 360 / 64 =
    // 5.625 degrees wide and 180 / 32 = 5.625 degrees high, with rows running south.
    double transform[6] = {-180, 360.0 / 64, 0, 90, 0, -180.0 / 32};
    dataset->SetGeoTransform(transform);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    dataset->SetSpatialRef(&wgs84);
    // The dataset is closed when the unique_ptr goes out of scope, so the file is complete on disk
    // before the server opens it.
    return true;
}

bool MakePoints(const std::string &path) {
    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    std::unique_ptr<GDALDataset> dataset(
        driver ? driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
    if (!dataset)
        return false;
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    // The layer name is what the queries pass as serverName, so the two must change together.
    OGRLayer *layer = dataset->CreateLayer("pts", &wgs84, wkbPoint, nullptr);
    OGRFieldDefn name("name", OFTString);
    if (!layer || layer->CreateField(&name) != OGRERR_NONE)
        return false;
    // The points lie at (0, 0) to (4, 4), so the POINT(1 1) of the feature queries meets exactly
    // the one named "point 1".
    for (int i = 0; i < 5; ++i) {
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField("name", ("point " + std::to_string(i)).c_str());
        OGRPoint point(i, i);
        feature.SetGeometry(&point);
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    return true;
}

class ServeHostileClientsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GDALAllRegister();
        s_folder = new test::TempFolder;
        const std::string raster = (s_folder->Path() / "world.tif").string();
        const std::string points = (s_folder->Path() / "points.gpkg").string();
        ASSERT_TRUE(MakeRaster(raster));
        ASSERT_TRUE(MakePoints(points));
        s_server = new test::ServeProcess({raster, "--layer", "world", "--features", points});
        ASSERT_TRUE(s_server->IsRunning());
        // The port is the number after the last colon: an address ending in ":8080" gives 8080.
        s_port = std::atoi(s_server->Address().c_str() + s_server->Address().rfind(':') + 1);
    }
    static void TearDownTestSuite() {
        // The server goes before the folder, as it was started on files inside it.
        delete s_server;
        delete s_folder;
    }

    static inline test::TempFolder *s_folder = nullptr;
    static inline test::ServeProcess *s_server = nullptr;
    static inline int s_port = 0;
};

// The empty layerQueryId opens a new query, and a page of one feature out of five leaves the query
// with more to give.
std::string QueryTarget() {
    return "/getFeatureData.do?serverName=pts&showGeom=0&start=-1&pageSize=1&layerQueryId=&"
           "spatialFilter=intersects";
}

TEST_F(ServeHostileClientsTest, EveryCaseIsAnsweredWithinItsBound) {
    CountingListener listener;
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/crs";
    // The file holds a valid definition, so a server that did read it would accept it. The refusal
    // expected below thus shows that the name itself was turned down, not a bad file.
    const std::string wktFile = (s_folder->Path() / "crs.wkt").string();
    {
        OGRSpatialReference wgs84;
        wgs84.importFromEPSG(4326);
        char *wkt = nullptr;
        wgs84.exportToWkt(&wkt);
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before any case runs.
        std::ofstream(wktFile) << wkt;
        CPLFree(wkt);
    }
    const std::string getMap = "/wms?REQUEST=GetMap&BBOX=0,0,10,10&WIDTH=16&HEIGHT=16&";
    const std::string gib = std::to_string(size_t(1) << 30);

    struct Case {
        const char *name;
        std::function<Reply()> run;
        int status;
        int wireStatus = -1; // checked when not -1
    };
    // The tile cases sit at the edges of their levels. XYZ level 2 has 4 columns, 0 to 3, so
    // column 4 is the first one past it. Geodetic level 1 has 4 columns and 2 rows, so 3/1 is its
    // last tile and row 2 is one too many.
    const std::vector<Case> cases = {
        {"tile numbers past any integer",
         [&] { return Get(s_port, "/xyz/world/0/99999999999/99999999999.png"); }, 404},
        {"tile column past its level", [&] { return Get(s_port, "/xyz/world/2/4/0.png"); }, 404},
        {"tile row past its level", [&] { return Get(s_port, "/tiles/world/1/0/2.png"); }, 404},
        {"level past the pyramid", [&] { return Get(s_port, "/xyz/world/31/0/0.png"); }, 404},
        {"last geodetic tile of a level", [&] { return Get(s_port, "/tiles/world/1/3/1.png"); },
         200},
        {"WMS SRS naming a URL", [&] { return Get(s_port, getMap + "SRS=" + url); }, 400},
        {"WMS CRS naming a file", [&] { return Get(s_port, getMap + "CRS=" + wktFile); }, 400},
        {"WMS SRS as an EPSG code", [&] { return Get(s_port, getMap + "SRS=EPSG:4326"); }, 200},
        {"feature query srs naming a URL",
         [&] {
             // The feature service reports a refused srs inside its own reply, so HTTP stays at
             // 200 and the wire status carries the result.
             return PostForm(s_port, QueryTarget(),
                             "geometry=POINT(1%201)&srs=" + url + "&whereClause=&fields=name");
         },
         200, featurewire::kBadSrs},
        {"feature query srs naming a file",
         [&] {
             return PostForm(s_port, QueryTarget(),
                             "geometry=POINT(1%201)&srs=" + wktFile + "&fields=name");
         },
         200, featurewire::kBadSrs},
        {"feature query srs as an EPSG code",
         [&] {
             // The same query with an accepted srs: it shows that the two refusals above come from
             // the srs value and not from the geometry or the fields.
             return PostForm(s_port, QueryTarget(),
                             "geometry=POINT(1%201)&srs=EPSG:4326&fields=name");
         },
         200, featurewire::kOk},
        {"a gigabyte declared, nothing sent",
         [&] {
             // No body byte follows, so the 413 has to be decided from the declared length alone.
             RawConnection connection(s_port);
             connection.Send("POST /setFeatureData.do HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                             gib + "\r\nContent-Type: multipart/form-data; boundary=b\r\n\r\n");
             return ParseReply(connection.ReadToEnd());
         },
         413},
        {"a header as long as the limit, unfinished",
         [&] {
             RawConnection connection(s_port);
             std::string header = "GET /wms HTTP/1.1\r\nX-Pad: ";
             // Pads the text to 16384 bytes in all, request line included, with no line end, so
             // the header is never complete.
             header.resize(16 * 1024, 'p');
             connection.Send(header);
             return ParseReply(connection.ReadToEnd());
         },
         431},
        {"a served request behind 100 half-sent ones",
         [&] {
             // The vector keeps all the client sockets open until the reply of the last request
             // has been read; closing them earlier would leave nothing for that request to get
             // past.
             std::vector<std::unique_ptr<RawConnection>> stalled;
             for (int i = 0; i < 100; ++i) {
                 stalled.push_back(std::make_unique<RawConnection>(s_port, "127.0.0.2"));
                 stalled.back()->Send("GET /wms?REQUEST=GetCapabil");
             }
             return Get(s_port, "/wms?REQUEST=GetCapabilities");
         },
         200},
        {"a half-sent request is dropped",
         [&] {
             RawConnection connection(s_port, "127.0.0.3");
             // The blank line that ends a header is left out. The expected 0 means that the server
             // closed without a byte of answer; a server that kept waiting would give -1.
             connection.Send("GET /wms?REQUEST=GetCapabilities HTTP/1.1\r\nHost: x\r\n");
             return ParseReply(connection.ReadToEnd());
         },
         0},
        {"a silent connection is dropped",
         [&] {
             RawConnection connection(s_port, "127.0.0.3");
             return ParseReply(connection.ReadToEnd());
         },
         0},
    };
    // What the cases make the server hold is its growth over them: its size
    // at start differs by build (about 50 MB, five times that with the
    // address sanitizer's shadow memory).
    const int64_t residentBefore = int64_t(ResidentKilobytes(s_server->Pid()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = c.run();
        EXPECT_EQ(c.status, reply.status);
        if (c.wireStatus != -1) {
            EXPECT_EQ(c.wireStatus, WireStatus(reply));
        }
    }
    // Looked at only after every case has run, so one count covers the WMS and the feature queries
    // alike.
    EXPECT_EQ(0, listener.Pending()) << "the server fetched a client's spatial reference";
    EXPECT_EQ(200, Get(s_port, "/wms?REQUEST=GetCapabilities").status);
    // A gigabyte declared and not sent is never taken.
    EXPECT_LT(int64_t(ResidentKilobytes(s_server->Pid())) - residentBefore, 128 * 1024);
}

TEST_F(ServeHostileClientsTest, TricklingBodiesAreCutOffAndOtherClientsServed) {
    // As many clients as the server has workers send a whole header, then
    // their body a byte at a time, each byte well within the read time-out:
    // every worker is held by one of them until the request's deadline cuts
    // it off. The request of another client behind them is served then.
    constexpr int kServerWorkers = 16;
    // Within the 8000 ms bound this allows about 32 rounds, so some 32 bytes of the 100000
    // declared. The body can never complete, and only the server can end these requests.
    constexpr auto kByteInterval = std::chrono::milliseconds(250);
    std::vector<std::unique_ptr<RawConnection>> tricklers;
    for (int i = 0; i < kServerWorkers; ++i) {
        tricklers.push_back(std::make_unique<RawConnection>(s_port, "127.0.0.5"));
        ASSERT_TRUE(tricklers.back()->Send(
            "POST /setFeatureData.do HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n"
            "Content-Type: multipart/form-data; boundary=b\r\n\r\n--b"));
    }
    Reply other;
    // Get blocks until its reply is in, so it needs a thread of its own while this one keeps the
    // bytes trickling. The short sleep lets the tricklers reach the workers first.
    std::thread otherClient([&] {
        std::this_thread::sleep_for(kByteInterval);
        other = Get(s_port, "/wms?REQUEST=GetCapabilities");
    });
    std::vector<bool> closed(tricklers.size(), false);
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(kAnswerBoundMs) &&
           std::count(closed.begin(), closed.end(), false) > 0) {
        std::this_thread::sleep_for(kByteInterval);
        for (size_t i = 0; i < tricklers.size(); ++i) {
            if (closed[i])
                continue;
            // Whatever the server answers, it ends the connection.
            pollfd entry{tricklers[i]->Fd(), POLLIN, 0};
            char buffer[4096];
            // Reads without blocking until nothing waits. An answer may come before the close, so
            // the loop reads past it, and only an end or an error marks the client as cut off.
            while (!closed[i] && poll(&entry, 1, 0) > 0)
                closed[i] = recv(entry.fd, buffer, sizeof buffer, 0) <= 0;
            // A failed send also shows that the connection is gone; otherwise the byte has kept
            // the request alive for another round.
            if (!closed[i])
                closed[i] = !tricklers[i]->Send("x");
        }
    }
    // Taken before the join, so the time in the message leaves out the wait for the other client.
    const auto elapsed = Clock::now() - start;
    // `other` may be read only after the join, as the thread writes to it. The wait is bounded,
    // because Get gives up by itself.
    otherClient.join();
    EXPECT_EQ(0, std::count(closed.begin(), closed.end(), false))
        << "trickling clients still held after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    EXPECT_EQ(200, other.status);
}

TEST_F(ServeHostileClientsTest, ConnectionsBeyondTheCapOfOneAddressAreRefused) {
    // More than an address may hold at once: the rest are closed at once,
    // while another address is served.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 80; ++i)
        held.push_back(std::make_unique<RawConnection>(s_port, "127.0.0.4"));
    // The refused get 503 at once, the others are closed silently once the
    // header time-out passes.
    int refused = 0;
    for (auto &connection : held)
        refused += ParseReply(connection->ReadToEnd()).status == 503;
    // With 64 connections allowed to an address, at least 16 of the 80 must be turned away.
    EXPECT_GE(refused, 80 - 64);
    EXPECT_EQ(200, Get(s_port, "/wms?REQUEST=GetCapabilities").status);
}

TEST_F(ServeHostileClientsTest, UnreleasedQueriesGiveWayOldestFirst) {
    // A client that opens query after query and releases none: its oldest
    // queries are forgotten, its newest still page on.
    std::vector<std::string> ids;
    // Must open more queries than the server keeps; otherwise the first id would still be valid at
    // the end.
    for (int i = 0; i < 80; ++i) {
        const Reply reply = PostForm(s_port, QueryTarget(), "fields=name");
        ASSERT_EQ(featurewire::kOk, WireStatus(reply)) << "query " << i;
        ids.push_back(QueryIdOf(reply));
    }
    auto nextPage = [&](const std::string &id) {
        return WireStatus(PostForm(s_port,
                                   "/getFeatureData.do?serverName=pts&showGeom=0&start=-1&"
                                   "pageSize=1&layerQueryId=" +
                                       id,
                                   "fields=name"));
    };
    // A forgotten query is answered with a wire status of its own inside an HTTP 200, not by a
    // dropped connection.
    EXPECT_EQ(featurewire::kSessionTimeOut, nextPage(ids.front()));
    EXPECT_EQ(featurewire::kOk, nextPage(ids.back()));
}

} // namespace
