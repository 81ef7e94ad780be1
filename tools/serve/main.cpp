// orbelune-serve [<raster>] [--layer NAME] [--features FILE.gpkg]
//                [--test-mode] [--query-timeout SECONDS] [--port N]
//
// Serves one raster, the layers of one GeoPackage, or both, on 127.0.0.1
// for tests and demos:
//   /wms?SERVICE=WMS&REQUEST=GetCapabilities    WMS 1.1.1 capabilities
//   /wms?REQUEST=GetMap&SRS=..&BBOX=..&WIDTH=..&HEIGHT=..   PNG
//   /tiles/<layer>/<z>/<x>/<y>.png               geodetic tiles (2 x 1 at level 0)
//   /xyz/<layer>/<z>/<x>/<y>.png                 Web-Mercator tiles
//   /getFeatureDefn.do, /getFeatureData.do, /setFeatureData.do,
//   /deleteFeatureCacheLayer.do                  the feature web service
//                                                (FeatureService.h)
// The first line on standard output is "127.0.0.1:<port>" once it listens
// (a free port unless --port is given). SIGTERM or SIGINT stops it.
#include <httplib.h>

#include <cpl_conv.h>
#include <gdal.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "FeatureService.h"
#include "GuardedServer.h"
#include "MapRenderer.h"
#include "platform/brisal/WmsDocument.h"

namespace {

constexpr double kMercatorHalf = 20037508.342789244;

std::string Capabilities(const MapRenderer &map, const std::string &layer,
                         const std::string &address) {
    std::ostringstream xml;
    xml.precision(15);
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<WMT_MS_Capabilities version=\"1.1.1\">"
        << "<Service><Name>OGC:WMS</Name><Title>orbelune-serve</Title>"
        << "<OnlineResource xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\""
        << brisal::XmlEscape(address) << "/wms?\"/></Service>"
        << "<Capability><Request><GetMap><Format>image/png</Format></GetMap></Request>"
        << "<Layer><Title>orbelune-serve</Title><SRS>EPSG:4326</SRS>"
        << "<Layer queryable=\"0\"><Name>" << brisal::XmlEscape(layer) << "</Name><Title>"
        << brisal::XmlEscape(layer) << "</Title><SRS>EPSG:4326</SRS>"
        << "<LatLonBoundingBox minx=\"" << map.west << "\" miny=\"" << map.south << "\" maxx=\""
        << map.east << "\" maxy=\"" << map.north << "\"/>"
        << "<BoundingBox SRS=\"EPSG:4326\" minx=\"" << map.west << "\" miny=\"" << map.south
        << "\" maxx=\"" << map.east << "\" maxy=\"" << map.north << "\" resx=\"" << map.resolution
        << "\" resy=\"" << map.resolution << "\"/>"
        << "</Layer></Layer></Capability></WMT_MS_Capabilities>\n";
    return xml.str();
}

std::string Parameter(const httplib::Request &request, const char *name) {
    // WMS parameter names are case-insensitive.
    for (const auto &[key, value] : request.params)
        if (strcasecmp(key.c_str(), name) == 0)
            return value;
    return {};
}

void Reply(httplib::Response &response, const std::string &png) {
    if (png.empty()) {
        response.status = 400;
        response.set_content("cannot render", "text/plain");
        return;
    }
    response.set_content(png, "image/png");
}

// A tile coordinate: decimal digits only, at most `highest`.
bool ReadTileNumber(const std::string &text, uint64_t highest, uint32_t &value) {
    uint64_t parsed = 0;
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, parsed);
    if (result.ec != std::errc() || result.ptr != end || parsed > highest)
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

// A time-out in whole seconds, at least one: anything else would forget
// every query at once (or never), so it is refused rather than read as 0.
bool ReadSeconds(const char *text, int &seconds) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end || errno || value < 1 || value > 24L * 3600 * 365)
        return false;
    seconds = static_cast<int>(value);
    return true;
}

void Usage(std::FILE *out) {
    std::fputs("usage: orbelune-serve [<raster>] [--layer NAME] [--features FILE.gpkg]"
               " [--test-mode] [--query-timeout SECONDS] [--port N]\n"
               "Serves a raster as a web map (WMS and tiles) and a GeoPackage's layers as a"
               " feature service on 127.0.0.1.\n",
               out);
}

} // namespace

