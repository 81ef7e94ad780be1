#pragma once

#include <cstdint>

#include "core/AtomicFlags.h"
#include "scene/SceneTypes.h"

// The flag word of a positioned object. Whoever marks the render data dirty
// also takes back the mark that the overlay vertices are current, so a query
// on a shape that is not drawn (a project save walks every object) rebuilds
// them once per change rather than on every call.
class LocationFlagWord : public AtomicFlags {
public:
    using AtomicFlags::AtomicFlags;

    LocationFlagWord &operator|=(uint32_t bits) {
        // Taken back first: a reader never sees dirty data marked current.
        if (bits & LocationFlags::kRenderDataDirty)
            AtomicFlags::operator&=(~LocationFlags::kOverlayVertexCurrent);
        AtomicFlags::operator|=(bits);
        return *this;
    }
    // The same under the object's lock (AtomicFlags::SetHeld): bits already
    // set cost no locked instruction, vertices marked current are still
    // taken back by a render data bit.
    void SetHeld(uint32_t bits) {
        if (bits & LocationFlags::kRenderDataDirty)
            AtomicFlags::ClearHeld(LocationFlags::kOverlayVertexCurrent);
        AtomicFlags::SetHeld(bits);
    }
    // A word set whole (cleared, or copied from another object's place)
    // never claims vertices it did not see rebuilt.
    LocationFlagWord &operator=(uint32_t bits) {
        AtomicFlags::operator=(bits & ~LocationFlags::kOverlayVertexCurrent);
        return *this;
    }
};
