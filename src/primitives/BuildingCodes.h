#pragma once

#include <cstdint>

// How a face of a building is filled.
enum FaceFillTypeCode : int32_t {
    FillColor = 0,
    FillTexture = 1,
    // The terrain image under the building.
    FillDOM = 2,
};

enum RoofStyleCode : int32_t {
    RoofFlat = 0,
    RoofHipped = 1,
};

enum BuildingStyleCode : int32_t {
    // The roof always shows the terrain image.
    BuildingDOM = 0,
    BuildingTextured = 1,
};
