#pragma once

#include <string>

// A geodetic tile map service: level z has 2^(z+1) x 2^z tiles of 256 x 256
// pixels over the globe in EPSG:4326, addressed "<address>/<layer>/z/x/y.png"
// with row 0 at the north.
class CGlobeTileService {
public:
    static constexpr int kMaxLevel = 18;

    CGlobeTileService() = default;
    // True for an http or https address.
    bool Open(const wchar_t *address);
    // A GDAL WMS document (tile-map service) for the layer, VSIMalloc'ed;
    // null before a successful Open or for an empty layer name.
    char *GetGDALWMSDoc(const wchar_t *layer) const;

private:
    std::string m_address;
};
