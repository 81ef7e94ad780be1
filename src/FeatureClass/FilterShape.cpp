/*
 * Turns scene objects into outlines a spatial filter can use, and outlines into WKT. Code for a
 * scene kind registers a reader under its type code; Read looks that reader up and calls it for
 * the object. The polygon builders end in Ring, which closes the points, so ToWkt hands them to
 * OGR as they stand. The reader table is shared between threads under one mutex.
 */
#include "FeatureClass/FilterShape.h"

#include <ogr_geometry.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "core/MathConstants.h"
#include "scene/CLocation.h"

namespace {

std::mutex g_readersMutex;
// Callers hold g_readersMutex while they use the map. It is built on the first call, so a Register
// made during another file's static initialisation finds it ready.
std::map<uint8_t, FilterShapes::Reader> &Readers() {
    static std::map<uint8_t, FilterShapes::Reader> readers;
    return readers;
}

// Compares coordinates exactly: ends that differ by a rounding error count as open and get one
// more point. An empty list or a single point stays as it is.
void Close(std::vector<FilterShape::XY> &points) {
    if (!points.empty() && points.front() != points.back())
        points.push_back(points.front());
}

} // namespace

FilterShape FilterShape::Ring(std::vector<XY> points) {
    FilterShape shape;
    shape.kind = Kind::Polygon;
    shape.points = std::move(points);
    Close(shape.points);
    return shape;
}

FilterShape FilterShape::Rectangle(double left, double bottom, double right, double top) {
    return Ring({{left, bottom}, {right, bottom}, {right, top}, {left, top}});
}

FilterShape FilterShape::Ellipse(double centreX, double centreY, double radiusX, double radiusY,
                                 int segments) {
    // 0 segments become 128, which makes 129 points with the closing one; 4 gives the angles 0,
    // 90, 180 and 270 degrees and 5 points.
    const int count =
        segments < 3 || segments > kMaxEllipseSegments ? kMaxEllipseSegments : segments;
    std::vector<XY> points;
    points.reserve(static_cast<size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
        const double angle = i * 2.0 * kmt::math::kPi / count;
        points.push_back(
            {centreX + std::cos(angle) * radiusX, centreY + std::sin(angle) * radiusY});
    }
    return Ring(std::move(points));
}

FilterShape FilterShape::GeodeticRing(const std::vector<kmt::Vector3D> &triples) {
    std::vector<XY> points;
    points.reserve(triples.size() + 1);
    // Altitude (x) is dropped and longitude comes first: (0, pi/4, pi/2) becomes (90, 45).
    for (const kmt::Vector3D &triple : triples)
        points.push_back({triple.z * 180.0 / kmt::math::kPi, triple.y * 180.0 / kmt::math::kPi});
    return Ring(std::move(points));
}

FilterShape FilterShape::Line(std::vector<XY> points) {
    FilterShape shape;
    shape.kind = Kind::LineString;
    shape.points = std::move(points);
    return shape;
}

FilterShape FilterShape::Point(double x, double y) {
    FilterShape shape;
    shape.kind = Kind::Point;
    shape.points = {{x, y}};
    return shape;
}

std::string FilterShape::ToWkt() const {
    std::unique_ptr<OGRGeometry> geometry;
    switch (kind) {
    case Kind::Polygon: {
        auto ring = std::make_unique<OGRLinearRing>();
        for (const XY &point : points)
            ring->addPoint(point[0], point[1]);
        auto polygon = std::make_unique<OGRPolygon>();
        // The polygon takes ownership of the ring, so the unique_ptr has to let go of it.
        polygon->addRingDirectly(ring.release());
        geometry = std::move(polygon);
        break;
    }
    case Kind::LineString: {
        auto line = std::make_unique<OGRLineString>();
        for (const XY &point : points)
            line->addPoint(point[0], point[1]);
        geometry = std::move(line);
        break;
    }
    case Kind::Point:
        if (points.empty())
            return {};
        geometry = std::make_unique<OGRPoint>(points[0][0], points[0][1]);
        break;
    case Kind::None:
        return {};
    }
    char *text = nullptr;
    if (geometry->exportToWkt(&text) != OGRERR_NONE || !text) {
        CPLFree(text);
        return {};
    }
    std::string wkt(text);
    CPLFree(text);
    return wkt;
}

namespace FilterShapes {

void Register(uint8_t typeCode, Reader reader) {
    std::lock_guard lock(g_readersMutex);
    // A later registration for the same code replaces the earlier one.
    Readers()[typeCode] = reader;
}

FilterShape Read(CLocation &object) {
    Reader reader = nullptr;
    {
        std::lock_guard lock(g_readersMutex);
        const auto found = Readers().find(object.GetType());
        if (found != Readers().end())
            reader = found->second;
    }
    // Called with the lock released: the mutex is not recursive, so a reader that itself calls
    // Read would otherwise block.
    return reader ? reader(object) : FilterShape();
}

} // namespace FilterShapes
