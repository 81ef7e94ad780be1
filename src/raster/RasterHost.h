#pragma once

#include <cstdint>

class Kelvoran;

// What the raster access needs of the viewer: the viewer's language (for the
// coordinate-system chooser) and the data engine of the current viewer
// window (for the imagery tile cache). The viewer installs itself at start;
// tests install their own.
class IRasterHost {
public:
    virtual uint8_t GetLanguage() const = 0;
    // Null when no viewer window is current or it has no data engine.
    virtual Kelvoran *GetCurrentDataEngine() const = 0;

protected:
    ~IRasterHost() = default;
};

namespace RasterHost {
void Set(IRasterHost *host);
IRasterHost *Get();
// 0 and null without a host.
uint8_t Language();
Kelvoran *CurrentDataEngine();
} // namespace RasterHost
