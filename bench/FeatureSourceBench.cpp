/*
 * Measures feature sources in pairs: one benchmark calls the project's own classes, its partner
 * does the underlying work directly. Sources are created before the timed loops start, so the
 * hand-out loops measure the lookup of a source that already exists. The PostGIS benchmarks get
 * theirs from PostGISSource, which marks the run as skipped itself before returning null, so a
 * caller can simply return.
 */
#include <benchmark/benchmark.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "FeatureBenchSupport.h"
#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLFeature.h"
#include "FeatureClass/CSpatialCursor.h"
#include "FeatureClass/FeatureSource.h"
#include "FeatureClass/FeatureSourceFactory.h"
#include "platform/gdalbuild/GdalBuild.h"
#include "platform/oleaut/OleAuto.h"
#include "platform/text/Utf16.h"
#include "support/PointsDataset.h"

// Hand-outs of a cached source against the check each one makes: a shapefile
// source tests its three files, a PostGIS source runs "SELECT 1" on its
// connection. The hand-out should cost little more than that check.
// The PostGIS pair needs the test server: `bash scripts/pgtest.sh start
// /tmp/pg.env` and ORBELUNE_PGTEST_STATE=/tmp/pg.env.

namespace {

namespace fs = std::filesystem;

// The dataset stays in the temp folder between runs and is made only when points.shp is missing.
// Its 100 points have no bearing on the timings, since neither shapefile benchmark reads a feature
// in its loop.
const fs::path &Shapefile() {
    static const fs::path path = [] {
        const fs::path folder = fs::temp_directory_path() / "orbelune-bench-shp";
        fs::create_directories(folder);
        const fs::path file = folder / "points.shp";
        if (!fs::exists(file))
            test::MakePointsDataset("ESRI Shapefile", file, "points", 100);
        return file;
    }();
    return path;
}

void BM_ShapefileHandOut(benchmark::State &state) {
    const std::wstring path = platform::Utf8ToWide(Shapefile().string());
    FeatureSourceFactory &factory = FeatureSourceFactory::Instance();
    // Creates the source once outside the timing; the loop then asks for it by the same path,
    // which serves as its connection string.
    if (!factory.CreateFeatureSource(path)) {
        state.SkipWithError("shapefile source refused");
        return;
    }
    for (auto _ : state) {
        FeatureSource *source = factory.GetFeatureSourceByConnStr(path.c_str(), nullptr);
        if (!source) {
            state.SkipWithError("hand-out failed");
            break;
        }
        benchmark::DoNotOptimize(source);
    }
}
BENCHMARK(BM_ShapefileHandOut);

void BM_ShapefileFileChecks(benchmark::State &state) {
    // The path without its extension. concat() appends text with no separator, so "points" becomes
    // "points.shp", "points.dbf" and "points.shx" in turn.
    const fs::path base = fs::path(Shapefile()).replace_extension();
    for (auto _ : state) {
        std::error_code error;
        bool all = true;
        // The error_code overload reports trouble as false instead of throwing. Once one file is
        // missing, the && skips the remaining checks.
        for (const char *extension : {".shp", ".dbf", ".shx"})
            all = all && fs::exists(fs::path(base).concat(extension), error);
        if (!all) {
            state.SkipWithError("files missing");
            break;
        }
    }
}
BENCHMARK(BM_ShapefileFileChecks);

// Takes the server's address and login from the state file named by the environment variable. Null
// means the benchmark has already been marked as skipped, either for want of a server or because
// the factory refused the connection.
FeatureSource *PostGISSource(benchmark::State &state) {
    const char *stateFile = std::getenv("ORBELUNE_PGTEST_STATE");
    const auto fixture = test::ReadPostgresFixture(stateFile ? stateFile : "");
    if (!fixture) {
        state.SkipWithError("no test server: see the comment at the top of the file");
        return nullptr;
    }
    auto value = [&](const char *key) { return platform::Utf8ToWide(fixture->at(key)); };
    FeatureSource *source = FeatureSourceFactory::Instance().CreatePostGISFeatureSource(
        value("PGTEST_HOST"), value("PGTEST_PORT"), value("PGTEST_DATABASE"), value("PGTEST_USER"),
        value("PGTEST_PASSWORD"));
    if (!source)
        state.SkipWithError("PostGIS source refused");
    return source;
}

void BM_PostGISHandOut(benchmark::State &state) {
    FeatureSource *source = PostGISSource(state);
    if (!source)
        return;
    // The string is read back from the source, not put together here, so the lookup uses the
    // source's own form of it.
    const std::wstring connection = source->GetConnectionString();
    for (auto _ : state) {
        if (!FeatureSourceFactory::Instance().GetFeatureSourceByConnStr(connection.c_str(),
                                                                        nullptr)) {
            state.SkipWithError("hand-out failed");
            break;
        }
    }
}
// Wall time, because the thread spends the round trip to the server waiting, and CPU time would
// hardly show it.
BENCHMARK(BM_PostGISHandOut)->UseRealTime();

void BM_PostGISSelectOne(benchmark::State &state) {
    FeatureSource *source = PostGISSource(state);
    if (!source)
        return;
    GDALDataset *dataSource = source->GetOGRDataSource();
    for (auto _ : state) {
        // Only a result of 1 counts as a live connection; anything else ends the run with an
        // error.
        if (gdalbuild::TestConnection(dataSource) != 1) {
            state.SkipWithError("connection lost");
            break;
        }
    }
}
BENCHMARK(BM_PostGISSelectOne)->UseRealTime();

// The feature cursor over the 10,000-point table against OGR's PostgreSQL
// driver reading the same fields on a layer of its own.
void BM_PostGISCursor(benchmark::State &state) {
    FeatureSource *source = PostGISSource(state);
    // A null source leaves points null too, so one check covers both a missing server and a
    // missing table.
    CFeatureClass *points = source ? source->OpenFeatureClass(L"points") : nullptr;
    if (!points) {
        state.SkipWithError("no points table");
        return;
    }
    featurebench::PageAll(state, points, test::kPointCount);
}
BENCHMARK(BM_PostGISCursor)->Unit(benchmark::kMillisecond);

void BM_PostGISOgrDriver(benchmark::State &state) {
    FeatureSource *source = PostGISSource(state);
    if (!source)
        return;
    int64_t features = 0;
    for (auto _ : state) {
        // A fresh layer for each pass, released at the end of it, so reading starts at the first
        // feature without a reset.
        OGRLayer *layer = source->GetOGRDupLayer(L"points");
        if (!layer) {
            state.SkipWithError("no points table");
            break;
        }
        // The geometry is left out of the read because only the three fields are wanted. OGR
        // expects the list to end in a null pointer, and the setting has to be made again on each
        // new layer.
        const char *ignored[] = {"OGR_GEOMETRY", nullptr};
        layer->SetIgnoredFields(ignored);
        while (OGRFeature *feature = layer->GetNextFeature()) {
            // Reads the fields by position and folds them into one number, so the compiler can't
            // drop the reads. The string is copied because OGR's pointer refers to storage of its
            // own.
            int64_t sum = feature->GetFieldAsInteger(0);
            sum += static_cast<int64_t>(std::string(feature->GetFieldAsString(1)).size());
            sum += static_cast<int64_t>(feature->GetFieldAsDouble(2));
            benchmark::DoNotOptimize(sum);
            OGRFeature::DestroyFeature(feature);
            ++features;
        }
        gdalbuild::ReleaseLayer(layer);
    }
    // The count runs over all passes, which is what the items-per-second figure needs.
    state.SetItemsProcessed(features);
}
BENCHMARK(BM_PostGISOgrDriver)->Unit(benchmark::kMillisecond);

} // namespace
