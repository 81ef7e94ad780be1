#include <benchmark/benchmark.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/text/Utf16.h"

#include "FeatureBenchSupport.h"

// The feature cursor's paging against OGR's own GetNextFeature over the same
// fields of a 1,000,000-point GeoPackage with 10 attributes (goal: the
// cursor at 0.8x OGR's rate or better). The cursor reads every field into
// VARIANTs and pages 2000 features at a time; OGR's loop reads each field's
// value once, as a caller would. Three ways: every record, the half a where
// clause selects, and every record with its geometry as text (the form the
// cursor hands out).

namespace {

namespace fs = std::filesystem;

constexpr int kFeatureCount = 1000000;
constexpr int kTextFields = 3;
constexpr int kIntegerFields = 4;
constexpr int kRealFields = 3;

// The points GeoPackage of `count` features, made once per count.
fs::path MakeGeoPackage(int count) {
    const fs::path folder = fs::temp_directory_path() / "orbelune-bench-cursor";
    fs::create_directories(folder);
    const fs::path file =
        folder / (count == kFeatureCount ? "million.gpkg" : std::to_string(count) + ".gpkg");
    if (fs::exists(file))
        return file;
    GDALAllRegister();
    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    std::unique_ptr<GDALDataset> dataset(
        driver->Create(file.string().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    OGRLayer *layer = dataset->CreateLayer("points", &wgs84, wkbPoint, nullptr);
    for (int i = 0; i < kIntegerFields; ++i) {
        OGRFieldDefn field(("I" + std::to_string(i)).c_str(), OFTInteger);
        layer->CreateField(&field);
    }
    for (int i = 0; i < kTextFields; ++i) {
        OGRFieldDefn field(("T" + std::to_string(i)).c_str(), OFTString);
        layer->CreateField(&field);
    }
    for (int i = 0; i < kRealFields; ++i) {
        OGRFieldDefn field(("R" + std::to_string(i)).c_str(), OFTReal);
        layer->CreateField(&field);
    }
    if (layer->StartTransaction() != OGRERR_NONE)
        return fs::path();
    for (int n = 0; n < count; ++n) {
        OGRFeature feature(layer->GetLayerDefn());
        for (int i = 0; i < kIntegerFields; ++i)
            feature.SetField(i, n + i);
        for (int i = 0; i < kTextFields; ++i)
            feature.SetField(kIntegerFields + i, ("name" + std::to_string(n)).c_str());
        for (int i = 0; i < kRealFields; ++i)
            feature.SetField(kIntegerFields + kTextFields + i, n * 0.25 + i);
        OGRPoint point(-180.0 + (n % 1000) * 0.36, -89.0 + (n / 1000) * 0.178);
        feature.SetGeometry(&point);
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            return fs::path();
    }
    return layer->CommitTransaction() == OGRERR_NONE ? file : fs::path();
}

const fs::path &GeoPackage(int count) {
    static std::map<int, fs::path> made;
    auto found = made.find(count);
    if (found == made.end())
        found = made.emplace(count, MakeGeoPackage(count)).first;
    return found->second;
}

// The argument is the feature count: a million, and 10,000 where a fixed
// cost per read shows.
void BM_CursorPaging(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    featurebench::PageLocalClass(state, GeoPackage(count), L"points", count);
}
BENCHMARK(BM_CursorPaging)->Unit(benchmark::kMillisecond)->Arg(kFeatureCount)->Iterations(3);
BENCHMARK(BM_CursorPaging)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(100);

enum class Way { kEvery, kWhere, kGeometry };

// Half the records: the integer field I0 counts them.
std::string HalfClause(int count) {
    return "I0 >= " + std::to_string(count / 2);
}

void CursorRead(benchmark::State &state, Way way) {
    const int count = static_cast<int>(state.range(0));
    CSpatialFitler filter;
    int expected = count;
    if (way == Way::kWhere) {
        filter.PutWhereClause(platform::Utf8ToWide(HalfClause(count)));
        expected = count - count / 2;
    }
    filter.PutIgnoreGeometry(way != Way::kGeometry);
    featurebench::PageLocalClass(state, GeoPackage(count), L"points", expected, &filter);
}

void BM_CursorWhere(benchmark::State &state) {
    CursorRead(state, Way::kWhere);
}
BENCHMARK(BM_CursorWhere)->Unit(benchmark::kMillisecond)->Arg(kFeatureCount)->Iterations(3);
BENCHMARK(BM_CursorWhere)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(100);

void BM_CursorGeometry(benchmark::State &state) {
    CursorRead(state, Way::kGeometry);
}
BENCHMARK(BM_CursorGeometry)->Unit(benchmark::kMillisecond)->Arg(kFeatureCount)->Iterations(3);
BENCHMARK(BM_CursorGeometry)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(100);

void OgrRead(benchmark::State &state, Way way) {
    const int count = static_cast<int>(state.range(0));
    GDALAllRegister();
    std::unique_ptr<GDALDataset> dataset(static_cast<GDALDataset *>(
        GDALOpenEx(GeoPackage(count).string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                   nullptr, nullptr)));
    OGRLayer *layer = dataset ? dataset->GetLayerByName("points") : nullptr;
    if (!layer) {
        state.SkipWithError("GeoPackage refused");
        return;
    }
    const char *ignored[] = {"OGR_GEOMETRY", nullptr};
    if (way != Way::kGeometry)
        layer->SetIgnoredFields(ignored);
    if (way == Way::kWhere)
        layer->SetAttributeFilter(HalfClause(count).c_str());
    int64_t features = 0;
    for (auto _ : state) {
        layer->ResetReading();
        while (OGRFeature *feature = layer->GetNextFeature()) {
            int64_t sum = feature->GetFID();
            for (int i = 0; i < kIntegerFields; ++i)
                sum += feature->GetFieldAsInteger(i);
            for (int i = 0; i < kTextFields; ++i)
                sum += static_cast<int64_t>(
                    std::string(feature->GetFieldAsString(kIntegerFields + i)).size());
            for (int i = 0; i < kRealFields; ++i)
                sum += static_cast<int64_t>(
                    feature->GetFieldAsDouble(kIntegerFields + kTextFields + i));
            if (way == Way::kGeometry) {
                if (const OGRGeometry *geometry = feature->GetGeometryRef()) {
                    char *wkt = nullptr;
                    if (geometry->exportToWkt(&wkt) == OGRERR_NONE)
                        sum += static_cast<int64_t>(std::string(wkt).size());
                    CPLFree(wkt);
                }
            }
            benchmark::DoNotOptimize(sum);
            OGRFeature::DestroyFeature(feature);
            ++features;
        }
    }
    state.SetItemsProcessed(features);
}

void BM_OgrGetNextFeature(benchmark::State &state) {
    OgrRead(state, Way::kEvery);
}
BENCHMARK(BM_OgrGetNextFeature)->Unit(benchmark::kMillisecond)->Arg(kFeatureCount)->Iterations(3);
BENCHMARK(BM_OgrGetNextFeature)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(100);

void BM_OgrWhere(benchmark::State &state) {
    OgrRead(state, Way::kWhere);
}
BENCHMARK(BM_OgrWhere)->Unit(benchmark::kMillisecond)->Arg(kFeatureCount)->Iterations(3);
BENCHMARK(BM_OgrWhere)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(100);

void BM_OgrGeometry(benchmark::State &state) {
    OgrRead(state, Way::kGeometry);
}
BENCHMARK(BM_OgrGeometry)->Unit(benchmark::kMillisecond)->Arg(kFeatureCount)->Iterations(3);
BENCHMARK(BM_OgrGeometry)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(100);

} // namespace
