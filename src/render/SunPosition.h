#pragma once

#include <cstdint>

#include "core/Vector3D.h"

// Where the sun stands over the earth at a time: a simple model in which the
// solar declination moves linearly between the solstices (22 June and 22
// December, 00:00) and the sun crosses longitude 0 at noon, 15 degrees an
// hour. Calendar days are UTC days, so that the sun is over Greenwich at
// 12:00 UTC whatever zone the machine is set to.
//
// Times are seconds since 1970-01-01 00:00:00 UTC.

// Raised for a time the calendar cannot take: `code` is 0x80004005 for a
// year before 1901, 0x80070057 for a date that cannot be represented.
struct SunTimeError {
    long code;
};

inline constexpr double kSunSphereRadius = 6378137.0;
inline constexpr float kSolsticeDeclination = 23.433332f;

// Degrees, +23.433332 at 22 June 00:00, -23.433332 at 22 December 00:00.
float SolarDeclination(int64_t time);
// Degrees east: 0 at noon, -15 one hour later.
float SolarLongitude(int64_t time);
// The point of the sphere of radius 6378137 m under the sun (world frame);
// normalised it is the direction of the sunlight.
kmt::Vector3D GetSunPosition(int64_t time);
