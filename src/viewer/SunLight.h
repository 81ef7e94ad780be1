#pragma once

#include "core/Vector3D.h"

// Direction of the sunlight (unit vector, world frame) by the process-wide
// sun mode: 1 the sun of the date and time setting (UTC), 2 the fixed place
// of the sun latitude and longitude, otherwise a light that follows the
// camera: the eye's direction turned by 0.167 pi sideways and 0.2 pi about
// itself, so that the globe under the camera is lit from a slant.
kmt::Vector3D ComputeSunDirection(const kmt::Vector3D &eye);

// Loads light 0 as a directional light along the direction (identity
// model-view), its specular colour by the specular switch, and leaves
// lighting disabled (objects that need it enable it themselves).
void ApplySunLight(const kmt::Vector3D &direction);
