#pragma once

#include <vector>

#include "core/Ray.h"
#include "core/Vector3D.h"

class DistanceScaledText;

// A label as the picks see it: its rectangle as the renderer last laid it
// out, the four corners placed by the label matrix. A renderer whose
// geometry is not up to date offers no corner and is never hit. Shared by
// the labels and by the moving objects that show a label.

// The corners in the world; empty without a laid-out rectangle.
std::vector<kmt::Vector3D> LabelWorldCorners(DistanceScaledText &renderer);
// The ray (world) against the rectangle's two triangles; on a hit the world
// distance from the ray's origin.
bool LabelRayHit(DistanceScaledText &renderer, const kmt::Ray &ray, float &distance);
