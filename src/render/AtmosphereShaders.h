#pragma once

#include <string>

// GLSL sources of the atmospheric scattering programs (single scattering of
// sunlight, Rayleigh and Mie, per vertex with a fitted optical-depth scale
// function), built once per process. Units of 10^6 m around the world origin.
namespace AtmosphereShaders {

enum ProgramType {
    kExposure = 0,
    kGroundFromSpace = 1,
    kGroundFromAtmosphere = 2,
    kSkyFromSpace = 3,
    kSkyFromAtmosphere = 4,
    kProgramCount = 5,
};

// Number of terrain-video texture units the ground programs blend (1 to 7).
inline constexpr int kVideoUnits = 7;

const std::string &Vertex(ProgramType type);
const std::string &Fragment(ProgramType type);

} // namespace AtmosphereShaders
