#include <benchmark/benchmark.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/CCoordSystem.h"
#include "platform/text/Utf16.h"
#include "primitives/C2DPolygon.h"
#include "primitives/PrimitiveKinds.h"

#include "FeatureBenchSupport.h"

// The feature cursor's paging against OGR's own GetNextFeature over the same
// fields of a 1,000,000-point GeoPackage with 10 attributes (goal: the
// cursor at 0.8x OGR's rate or better). The cursor reads every field into
// VARIANTs and pages 2000 features at a time; OGR's loop reads each field's
// value once, as a caller would. Three ways: every record, the half a where
// clause selects, every record with its geometry as text (the form the
// cursor hands out), and the records within a scene polygon (a spatial
// filter; OGR given the same outline as its spatial filter).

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

enum class Way { kEvery, kWhere, kGeometry, kWithin };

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

// The spatial filter: a scene polygon (source points in degrees) over the
// middle of the points of `count` features, half their longitudes and half
// their latitudes, in the geographic system, with the number of points
// within it. Its corners lie between the points.
struct Within {
    std::unique_ptr<C2DPolygon> polygon;
    std::string wkt;
    int expected = 0;
};

const Within &WithinPolygon(int count) {
    static std::map<int, Within> made;
    auto found = made.find(count);
    if (found != made.end())
        return found->second;
    Within &within = made[count];
    RegisterPrimitiveFilterShapes();
    const uint32_t previous = CCoordSystem::SetCurrentCode(CCoordSystem::kGeographicCode);
    const double south = -89.0, north = south + (count / 1000) * 0.178;
    const double low = south + 0.25 * (north - south) + 0.01;
    const double high = north - 0.25 * (north - south) + 0.01;
    const std::vector<kmt::Vector3D> ring = {
        {-90.01, low, 0.0}, {90.01, low, 0.0}, {90.01, high, 0.0}, {-90.01, high, 0.0}};
    within.polygon = std::make_unique<C2DPolygon>(ring, 0x0000FF, 1.0, 0x00FF00, HeightAbsolute,
                                                  L"bench polygon");
    CSpatialFitler filter;
    filter.PutGeometryObj(within.polygon.get());
    within.wkt = platform::WideToUtf8(filter.GetGeometryWKT());
    CCoordSystem::SetCurrentCode(previous);
    OGRGeometry *outline = nullptr;
    if (OGRGeometryFactory::createFromWkt(within.wkt.c_str(), nullptr, &outline) == OGRERR_NONE) {
        for (int n = 0; n < count; ++n) {
            OGRPoint point(-180.0 + (n % 1000) * 0.36, -89.0 + (n / 1000) * 0.178);
            within.expected += point.Within(outline);
        }
    }
    delete outline;
    return within;
}

void BM_CursorWithin(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    const Within &within = WithinPolygon(count);
    if (within.expected == 0) {
        state.SkipWithError("the polygon holds no point");
        return;
    }
    const uint32_t previous = CCoordSystem::SetCurrentCode(CCoordSystem::kGeographicCode);
    CSpatialFitler filter;
    filter.PutGeometryObj(within.polygon.get());
    filter.PutSpatialRel(SpatialRelWithin);
    featurebench::PageLocalClass(state, GeoPackage(count), L"points", within.expected, &filter);
    CCoordSystem::SetCurrentCode(previous);
}
BENCHMARK(BM_CursorWithin)->Unit(benchmark::kMillisecond)->Arg(kFeatureCount)->Iterations(3);
BENCHMARK(BM_CursorWithin)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(100);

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
    // A spatial filter tests each feature's geometry: OGR must read it.
    if (way != Way::kGeometry && way != Way::kWithin)
        layer->SetIgnoredFields(ignored);
    if (way == Way::kWhere)
        layer->SetAttributeFilter(HalfClause(count).c_str());
    int64_t expected = -1;
    if (way == Way::kWithin) {
        const Within &within = WithinPolygon(count);
        OGRGeometry *outline = nullptr;
        OGRGeometryFactory::createFromWkt(within.wkt.c_str(), nullptr, &outline);
        layer->SetSpatialFilter(outline);
        delete outline;
        expected = within.expected;
    }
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
    // A spatial filter OGR applies by envelope only would pass more points
    // than lie within the outline: then the two reads are not the same work.
    if (expected >= 0 && features != expected * int64_t(state.iterations()))
        state.SkipWithError("OGR's spatial filter gave another count");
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

void BM_OgrWithin(benchmark::State &state) {
    OgrRead(state, Way::kWithin);
}
BENCHMARK(BM_OgrWithin)->Unit(benchmark::kMillisecond)->Arg(kFeatureCount)->Iterations(3);
BENCHMARK(BM_OgrWithin)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(100);

} // namespace