int main(int argc, char **argv) {
    std::string path;
    std::string layer = "raster";
    std::string features;
    bool testMode = false;
    int queryTimeOut = 600;
    int port = 0;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--help" || option == "-h") {
            Usage(stdout);
            return 0;
        }
        if (option == "--test-mode")
            testMode = true;
        else if (option == "--layer" && hasValue)
            layer = argv[++i];
        else if (option == "--port" && hasValue)
            port = std::atoi(argv[++i]);
        else if (option == "--features" && hasValue)
            features = argv[++i];
        else if (option == "--query-timeout" && hasValue)
            usage = usage || !ReadSeconds(argv[++i], queryTimeOut);
        else if (option.rfind("-", 0) != 0 && path.empty())
            path = option;
        else {
            std::fprintf(stderr, "orbelune-serve: unknown option or missing value: %s\n",
                         option.c_str());
            usage = true;
        }
    }
    if (usage || (path.empty() && features.empty())) {
        Usage(stderr);
        return 2;
    }

    // Stop on SIGTERM / SIGINT: the signals are taken by a thread of ours.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The test harness reads only the first line: later writes must not end us.
    signal(SIGPIPE, SIG_IGN);
    GDALAllRegister();
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    MapRenderer map;
    if (!path.empty() && !map.Open(path)) {
        std::fprintf(stderr, "orbelune-serve: cannot open %s\n", path.c_str());
        return 1;
    }
    FeatureService featureService;
    if (!features.empty() && !featureService.Open(features)) {
        std::fprintf(stderr, "orbelune-serve: cannot open %s\n", features.c_str());
        return 1;
    }
    featureService.SetQueryTimeOut(std::chrono::seconds(queryTimeOut));

    // Hostile or broken clients get bounded time and memory: whole headers
    // before a worker, no body beyond the largest edit plus its form.
    GuardedServer::Limits limits;
    limits.bodyBytes = FeatureService::kMaxEditBytes + (size_t(1) << 20);
    // The handlers read it until the server's workers have ended: it is made
    // before the server and so outlives it.
    std::string address;
    GuardedServer server(limits);
    if (!features.empty())
        featureService.Register(server, testMode);
    if (!path.empty()) {
        server.Get("/wms", [&](const httplib::Request &request, httplib::Response &response) {
            const std::string kind = Parameter(request, "REQUEST");
            if (strcasecmp(kind.c_str(), "GetCapabilities") == 0) {
                response.set_content(Capabilities(map, layer, address),
                                     "application/vnd.ogc.wms_xml");
                return;
            }
            if (strcasecmp(kind.c_str(), "GetMap") != 0) {
                response.status = 400;
                return;
            }
            double box[4] = {};
            if (std::sscanf(Parameter(request, "BBOX").c_str(), "%lf,%lf,%lf,%lf", &box[0], &box[1],
                            &box[2], &box[3]) != 4) {
                response.status = 400;
                return;
            }
            std::string srs = Parameter(request, "SRS");
            if (srs.empty())
                srs = Parameter(request, "CRS");
            Reply(response, map.Render(srs.empty() ? "EPSG:4326" : srs, box[0], box[1], box[2],
                                       box[3], std::atoi(Parameter(request, "WIDTH").c_str()),
                                       std::atoi(Parameter(request, "HEIGHT").c_str())));
        });
        // Tiles of level z: squares of levelZeroSize / 2^z counted from (west,
        // north), row 0 at the north.
        auto serveTiles = [&](const char *pattern, const char *srs, double west, double north,
                              double levelZeroSize, uint64_t columnsAtZero) {
            server.Get(pattern, [&map, srs, west, north, levelZeroSize, columnsAtZero](
                                    const httplib::Request &request, httplib::Response &response) {
                // Only tiles of the pyramid: anything else would warp an
                // extent far outside the world (minutes in the renderer).
                uint32_t z = 0, x = 0, y = 0;
                if (!ReadTileNumber(request.matches[2].str(), 30, z) ||
                    !ReadTileNumber(request.matches[3].str(), (columnsAtZero << z) - 1, x) ||
                    !ReadTileNumber(request.matches[4].str(), (uint64_t(1) << z) - 1, y)) {
                    response.status = 404;
                    return;
                }
                const double size = levelZeroSize / std::ldexp(1.0, int(z));
                const double tileWest = west + x * size;
                const double tileNorth = north - y * size;
                Reply(response, map.Render(srs, tileWest, tileNorth - size, tileWest + size,
                                           tileNorth, 256, 256));
            });
        };
        serveTiles(R"(/tiles/([^/]+)/(\d+)/(\d+)/(\d+)\.png)", "EPSG:4326", -180.0, 90.0, 180.0,
                   2);
        serveTiles(R"(/xyz/([^/]+)/(\d+)/(\d+)/(\d+)\.png)", "EPSG:3857", -kMercatorHalf,
                   kMercatorHalf, 2 * kMercatorHalf, 1);
    }

    const int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1)
                               : server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        std::fprintf(stderr, "orbelune-serve: cannot listen\n");
        return 1;
    }
    address = "http://127.0.0.1:" + std::to_string(bound);
    std::atomic<bool> stopping{false};
    std::atomic<bool> listenReturned{false};
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        stopping = true;
        // stop() is ignored until the server runs, and a signal may come
        // between the printed address and the start of listening: repeat it
        // until listening has ended.
        while (!listenReturned) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::printf("127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    server.ListenAfterBind();
    listenReturned = true;
    // Stopped by a signal, or the server failed: wake the waiting thread.
    if (!stopping)
        pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}
