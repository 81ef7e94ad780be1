#pragma once

#include <cstdint>

// How a moving object travels its waypoints; the values belong to the
// moving objects.
enum DynamicMotionStyle : int32_t {};

// What a moving object shows.
enum DynamicObjectType : int32_t {
    DynamicShowsModel = 0,
    DynamicShowsTextLabel = 1,
    DynamicShowsImageLabel = 2,
};
