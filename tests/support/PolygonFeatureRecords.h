#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "FeatureLayer/FeatureBlockRecord.h"
#include "scene/CMemoryStream.h"

// Polygon features as feature-block records: the tests' and benchmarks'
// way of feeding polygon blocks, from hand-made rings or from a vector file.
namespace testpoly {

// A ring of (longitude, latitude) degrees, closed by the caller.
using Ring = std::vector<std::pair<double, double>>;

// A feature of a record: its rings (parts), altitude and the text of its
// one field, VALUE.
struct TestFeature {
    TestFeature(uint32_t id_, std::vector<Ring> rings_, double altitude_ = 0.0,
                std::string value_ = {})
        : id(id_), rings(std::move(rings_)), altitude(altitude_), value(std::move(value_)) {}
    uint32_t id;
    std::vector<Ring> rings;
    double altitude;
    std::string value;
};

// A record of the current version over a layer whose one field is text.
inline std::vector<uint8_t> MakeFeatureRecord(const std::vector<TestFeature> &features) {
    CMemoryStream stream;
    FeatureBlockRecordWriter writer(stream);
    for (const TestFeature &feature : features) {
        writer.BeginFeature(feature.id);
        writer.WriteText(feature.value);
        std::vector<int32_t> starts;
        std::vector<kmt::Vector3D> points;
        for (const Ring &ring : feature.rings) {
            starts.push_back(int32_t(points.size()));
            for (const auto &[x, y] : ring)
                points.emplace_back(x, y, feature.altitude);
        }
        writer.WriteGeometry(starts, points);
    }
    writer.Finish();
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell());
}

// The polygons of a layer, one feature per file feature (every ring of a
// multipolygon in order: exterior, its holes, the next exterior, ...), ids
// from 1, filed into square cells of `cellDegrees` by their envelope's
// centre, as a layer's grid cuts them. Names from the "name" field;
// `polygons` counts the single polygons.
struct FeatureCells {
    std::map<int64_t, std::vector<TestFeature>> cells;
    std::map<uint32_t, std::string> names;
    size_t features = 0;
    size_t polygons = 0;
};
inline FeatureCells LoadFeatureCells(const std::string &file, const char *layerName,
                                     double cellDegrees) {
    FeatureCells out;
    GDALAllRegister();
    std::unique_ptr<GDALDataset> dataset(
        GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    OGRLayer *layer = dataset ? dataset->GetLayerByName(layerName) : nullptr;
    if (!layer)
        return out;
    const int columns = int(std::ceil(360.0 / cellDegrees));
    uint32_t id = 0;
    for (auto &feature : *layer) {
        const OGRGeometry *geometry = feature->GetGeometryRef();
        if (!geometry)
            continue;
        TestFeature made(id + 1, {});
        auto addPolygon = [&](const OGRPolygon &polygon) {
            auto addRing = [&](const OGRLinearRing *ring) {
                Ring points;
                for (int i = 0; ring && i < ring->getNumPoints(); ++i)
                    points.emplace_back(ring->getX(i), ring->getY(i));
                made.rings.push_back(std::move(points));
            };
            addRing(polygon.getExteriorRing());
            for (int h = 0; h < polygon.getNumInteriorRings(); ++h)
                addRing(polygon.getInteriorRing(h));
            ++out.polygons;
        };
        const auto type = wkbFlatten(geometry->getGeometryType());
        if (type == wkbPolygon)
            addPolygon(*geometry->toPolygon());
        else if (type == wkbMultiPolygon)
            for (const OGRPolygon *part : *geometry->toMultiPolygon())
                addPolygon(*part);
        else
            continue;
        ++id;
        OGREnvelope envelope;
        geometry->getEnvelope(&envelope);
        const int column =
            int(std::floor(((envelope.MinX + envelope.MaxX) / 2 + 180.0) / cellDegrees));
        const int row = int(std::floor(((envelope.MinY + envelope.MaxY) / 2 + 90.0) / cellDegrees));
        out.names[id] = feature->GetFieldAsString("name");
        out.cells[int64_t(row) * columns + column + 1].push_back(std::move(made));
        ++out.features;
    }
    return out;
}

} // namespace testpoly
