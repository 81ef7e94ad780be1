#pragma once

#include <functional>
#include <vector>

#include "core/Vector2D.h"

// Measurements on the ground of a window, over a ground-height lookup
// (metres at a longitude and latitude in radians), so that they hold for
// any terrain the lookup stands for.
using GroundHeightLookup = std::function<double(double longitude, double latitude)>;

namespace TerrainMeasures {

// Steepest slope (degrees) around the point (degrees) over two metres of
// ground in the eight compass directions, and the direction of it (aspect,
// degrees clockwise from north). Flat ground (less than a millimetre of
// rise) has slope 0 and aspect 0.
void SlopeAndAspect(double longitude, double latitude, const GroundHeightLookup &heightAt,
                    double &slope, double &aspect);

// Length (metres) along the ground from the first point to the second
// (degrees), sampled in `steps` equal pieces (kept between 10 and 100).
double GroundDistance(double longitude1, double latitude1, double longitude2, double latitude2,
                      int steps, const GroundHeightLookup &heightAt);

// Area (square metres) of a ring of longitude and latitude points (degrees)
// on the sphere, laid into the plane touching it at its centre; 0 for a ring
// whose edges cross.
double SphereRingArea(const std::vector<kmt::Vector2D> &ring);

} // namespace TerrainMeasures
