#pragma once

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

// Vector test data made with GDAL, for the tests and the benchmarks
// (header-only: the benchmarks link no test support library).
namespace test {

inline constexpr int kPointCount = 10000;

// Writes `count` points (ID, NAME, V) in WGS 84 with GDAL's driver into a new
// dataset at `path`, one layer named `layer`. False when GDAL refuses.
inline bool MakePointsDataset(const char *driverName, const std::filesystem::path &path,
                              const char *layerName = "points", int count = kPointCount) {
    GDALAllRegister();
    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName(driverName);
    if (!driver)
        return false;
    std::unique_ptr<GDALDataset> dataset(
        driver->Create(path.string().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset)
        return false;
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer *layer = dataset->CreateLayer(layerName, &wgs84, wkbPoint, nullptr);
    if (!layer)
        return false;
    OGRFieldDefn id("ID", OFTInteger);
    OGRFieldDefn name("NAME", OFTString);
    OGRFieldDefn value("V", OFTReal);
    if (layer->CreateField(&id) != OGRERR_NONE || layer->CreateField(&name) != OGRERR_NONE ||
        layer->CreateField(&value) != OGRERR_NONE)
        return false;
    if (layer->StartTransaction() != OGRERR_NONE)
        return false;
    for (int i = 0; i < count; ++i) {
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField("ID", i);
        feature.SetField("NAME", ("p" + std::to_string(i)).c_str());
        feature.SetField("V", i * 0.5);
        OGRPoint point(-180.0 + (i % 100) * 3.6, -89.0 + (i / 100) * 1.78);
        feature.SetGeometry(&point);
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    return layer->CommitTransaction() == OGRERR_NONE;
}

// The state file of this test run's server: $ORBELUNE_PGTEST_STATE when set,
// else under a folder of runs ("…/") the one scripts/pgtest.sh named after
// $ORBELUNE_PGTEST_RUN or the process that started both (ctest).
inline std::filesystem::path PostgresStateFile(const std::string &stateFileOrRuns) {
    if (const char *state = std::getenv("ORBELUNE_PGTEST_STATE"); state && *state)
        return state;
    if (stateFileOrRuns.empty() || stateFileOrRuns.back() != '/')
        return stateFileOrRuns;
    const char *run = std::getenv("ORBELUNE_PGTEST_RUN");
    const std::string id = run && *run ? std::string(run) : std::to_string(getppid());
    return stateFileOrRuns + "pgtest." + id + ".env";
}

// The connection details scripts/pgtest.sh left in its state file (keys
// PGTEST_HOST, PGTEST_PORT, PGTEST_DATABASE, PGTEST_USER, PGTEST_PASSWORD,
// ...); none when no server runs.
inline std::optional<std::map<std::string, std::string>>
ReadPostgresFixture(const std::string &stateFileOrRuns) {
    std::ifstream file(PostgresStateFile(stateFileOrRuns));
    if (!file)
        return std::nullopt;
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(file, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    if (!values.count("PGTEST_PORT"))
        return std::nullopt;
    return values;
}

inline constexpr const char *kNoPostgresMessage =
    "PostgreSQL server not installed: run scripts/setup.sh";

} // namespace test
