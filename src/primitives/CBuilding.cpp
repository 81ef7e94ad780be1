#include "primitives/CBuilding.h"

#include "scene/NodeVisitor.h"

long CBuilding::accept(NodeVisitor& visitor) { return visitor.apply(*this); }

CBuilding::CBuilding(double height, HeightStyleCode style, const wchar_t* description)
    : C3DPolygon(height, 0xFFFFFFul, 1.0, 0xFFFFFFul, style, description) {}
