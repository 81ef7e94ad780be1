/*
 * Measures slope, path length and ring area from points given in degrees. Slope and path length
 * take their heights from the caller's lookup, which is asked in radians, while the ring area
 * works at altitude 0. Path length and area go through world coordinates. Nothing is kept between
 * calls.
 */
#include "viewer/TerrainMeasures.h"

#include <algorithm>
#include <cmath>

#include "core/BoundingSphere.h"
#include "core/CCoordSystem.h"
#include "core/PolygonChecks.h"
#include "core/Vector3D.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;
// One metre of arc on the sphere the measurements use, in radians.
constexpr double kMetreOfArc = 1.567855942887398e-7;
constexpr double kFlat = 0.001;

kmt::Vector3D WorldAt(double altitude, double latitudeRadians, double longitudeRadians) {
    // The vector is converted in place: it goes in as altitude, latitude, longitude and comes out
    // as world x, y, z.
    kmt::Vector3D p(altitude, latitudeRadians, longitudeRadians);
    GeodeticToWorld(p);
    return p;
}

} // namespace

namespace TerrainMeasures {

void SlopeAndAspect(double longitude, double latitude, const GroundHeightLookup &heightAt,
                    double &slope, double &aspect) {
    const double lon = longitude * kRadiansPerDegree;
    const double lat = latitude * kRadiansPerDegree;
    const double h0 = heightAt(lon, lat);
    // A degree of longitude shrinks with the cosine of the latitude: the
    // east-west samples keep two metres of ground away from the point as
    // the north-south ones do.
    const double cosLat = std::max(std::cos(lat), 1e-9);
    double largest = 0.0;
    int steepest = 0;
    for (int k = 0; k < 8; ++k) {
        const double a = k * kPi / 4.0;
        const double h = heightAt(lon + 2.0 * std::sin(a) * kMetreOfArc / cosLat,
                                  lat + 2.0 * std::cos(a) * kMetreOfArc);
        // A drop counts like a rise, and equal differences keep the earlier direction because the
        // comparison is strict.
        if (std::fabs(h - h0) > largest) {
            largest = std::fabs(h - h0);
            steepest = k;
        }
    }
    // A difference of 2 m over the 2 m of ground gives atan(1), 45 degrees; found at k = 2, it has
    // aspect 90, east.
    slope = largest < kFlat ? 0.0 : std::atan(largest / 2.0) / kRadiansPerDegree;
    aspect = largest < kFlat ? 0.0 : steepest * 45.0;
}

double GroundDistance(double longitude1, double latitude1, double longitude2, double latitude2,
                      int steps, const GroundHeightLookup &heightAt) {
    const int n = std::clamp(steps, 10, 100);
    const double lon1 = longitude1 * kRadiansPerDegree, lat1 = latitude1 * kRadiansPerDegree;
    // The path is straight in longitude and latitude, not a great circle.
    const double dLon = (longitude2 - longitude1) * kRadiansPerDegree / n;
    const double dLat = (latitude2 - latitude1) * kRadiansPerDegree / n;
    kmt::Vector3D previous = WorldAt(heightAt(lon1, lat1), lat1, lon1);
    double length = 0.0;
    for (int i = 1; i <= n; ++i) {
        const double lon = lon1 + dLon * i, lat = lat1 + dLat * i;
        const kmt::Vector3D p = WorldAt(heightAt(lon, lat), lat, lon);
        // Straight chords between world points are summed, so climbs and descents add to the
        // length.
        length += (p - previous).Length();
        previous = p;
    }
    return length;
}

double SphereRingArea(const std::vector<kmt::Vector2D> &ring) {
    if (ring.size() < 3)
        return 0.0;
    std::vector<kmt::Vector3D> points;
    points.reserve(ring.size());
    BoundingSphere bound;
    for (const kmt::Vector2D &p : ring) {
        points.push_back(WorldAt(0.0, p.y * kRadiansPerDegree, p.x * kRadiansPerDegree));
        bound.ExpandBy(points.back());
    }
    kmt::Vector3D normal = bound.center;
    if (normal.Normalize() == 0.0)
        return 0.0;
    // The two axes only have to be perpendicular. For a normal of (1, 0, 0) they come out as (0,
    // -1, 0) and (0, 0, -1), half a turn from geographic east and north, which leaves the area
    // unchanged.
    kmt::Vector3D east = normal ^ kmt::Vector3D(0.0, 0.0, 1.0);
    if (east.Normalize() == 0.0)
        east = kmt::Vector3D(0.0, 1.0, 0.0); // at a pole any tangent axis serves
    const kmt::Vector3D north = normal ^ east;
    std::vector<kmt::Vector2D> plane;
    plane.reserve(points.size());
    for (const kmt::Vector3D &p : points) {
        const kmt::Vector3D d = p - bound.center;
        // The dot products drop the part of d along the normal, which flattens the ring into the
        // plane.
        plane.emplace_back(d.Dot(east), d.Dot(north));
    }
    return IsSimplePolygon(plane) ? PolygonArea(plane) : 0.0;
}

} // namespace TerrainMeasures
