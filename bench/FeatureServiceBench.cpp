/*
 * Times two ways of paging the same points: through a FeatureService answering on a thread of this
 * process, and through a local cursor on the file it serves. The service run installs g_engine
 * through DataEngineAccess, which is how the definition and page requests come to go over HTTP,
 * and takes it out again before the server stops. ServedGeoPackage supplies both runs with one
 * file, made on first use.
 */
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "FeatureBenchSupport.h"
#include "FeatureClass/DataEngineAccess.h"
#include "FeatureService.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/FeatureServiceExchange.h"
#include "platform/oleaut/OleAuto.h"
#include "platform/text/Utf16.h"
#include "support/NullDataEngine.h"
#include "support/PointsDataset.h"
#include "support/ServedLayerRecord.h"

// Paging a layer through the feature web service (orbelune-serve's service,
// served in this process over HTTP on 127.0.0.1, pages of 10000) against the
// local cursor over the same GeoPackage, both reading every field of
// 100,000 points (ID, NAME, V). The ratio is what a served layer costs.

namespace {

namespace fs = std::filesystem;

constexpr int kServedPoints = 100000;

// A served.gpkg left in the temp folder by an earlier run is taken as it is, so a new
// kServedPoints takes effect only once that file is deleted. An empty path means the dataset could
// not be made.
const fs::path &ServedGeoPackage() {
    static const fs::path path = []() -> fs::path {
        const fs::path folder = fs::temp_directory_path() / "orbelune-bench-service";
        fs::create_directories(folder);
        const fs::path file = folder / "served.gpkg";
        if (fs::exists(file))
            return file;
        return test::MakePointsDataset("GPKG", file, "points", kServedPoints) ? file : fs::path();
    }();
    return path;
}

// The data engine's web-service exchanges over HTTP, nothing else.
class ServiceEngine : public test::NullDataEngine {
public:
    bool getFeatureLayerDefine(FILEHANDLE &handle, const std::wstring &path,
                               const std::wstring &name) override {
        return featureexchange::GetDefinition(handle, path, name);
    }
    bool getFeatureLayerData(FILEHANDLE &handle, const std::wstring &query,
                             const std::wstring &where, const std::wstring &srs,
                             const std::wstring &geometry, const std::wstring &fields) override {
        return featureexchange::GetPage(handle, query, where, srs, geometry, fields);
    }
    bool CloseHandle(FILEHANDLE &handle) override {
        handle.init();
        return true;
    }
};

ServiceEngine g_engine;

void BM_ServicePaging(benchmark::State &state) {
    FeatureService service;
    if (ServedGeoPackage().empty() || !service.Open(ServedGeoPackage().string())) {
        state.SkipWithError("GeoPackage refused");
        return;
    }
    httplib::Server server;
    service.Register(server, false);
    const int port = server.bind_to_any_port("127.0.0.1");
    // The port is bound before the thread starts, so the record below can name it. The thread then
    // stays in listen_after_bind until server.stop().
    std::thread listener([&] { server.listen_after_bind(); });
    DataEngineAccess::SetLookup([]() -> Kelvoran * { return &g_engine; });
    FEATUREINFO record = test::ServedLayerRecord(L"points", port);
    auto *featureClass = new CFeatureClass(&record);
    bool ready = false;
    try {
        // Init can throw a long. Catching it here lets control reach the shutdown below: a
        // std::thread destroyed while still joinable ends the whole process.
        ready = featureClass->Init(nullptr);
    } catch (long) {
    }
    if (!ready)
        state.SkipWithError("the service refused the definition");
    else
        featurebench::PageAll(state, featureClass, kServedPoints);
    // The class goes first, while the engine and the server are still there. stop() has to precede
    // join(), which would otherwise wait on a thread that is still listening.
    featureClass->Release();
    DataEngineAccess::SetLookup(nullptr);
    server.stop();
    listener.join();
}
// Wall time, because the server handles requests on other threads, whose work the benchmark
// thread's CPU time leaves out.
BENCHMARK(BM_ServicePaging)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LocalCursorOfTheServedFile(benchmark::State &state) {
    featurebench::PageLocalClass(state, ServedGeoPackage(), L"points", kServedPoints);
}
BENCHMARK(BM_LocalCursorOfTheServedFile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
