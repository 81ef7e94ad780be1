#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "support/RandomPolygons.h"

// The Natural Earth polygons of the npm package world-atlas 2.0.2, which
// scripts/setup.sh fetches into a cache folder outside the repository:
// $ORBELUNE_DATA_CACHE/world-atlas/package, else
// ~/.cache/orbelune/world-atlas/package. Read through GDAL's TopoJSON driver.
namespace testpoly {

// The folder holding land-10m.json and countries-10m.json; empty when the
// data has not been fetched (no network when the setup ran).
inline std::string WorldAtlasFolder() {
    std::vector<std::filesystem::path> candidates;
    if (const char *cache = std::getenv("ORBELUNE_DATA_CACHE"); cache && *cache)
        candidates.emplace_back(std::filesystem::path(cache) / "world-atlas" / "package");
    if (const char *home = std::getenv("HOME"); home && *home)
        candidates.emplace_back(std::filesystem::path(home) / ".cache" / "orbelune" /
                                "world-atlas" / "package");
    for (const auto &folder : candidates)
        if (std::filesystem::exists(folder / "land-10m.json"))
            return folder.string();
    return {};
}

// Every polygon of the layer (each part of a multi-polygon on its own) with
// x = longitude and y = latitude in degrees, rings closed as the file holds
// them, the outer ring first. Empty when the file cannot be read.
inline std::vector<Polygon> LoadWorldAtlasPolygons(const std::string &file,
                                                   const std::string &layerName) {
    GDALAllRegister();
    std::vector<Polygon> polygons;
    std::unique_ptr<GDALDataset> dataset(
        GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    if (!dataset)
        return polygons;
    OGRLayer *layer = dataset->GetLayerByName(layerName.c_str());
    if (!layer)
        return polygons;
    auto addPolygon = [&polygons](const OGRPolygon &source) {
        Polygon polygon;
        auto addRing = [&polygon](const OGRLinearRing &ring) {
            polygon.ringStarts.push_back(static_cast<int>(polygon.points.size()));
            for (int i = 0; i < ring.getNumPoints(); ++i)
                polygon.points.emplace_back(ring.getX(i), ring.getY(i));
            polygon.vertexCount += ring.getNumPoints() - 1;
        };
        if (!source.getExteriorRing() || source.getExteriorRing()->getNumPoints() == 0)
            return;
        addRing(*source.getExteriorRing());
        for (int h = 0; h < source.getNumInteriorRings(); ++h) {
            addRing(*source.getInteriorRing(h));
            ++polygon.holeCount;
        }
        polygons.push_back(std::move(polygon));
    };
    layer->ResetReading();
    for (auto &feature : *layer) {
        const OGRGeometry *geometry = feature->GetGeometryRef();
        if (!geometry)
            continue;
        switch (wkbFlatten(geometry->getGeometryType())) {
        case wkbPolygon:
            addPolygon(*geometry->toPolygon());
            break;
        case wkbMultiPolygon:
            for (const OGRPolygon *part : *geometry->toMultiPolygon())
                addPolygon(*part);
            break;
        default:
            break;
        }
    }
    return polygons;
}

} // namespace testpoly
