// orbelune-terrain: turns a DEM GeoTIFF (and optional images) into a terrain
// store the engine opens with registerTerrainLayer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <filesystem>
#include <memory>

#include <ogr_spatialref.h>

#include "CityGenerator.h"
#include "TerrainBuild.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "platform/dataengine/StoreImporter.h"
#include "platform/text/Utf16.h"
#include "viewer/AviWriter.h"

namespace {

// Usage on stdout when asked for (--help), on stderr after a wrong command line.
void Usage(std::FILE *out) {
    std::fputs("usage: orbelune-terrain --dem DEM.tif [--image IMG.tif]... --out FILE\n"
               "                        [--levels [FIRST-]LAST] [--password P]\n"
               "       orbelune-terrain --demo-dem OUT.tif [--seed N]\n"
               "       orbelune-terrain --demo-clip OUT.avi\n"
               "       orbelune-terrain --demo-city OUT.store\n"
               "The terrain is registered under the output file's name. Levels 0-18; without\n"
               "--levels the finest level follows the rasters' resolution. Without --password\n"
               "the password comes from ORBELUNE_STORE_PASSWORD (kept out of process lists).\n",
               out);
}

// Accepts "LAST" or "FIRST-LAST". The options are written before the range check, so after false
// they may hold bad levels and must not be used.
bool ParseLevels(const std::string &text, TerrainBuildOptions &options) {
    int first = 0, last = 0;
    char end = 0;
    // The trailing %c detects leftovers: "3-10" converts two items, while "3-10x" converts three
    // and is refused. For "12" this attempt stops after one item and the second pattern takes
    // over.
    if (std::sscanf(text.c_str(), "%d-%d%c", &first, &last, &end) == 2) {
        options.minLevel = first;
        options.maxLevel = last;
    } else if (std::sscanf(text.c_str(), "%d%c", &last, &end) == 1) {
        options.minLevel = 0;
        options.maxLevel = last;
    } else {
        return false;
    }
    // For a single number, first still holds what the failed first pattern read, which equals
    // last, so the order test passes.
    return first >= 0 && last >= 0 && first <= 18 && last <= 18 && first <= last;
}

// The demo's projected video: 2 s at 10 frames a second, 64 x 48,
// uncompressed, four quadrants (red north-west, green north-east, blue
// south-west, yellow south-east) round a white cross that grows frame by
// frame.
bool WriteDemoClip(const std::string &path) {
    constexpr int kWidth = 64, kHeight = 48, kFrames = 20, kUncompressed = 1;
    // If the recording cannot be started there is nothing to end, so this returns without the
    // closing call below.
    if (!BeginExportingAvi(platform::Utf8ToWide(path), 10, kWidth, kHeight, kUncompressed))
        return false;
    std::vector<uint8_t> bgr(size_t(kWidth) * kHeight * 3);
    bool written = true;
    for (int frame = 0; frame < kFrames && written; ++frame) {
        // The arm's length grows by a pixel every second frame, from 2 in frame 0 to 11 in frame
        // 19.
        const int arm = 2 + frame / 2;
        for (int row = 0; row < kHeight; ++row) {
            // Rows bottom-up, as the recorder takes them.
            const int y = kHeight - 1 - row;
            for (int x = 0; x < kWidth; ++x) {
                const bool north = y < kHeight / 2, west = x < kWidth / 2;
                // Distances are doubled because the centre lies between two pixels: columns 31 and
                // 32 both give dx = 1. The bound of 3 thus makes the bars two pixels thick, and 2
                // * arm gives arm pixels to each side.
                const int dx = std::abs(2 * x - kWidth + 1), dy = std::abs(2 * y - kHeight + 1);
                const bool cross = (dx < 3 && dy < 2 * arm) || (dy < 3 && dx < 2 * arm);
                // Red, green, blue, yellow; white on the cross.
                static const uint8_t kQuadrants[4][3] = {
                    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
                static const uint8_t kWhite[3] = {255, 255, 255};
                // The index adds 2 for south and 1 for east, so south-east is entry 3, yellow.
                const uint8_t *rgb = cross ? kWhite : kQuadrants[(north ? 0 : 2) + (west ? 0 : 1)];
                const uint8_t r = rgb[0], g = rgb[1], b = rgb[2];
                // Indexed by the buffer's row, not by y, which is what turns the picture
                // bottom-up; the bytes go in as blue, green, red.
                uint8_t *p = &bgr[(size_t(row) * kWidth + x) * 3];
                p[0] = b;
                p[1] = g;
                p[2] = r;
            }
        }
        written = AddAviFrame(bgr.data(), int32_t(bgr.size()));
    }
    // Reached after a failed frame as well, so a started recording is always ended.
    EndExportingAvi();
    return written;
}

// The demo's city: 64 x 64 cells (about 3,800 box buildings, a river and
// trees on its banks) in UTM zone 32N, its centre on the demo terrain's
// lowland at 8.3 E, 45.3 N, written into a new store under the store's file
// name. The store's previous contents are dropped.
bool WriteDemoCity(const std::string &path, std::string &error) {
    constexpr int kSide = 64;
    constexpr double kLongitude = 8.3, kLatitude = 45.3;
    OGRSpatialReference wgs84, utm;
    wgs84.SetWellKnownGeogCS("WGS84");
    // Makes the transformation take longitude as x and latitude as y, the order in which the
    // coordinates are passed below.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    utm.importFromEPSG(32632);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toUtm(
        OGRCreateCoordinateTransformation(&wgs84, &utm));
    double x = kLongitude, y = kLatitude;
    char *wkt = nullptr;
    // Transform overwrites x and y in place: from here on they are UTM easting and northing in
    // metres.
    if (!toUtm || !toUtm->Transform(1, &x, &y) || utm.exportToWkt(&wkt) != OGRERR_NONE) {
        error = "cannot place the city in UTM zone 32N";
        return false;
    }
    // Copied so that GDAL's string can be released at once.
    const std::string text = wkt;
    CPLFree(wkt);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    long result = 0;
    const std::wstring location = platform::Utf8ToWide(path);
    std::unique_ptr<KelvoranWriter> writer =
        OpenKelvoranWriter(location, {.create = true}, result);
    if (!writer) {
        error = "cannot create " + path;
        return false;
    }
    // Half the city's side length; taking it off both coordinates puts the city's middle, rather
    // than its corner, on the chosen point.
    const double half = kSide * CityGenerator::kSpacing / 2;
    CityGenerator city(0, kSide, x - half, y - half);
    city.Furnish();
    return city.WriteTo(*writer, std::filesystem::path(location).filename().wstring(), L"", text,
                        error);
}

} // namespace

