#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3D.h"

class CLocation;

// The outline a scene object lends a spatial filter, in the coordinates the
// object reports (x, y). Polygon rings are closed.
struct FilterShape {
    enum class Kind { None, Polygon, LineString, Point };
    using XY = std::array<double, 2>;

    // Segments of an ellipse outline: fewer than 3 or more than this give this.
    static constexpr int kMaxEllipseSegments = 128;

    Kind kind = Kind::None;
    std::vector<XY> points;

    // A ring through the points, closed when it is not.
    static FilterShape Ring(std::vector<XY> points);
    // (left, bottom), (right, bottom), (right, top), (left, top), closed.
    static FilterShape Rectangle(double left, double bottom, double right, double top);
    // `segments` points around the centre, point i at angle 2 pi i / n with
    // radius `radiusX` along x and `radiusY` along y; closed.
    static FilterShape Ellipse(double centreX, double centreY, double radiusX, double radiusY,
                               int segments);
    // A ring of geodetic triples (altitude, latitude, longitude in radians) as
    // longitude and latitude in degrees.
    static FilterShape GeodeticRing(const std::vector<kmt::Vector3D> &triples);
    static FilterShape Line(std::vector<XY> points);
    static FilterShape Point(double x, double y);

    // The shape as WKT; empty for Kind::None or a shape OGR refuses.
    std::string ToWkt() const;
};

// Scene kinds say how a filter sees them: one reader per type code, so the
// data access needs no switch over kinds it cannot include.
namespace FilterShapes {
using Reader = FilterShape (*)(CLocation &object);
void Register(uint8_t typeCode, Reader reader);
// Kind::None for a kind without a reader.
FilterShape Read(CLocation &object);
} // namespace FilterShapes
