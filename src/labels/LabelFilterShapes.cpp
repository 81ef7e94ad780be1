/*
 * Reduces a text label to its x and y for spatial filters, so height and orientation play no part;
 * only Label's type code is registered.
 */
#include "labels/LabelKinds.h"

#include "FeatureClass/FilterShape.h"
#include "labels/Label.h"
#include "scene/CLocation.h"

namespace {

FilterShape PointOf(CLocation &object) {
    // Source coordinates, as the filters compare them.
    double x = 0.0, y = 0.0, z = 0.0, yaw = 0.0, pitch = 0.0, roll = 0.0;
    object.GetPosition(x, y, z, yaw, pitch, roll);
    return FilterShape::Point(x, y);
}

} // namespace

void RegisterLabelFilterShapes() {
    FilterShapes::Register(Label::kType, PointOf);
}
