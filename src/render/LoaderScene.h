#pragma once

#include <cstdint>

class Kelvoran;
struct FrameContext;

// What the loader threads need of the scene they work for. The scene (an
// upper layer) implements it; the threads never see the scene itself.
class ILoaderScene {
public:
    virtual ~ILoaderScene() = default;

    // The data engine of the scene's window; null when the host gave none.
    virtual Kelvoran *GetKelvoran() = 0;
    // The running flag: loaders work while it is set and stop at the next
    // check once it clears.
    virtual bool IsLoading() const = 0;
    // The quit flag: a thread that sees it after a stop ends.
    virtual bool IsQuitting() const = 0;
    // Terrain loader step: waits for the terrain engine's request event and
    // serves its tile requests.
    virtual void ServeTerrainRequests() = 0;
    // The current viewer window is taking a panorama or profile capture:
    // loaders stamp their activity so that the capture can wait for them.
    virtual bool IsCapturing() const = 0;
    // The frame values of the scene's window (frame counter and time).
    virtual FrameContext &GetFrameContext() = 0;
};
