#pragma once

#include <cstdint>

// How a moving object travels its waypoints. Other values are kept and
// move like the plain style.
enum DynamicMotionStyle : int32_t {
    // Between the waypoints raised to the ground, never below it.
    DynamicFollowsTerrain = 0,
    // Rolls into turns and pitches with the climb of each step.
    DynamicBanks = 1,
    // Pitched down by 15 degrees.
    DynamicPitchedDown = 2,
    // The raw waypoints, level.
    DynamicPlain = 3,
};

// What a moving object shows.
enum DynamicObjectType : int32_t {
    DynamicShowsModel = 0,
    DynamicShowsTextLabel = 1,
    DynamicShowsImageLabel = 2,
};

// What the motion hook is told.
enum DynamicAction : int32_t {
    DynamicStops = 0,
    DynamicStarts = 1,
};
