#pragma once

#include <cstdint>

class CLocation;

// What the scene's last ray query found, read by the picking visitors that
// run right after it. Each thread has its own record: the host thread's
// facade queries and a render thread's navigation may ask at the same time,
// and neither may see the other's distances.
struct ScenePickRecord {
    double nearLimit = 0.0;    // the current view's near distance
    double bestDistance = 0.0; // best hit distance so far (starts at the far distance)
    CLocation *pickedObject = nullptr;
    int32_t pickPart = 0;
    int32_t pickIndex = 0;
    // acos(h / R^2) of the last globe hit, h the squared distance of the
    // ray's closest approach to the centre: small values mean a grazing ray.
    double angle = 0.0;
    bool onTerrain = false; // the last query went to the terrain

    void ClearPick() {
        pickedObject = nullptr;
        pickPart = 0;
        pickIndex = 0;
    }
};

// The calling thread's record.
ScenePickRecord &ScenePick();
