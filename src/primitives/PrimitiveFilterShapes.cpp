#include "primitives/PrimitiveKinds.h"

#include <vector>

#include "FeatureClass/FilterShape.h"
#include "core/CCoordSystem.h"
#include "primitives/C2DPolygon.h"
#include "primitives/CEllipse.h"
#include "primitives/CPolyline.h"
#include "primitives/CRectangle.h"
#include "primitives/CRegularPolygon.h"

namespace {

// A filter takes the coordinates the host speaks, as the line gives them.
std::vector<FilterShape::XY> SourcePoints(const std::vector<kmt::Vector3D> &source) {
    std::vector<FilterShape::XY> points;
    points.reserve(source.size() + 1);
    for (const kmt::Vector3D &vertex : source)
        points.push_back({vertex.x, vertex.y});
    return points;
}

FilterShape LineOf(CLocation &object) {
    return FilterShape::Line(SourcePoints(static_cast<CPolyline &>(object).GetVertices()));
}

FilterShape RingOf(CLocation &object) {
    return FilterShape::Ring(SourcePoints(static_cast<C2DPolygon &>(object).GetVertices()));
}

// The ring from its edges in source coordinates, from the left-bottom corner
// round; a turned rectangle gives the box of its turned corners' x and y.
FilterShape RectangleOf(CLocation &object) {
    auto &rectangle = static_cast<CRectangle &>(object);
    ScopedLock lock(rectangle);
    return FilterShape::Rectangle(rectangle.GetLeft(), rectangle.GetBottom(), rectangle.GetRight(),
                                  rectangle.GetTop());
}

FilterShape EllipseOf(CLocation &object) {
    auto &ellipse = static_cast<CEllipse &>(object);
    kmt::Vector3D centre = ellipse.GetPosition();
    CCoordSystem::WorldToSource(centre);
    return FilterShape::Ellipse(centre.x, centre.y, ellipse.GetRadius(), ellipse.GetRadius2(),
                                ellipse.GetNumberofSegments());
}

// A circle lends its outline on the globe (kept from its last rebuild), in
// degrees; a circle never rebuilt has none yet.
FilterShape CircleOf(CLocation &object) {
    auto &circle = static_cast<CRegularPolygon &>(object);
    std::vector<kmt::Vector3D> outline;
    {
        ScopedLock lock(circle);
        outline = circle.GetGeographicRing();
    }
    return outline.empty() ? FilterShape() : FilterShape::GeodeticRing(outline);
}

} // namespace

void RegisterPrimitiveFilterShapes() {
    FilterShapes::Register(CRegularPolygon::kCircleType, CircleOf);
    FilterShapes::Register(CPolyline::kType, LineOf);
    FilterShapes::Register(C2DPolygon::kType, RingOf);
    FilterShapes::Register(CRectangle::kType, RectangleOf);
    FilterShapes::Register(CEllipse::kType, EllipseOf);
}