// Reads the whole command line before doing any work. Returns 0 on success or help, 1 when the
// work fails and 2 for a wrong command line. If several demo options are given, the clip goes
// before the city and the city before the DEM; a terrain is built only without them.
int Run(int argc, char **argv) {
    TerrainBuildOptions options;
    std::string demoDem;
    std::string demoClip;
    std::string demoCity;
    uint32_t seed = 23;
    // Read ahead of the arguments so that --password overrides it.
    if (const char *password = std::getenv("ORBELUNE_STORE_PASSWORD"))
        options.password = platform::Utf8ToWide(password);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option in last place has no value and falls through to the error branch. A value is
        // taken as it stands, even if it starts with dashes.
        const bool hasValue = i + 1 < argc;
        if (arg == "--dem" && hasValue) {
            options.demPath = argv[++i];
        } else if (arg == "--image" && hasValue) {
            options.imagePaths.push_back(argv[++i]);
        } else if (arg == "--out" && hasValue) {
            options.outPath = argv[++i];
        } else if (arg == "--levels" && hasValue) {
            if (!ParseLevels(argv[++i], options)) {
                // The index has already moved on, so this prints the rejected value and not the
                // option.
                std::fprintf(stderr, "orbelune-terrain: levels must lie within 0-18 (%s)\n",
                             argv[i]);
                return 2;
            }
        } else if (arg == "--password" && hasValue) {
            options.password = platform::Utf8ToWide(argv[++i]);
        } else if (arg == "--demo-dem" && hasValue) {
            demoDem = argv[++i];
        } else if (arg == "--demo-clip" && hasValue) {
            demoClip = argv[++i];
        } else if (arg == "--demo-city" && hasValue) {
            demoCity = argv[++i];
        } else if (arg == "--seed" && hasValue) {
            seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "orbelune-terrain: unknown option or missing value: %s\n",
                         arg.c_str());
            Usage(stderr);
            return 2;
        }
    }
    std::string error;
    if (!demoClip.empty()) {
        if (!WriteDemoClip(demoClip)) {
            std::fprintf(stderr, "orbelune-terrain: cannot write %s\n", demoClip.c_str());
            return 1;
        }
        return 0;
    }
    if (!demoCity.empty()) {
        if (!WriteDemoCity(demoCity, error)) {
            std::fprintf(stderr, "orbelune-terrain: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (!demoDem.empty()) {
        // The demo's mountains: 4 x 3 degrees over the Alps, 0.005 degree pixels.
        if (!WriteSyntheticDem(demoDem, 6.0, 44.0, 10.0, 47.0, 800, 600, seed, error)) {
            std::fprintf(stderr, "orbelune-terrain: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (options.demPath.empty() || options.outPath.empty()) {
        Usage(stderr);
        return 2;
    }
    // No percentage can equal this, so the first report is always drawn.
    size_t lastPercent = SIZE_MAX;
    // Captures lastPercent by reference, which is fine because BuildTerrain calls it only while
    // this function is still running.
    options.progress = [&](size_t done, size_t total) {
        const size_t percent = total ? done * 100 / total : 100;
        // Redraws only when the whole percentage changes: with a total of 1000, counts 10 to 19
        // all give 1 and draw once. The final count is let through regardless, so the closing
        // newline is printed.
        if (percent == lastPercent && done != total)
            return;
        lastPercent = percent;
        std::fprintf(stderr, "\r%s", ProgressBar(done, total).c_str());
        if (done == total)
            std::fputc('\n', stderr);
    };
    if (!BuildTerrain(options, error)) {
        // The leading newline moves off a progress bar that may be half drawn.
        std::fprintf(stderr, "\norbelune-terrain: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char **argv) {
    // A failure nothing below could handle (memory above all) ends the tool
    // with a message and a failure code, never an abort.
    try {
        return Run(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "\norbelune-terrain: %s\n", error.what());
        return 1;
    }
}
