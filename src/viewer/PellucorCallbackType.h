#pragma once

#include <cstdint>

// Events the engine raises through the host's callback.
enum PellucorCallbackType : int32_t {
    // Payload: two bytes, the previous and the requested interaction mode.
    PELLUCOR_INTERACTION_MODE_CHANGED = 0,
    // Raised on the render thread after every pass of its loop; no payload.
    PELLUCOR_RENDER_PASS_DONE = 1,
};

using PellucorCallback = bool (*)(PellucorCallbackType type, void *payload);
