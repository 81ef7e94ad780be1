#include "labels/LabelKinds.h"

#include "FeatureClass/FilterShape.h"
#include "labels/Label.h"

namespace {

FilterShape PointOf(CLocation &object) {
    double x = 0.0, y = 0.0, z = 0.0;
    HeightStyleCode style{};
    static_cast<Label &>(object).GetBasicData(x, y, z, style);
    return FilterShape::Point(x, y);
}

} // namespace

void RegisterLabelFilterShapes() {
    FilterShapes::Register(Label::kType, PointOf);
}
