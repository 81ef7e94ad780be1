// The whole load of a local feature layer over the world-atlas countries at
// 1:10m as a shapefile: the layer's set-up (source opened, spatial index
// built, coordinate system, fields, statistics, grid) and every cell's record
// written by the layer source parser and read back by the record reader;
// against GDAL's own vector translation of the same shapefile into the
// Memory driver (ogr2ogr -f Memory through the library).
#include <benchmark/benchmark.h>

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogrsf_frmts.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/FeatureBlockRecord.h"
#include "FeatureLayer/FeatureLayerSourceParser.h"
#include "platform/text/Utf16.h"
#include "scene/CMemoryStream.h"
#include "support/TempFolder.h"
#include "support/WorldAtlas.h"

namespace {

// The countries as a UTF-8 shapefile in a folder of the process's own; empty
// when the world-atlas data has not been fetched.
const std::string &CountriesShapefile() {
    static test::TempFolder folder;
    static const std::string path = [] {
        const std::string atlas = testpoly::WorldAtlasFolder();
        if (atlas.empty())
            return std::string();
        GDALAllRegister();
        std::unique_ptr<GDALDataset> source(GDALDataset::Open(
            (atlas + "/countries-10m.json").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
        if (!source)
            return std::string();
        const std::string target = (folder / "countries.shp").string();
        std::vector<std::string> arguments = {"-f",     "ESRI Shapefile", "-a_srs",
                                              "EPSG:4326", "-nlt",         "MULTIPOLYGON",
                                              "-lco",   "ENCODING=UTF-8", "countries"};
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        GDALVectorTranslateOptions *options = GDALVectorTranslateOptionsNew(argv.data(), nullptr);
        GDALDatasetH handle = source.get();
        GDALDatasetH written = GDALVectorTranslate(target.c_str(), nullptr, 1, &handle, options,
                                                   nullptr);
        GDALVectorTranslateOptionsFree(options);
        if (!written)
            return std::string();
        GDALClose(written);
        return target;
    }();
    return path;
}

void BM_FeatureLayerWholeLoad(benchmark::State &state) {
    const std::string &path = CountriesShapefile();
    if (path.empty()) {
        state.SkipWithError("world-atlas data not fetched");
        return;
    }
    const std::filesystem::path index = std::filesystem::path(path).replace_extension(".qix");
    const std::wstring layerInfo = platform::Utf8ToWide(path);
    int64_t features = 0, cells = 0;
    for (auto _ : state) {
        // The spatial index is built anew every time.
        std::filesystem::remove(index);
        long code = 0;
        std::unique_ptr<CFeatureLayer> layer(
            FeatureLayerSourceParser::Instance().CreateLayer(nullptr, layerInfo, L"", &code));
        if (!layer || code != 0) {
            state.SkipWithError("the layer could not be set up");
            return;
        }
        FeatureRecordLayout layout;
        layout.fields = &layer->GetFields();
        const int64_t count = int64_t(layer->GetBlockCount());
        for (int64_t id = 0; id < count; ++id) {
            layer->SetBlockState(uint64_t(id), CFeatureLayer::kBlockLoading);
            CMemoryStream stream;
            if (!FeatureLayerSourceParser::Instance().getFeatureData(stream, id, layer.get()))
                continue;
            FeatureBlockContent content;
            ReadFeatureBlockRecord(stream.GetData(), size_t(stream.Tell()), layout, content);
            features += int64_t(content.features.size());
        }
        cells += count;
    }
    state.counters["features"] = benchmark::Counter(double(features), benchmark::Counter::kAvgIterations);
    state.counters["cells"] = benchmark::Counter(double(cells), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FeatureLayerWholeLoad)->Unit(benchmark::kMillisecond);

// Not a peer: what OGR alone does for the whole load, the floor of the load
// while it reads through OGR. The index built as the set-up builds it, then
// each cell's features fetched through the spatial filter on the cell, as
// the layer source parser asks for them; nothing written, nothing read back.
void BM_FeatureLayerWholeLoadOgrReads(benchmark::State &state) {
    const std::string &path = CountriesShapefile();
    if (path.empty()) {
        state.SkipWithError("world-atlas data not fetched");
        return;
    }
    const std::filesystem::path index = std::filesystem::path(path).replace_extension(".qix");
    int64_t features = 0;
    for (auto _ : state) {
        std::filesystem::remove(index);
        {
            std::unique_ptr<GDALDataset> writable(GDALDataset::Open(
                path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
            OGRLayer *result =
                writable ? writable->ExecuteSQL("CREATE SPATIAL INDEX ON \"countries\" DEPTH 8",
                                                nullptr, nullptr)
                         : nullptr;
            if (result)
                writable->ReleaseResultSet(result);
        }
        std::unique_ptr<GDALDataset> source(
            GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
        OGRLayer *layer = source ? source->GetLayer(0) : nullptr;
        OGREnvelope extent;
        if (!layer || layer->GetExtent(&extent, FALSE) != OGRERR_NONE) {
            state.SkipWithError("the shapefile could not be read");
            return;
        }
        const GridExtent native{extent.MinX, extent.MinY, extent.MaxX, extent.MaxY};
        const BlockGridLayout grid = LayOutBlockGrid(
            layer->GetFeatureCount(TRUE), GeometryPolygon,
            layer->TestCapability("FastGetFeatureByFID") != 0, native, native);
        const double half = grid.cellSize / 2;
        for (int32_t column = 0; column < grid.columns; ++column)
            for (int32_t row = 0; row < grid.rows; ++row) {
                const double x = extent.MinX + (column + 0.5) * grid.cellSize;
                const double y = extent.MinY + (row + 0.5) * grid.cellSize;
                layer->SetSpatialFilterRect(x - half, y - half, x + half, y + half);
                layer->ResetReading();
                while (std::unique_ptr<OGRFeature> feature{layer->GetNextFeature()})
                    ++features;
            }
        layer->SetSpatialFilter(nullptr);
    }
    state.counters["features"] =
        benchmark::Counter(double(features), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FeatureLayerWholeLoadOgrReads)->Unit(benchmark::kMillisecond);

void BM_GdalVectorTranslateToMemory(benchmark::State &state) {
    const std::string &path = CountriesShapefile();
    if (path.empty()) {
        state.SkipWithError("world-atlas data not fetched");
        return;
    }
    std::unique_ptr<GDALDataset> source(
        GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    std::vector<std::string> arguments = {"-f", "Memory"};
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    GDALVectorTranslateOptions *options = GDALVectorTranslateOptionsNew(argv.data(), nullptr);
    int64_t features = 0;
    for (auto _ : state) {
        GDALDatasetH handle = source.get();
        GDALDatasetH copy = GDALVectorTranslate("", nullptr, 1, &handle, options, nullptr);
        if (!copy) {
            state.SkipWithError("the translation failed");
            break;
        }
        features += GDALDataset::FromHandle(copy)->GetLayer(0)->GetFeatureCount();
        GDALClose(copy);
    }
    GDALVectorTranslateOptionsFree(options);
    state.counters["features"] = benchmark::Counter(double(features), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GdalVectorTranslateToMemory)->Unit(benchmark::kMillisecond);

} // namespace
