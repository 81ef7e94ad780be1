#pragma once

#include <string>

// Web-Mercator XYZ image tiles (256 x 256, row 0 at the north). The address
// template is a process-wide setting, empty by default: no document points at
// an outside host unless the host configures one.
class CGoogleTileService {
public:
    static constexpr int kMaxLevel = 19;

    CGoogleTileService() = default;
    // A GDAL WMS document for the named tile set, VSIMalloc'ed; null while
    // no address is set. "${name}" in the address is replaced by the name;
    // "${z}", "${x}", "${y}" are GDAL's. With `withAlpha` the tiles are read
    // with a fourth (transparency) band.
    char *Open(bool withAlpha, const wchar_t *name);

    // e.g. "http://127.0.0.1:8080/xyz/${name}/${z}/${x}/${y}.png".
    static void SetAddress(const std::string &addressTemplate);
    static std::string GetAddress();
};
