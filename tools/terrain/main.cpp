// orbelune-terrain: turns a DEM GeoTIFF (and optional images) into a terrain
// store the engine opens with registerTerrainLayer.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "TerrainBuild.h"
#include "platform/dataengine/StoreImporter.h"
#include "platform/text/Utf16.h"

namespace {

void Usage() {
    std::fputs("usage: orbelune-terrain --dem DEM.tif [--image IMG.tif]... --out FILE\n"
               "                        [--levels [FIRST-]LAST] [--password P]\n"
               "       orbelune-terrain --demo-dem OUT.tif [--seed N]\n"
               "The terrain is registered under the output file's name. Levels 0-18; without\n"
               "--levels the finest level follows the rasters' resolution. Without --password\n"
               "the password comes from ORBELUNE_STORE_PASSWORD (kept out of process lists).\n",
               stderr);
}

bool ParseLevels(const std::string &text, TerrainBuildOptions &options) {
    int first = 0, last = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%d-%d%c", &first, &last, &end) == 2) {
        options.minLevel = first;
        options.maxLevel = last;
    } else if (std::sscanf(text.c_str(), "%d%c", &last, &end) == 1) {
        options.minLevel = 0;
        options.maxLevel = last;
    } else {
        return false;
    }
    return first >= 0 && last >= 0 && first <= 18 && last <= 18 && first <= last;
}

} // namespace

int Run(int argc, char **argv) {
    TerrainBuildOptions options;
    std::string demoDem;
    uint32_t seed = 23;
    if (const char *password = std::getenv("ORBELUNE_STORE_PASSWORD"))
        options.password = platform::Utf8ToWide(password);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--dem" && hasValue) {
            options.demPath = argv[++i];
        } else if (arg == "--image" && hasValue) {
            options.imagePaths.push_back(argv[++i]);
        } else if (arg == "--out" && hasValue) {
            options.outPath = argv[++i];
        } else if (arg == "--levels" && hasValue) {
            if (!ParseLevels(argv[++i], options)) {
                std::fprintf(stderr, "orbelune-terrain: levels must lie within 0-18 (%s)\n",
                             argv[i]);
                return 2;
            }
        } else if (arg == "--password" && hasValue) {
            options.password = platform::Utf8ToWide(argv[++i]);
        } else if (arg == "--demo-dem" && hasValue) {
            demoDem = argv[++i];
        } else if (arg == "--seed" && hasValue) {
            seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else {
            Usage();
            return 2;
        }
    }
    std::string error;
    if (!demoDem.empty()) {
        // The demo's mountains: 4 x 3 degrees over the Alps, 0.005 degree pixels.
        if (!WriteSyntheticDem(demoDem, 6.0, 44.0, 10.0, 47.0, 800, 600, seed, error)) {
            std::fprintf(stderr, "orbelune-terrain: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (options.demPath.empty() || options.outPath.empty()) {
        Usage();
        return 2;
    }
    size_t lastPercent = SIZE_MAX;
    options.progress = [&](size_t done, size_t total) {
        const size_t percent = total ? done * 100 / total : 100;
        if (percent == lastPercent && done != total)
            return;
        lastPercent = percent;
        std::fprintf(stderr, "\r%s", ProgressBar(done, total).c_str());
        if (done == total)
            std::fputc('\n', stderr);
    };
    if (!BuildTerrain(options, error)) {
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
