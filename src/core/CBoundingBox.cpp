#include "core/CBoundingBox.h"

#include <algorithm>
#include <cfloat>

CBoundingBox::CBoundingBox() {
    MakeInvalid();
}

CBoundingBox::CBoundingBox(const kmt::Vector3D &c, double h)
    : minX(static_cast<float>(c.x - h)), minY(static_cast<float>(c.y - h)),
      minZ(static_cast<float>(c.z - h)), maxX(static_cast<float>(c.x + h)),
      maxY(static_cast<float>(c.y + h)), maxZ(static_cast<float>(c.z + h)) {}

void CBoundingBox::MakeInvalid() {
    minX = minY = minZ = FLT_MAX;
    maxX = maxY = maxZ = -FLT_MAX;
}

void CBoundingBox::Combine(const kmt::Vector3D &p) {
    // Minimum and maximum are tested independently so that the first point
    // of an empty box sets both.
    const float x = static_cast<float>(p.x), y = static_cast<float>(p.y),
                z = static_cast<float>(p.z);
    if (x < minX)
        minX = x;
    if (x > maxX)
        maxX = x;
    if (y < minY)
        minY = y;
    if (y > maxY)
        maxY = y;
    if (z < minZ)
        minZ = z;
    if (z > maxZ)
        maxZ = z;
}

void CBoundingBox::Combine(const CBoundingBox &o) {
    minX = std::min(minX, o.minX);
    minY = std::min(minY, o.minY);
    minZ = std::min(minZ, o.minZ);
    maxX = std::max(maxX, o.maxX);
    maxY = std::max(maxY, o.maxY);
    maxZ = std::max(maxZ, o.maxZ);
}

double CBoundingBox::Radius() const {
    const double ex = double(maxX) - minX, ey = double(maxY) - minY, ez = double(maxZ) - minZ;
    return std::max({ex, ey, ez}) * 0.5;
}
