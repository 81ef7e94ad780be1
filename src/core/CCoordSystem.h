#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3D.h"

// Geodetic triples are (altitude in metres, latitude, longitude in radians),
// altitude first, on a sphere of radius CCoordSystem::kEarthRadius; world
// positions are Earth-centred Cartesian metres (z towards latitude +90, x
// towards latitude 0 / longitude 0, y towards longitude +90).

// In place: geodetic triple -> world position.
void GeodeticToWorld(kmt::Vector3D &point);
// In place: world position -> geodetic triple. The world origin, whose
// latitude is undefined, gives (-radius, 0, 0).
void WorldToGeodetic(kmt::Vector3D &point);

// In place: (x, y, altitude) of the registered system `code` -> world. When
// the code is not registered or the point cannot be projected the result is
// the world origin, the engine's "no position".
void ProjectedToWorld(kmt::Vector3D &point, uint32_t code);
// In place: world -> (x, y, altitude) of the registered system `code`. False
// when the projection failed; x and y then hold longitude and latitude in
// radians.
bool WorldToProjected(kmt::Vector3D &point, uint32_t code);

// The current source coordinate system: the one in which the host gives and
// takes every position. Code 1 (the initial one) is longitude, latitude and
// altitude in degrees; any other code is a system registered with CreatePCS.
// The code is process-wide and read on every conversion, so a change applies
// to the next conversion on any thread.
class CCoordSystem {
public:
    static constexpr double kEarthRadius = 6378137.0;
    static constexpr uint32_t kGeographicCode = 1;

    static void SourceToWorld(kmt::Vector3D &point);
    static void WorldToSource(kmt::Vector3D &point);
    // Array forms: the current code is read once for the whole array (a
    // change during the call applies to the next call); every result equals
    // the single-point form's.
    static void SourceToWorld(std::vector<kmt::Vector3D> &points);
    static void WorldToSource(std::vector<kmt::Vector3D> &points);

    static uint32_t GetCurrentCode();
    // Any value is accepted; returns the previous code.
    static uint32_t SetCurrentCode(uint32_t code);

    CCoordSystem &operator=(const CCoordSystem &) { return *this; }
};

// Surveys the process address space: returns the largest free block and
// fills the totals, all in bytes (64-bit: the space is far beyond 4 GB here).
// Every output is 0 when the survey cannot be made.
uint64_t GetVirtualMemoryStatus(uint64_t &totalFree, uint64_t &reserved, uint64_t &committedImage,
                                uint64_t &committedMapped, uint64_t &committedPrivate);

// True when the width or the height is not a power of two (0 is not, 1 is).
bool IsNonPowerOfTwo(const uint32_t &width, const uint32_t &height);
