#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The figures of the statistics lines of the camera information (shown with
// Ctrl+V), taken once per frame, and their seven lines of text.
struct HudStatistics {
    // The window's last address-space survey in MB: largest free block, total
    // free, reserved, committed image, committed mapped, committed private.
    int32_t vm[6] = {};
    int32_t triangles = 0; // the frame's vertex count / 3000
    int32_t batches = 0;
    // Texture cache: all its GL names and the free ones (MB), names made and
    // deleted by eviction, the staging success ratio (0 to 1).
    int32_t texturePoolMb = 0;
    int32_t textureIdleMb = 0;
    int32_t texturesGenerated = 0;
    int32_t texturesDeleted = 0;
    float textureLoadRatio = 1.0f;
    int32_t vertexBufferMb = 0;   // GL buffer memory of the vertex buffers
    int32_t processMemoryMb = 0;  // the memory monitor's last estimate
    int32_t models = 0;           // scene models alive
    int32_t sceneNodes = 0;       // spatial-index nodes alive
    int32_t entities = 0;         // scene entities alive
    int32_t textureObjects = 0;   // texture objects the cache knows
    int32_t unloadedModels = 0;   // scene models destroyed since start

    // The process-wide figures now, with the frame's own counters.
    static HudStatistics Gather(uint32_t triangleCount, uint32_t batchCount);
    // Top to bottom, as drawn at y 34, 64, 84, 104, 124, 144 and 164.
    std::vector<std::string> Lines() const;
};
