#pragma once

#include <cstdint>

#include "picking/IntersectRayVisitor.h"

// A nearest-hit ray that also takes lines and points lying within a pixel
// tolerance of the ray on the screen: snapping. The tolerance is widened by
// one pixel and squared; hits carry squared distances, and the walk keeps
// only those below the preset nearest-distance limit.
//
// Declared: no object class answers snapping queries yet, so a walk finds
// no hit; what each snapping mode selects is decided with those queries.
class IntersectViewRayVisitor : public IntersectRayVisitor {
public:
    IntersectViewRayVisitor(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                            uint8_t snappingMode, uint32_t pixelTolerance, double fovY,
                            int32_t viewportHeight, const kmt::Vector3D &viewDirection)
        : IntersectRayVisitor(origin, direction, 0), m_snappingMode(snappingMode),
          m_pixelTolerance(pixelTolerance), m_fovY(fovY), m_viewportHeight(viewportHeight),
          m_viewDirection(viewDirection) {}

    uint8_t SnappingMode() const { return m_snappingMode; }
    // (tolerance + 1)^2, in squared pixels.
    double SquaredTolerance() const {
        const double t = double(m_pixelTolerance) + 1.0;
        return t * t;
    }
    double FovY() const { return m_fovY; }
    int32_t ViewportHeight() const { return m_viewportHeight; }
    const kmt::Vector3D &ViewDirection() const { return m_viewDirection; }

private:
    uint8_t m_snappingMode;
    uint32_t m_pixelTolerance;
    double m_fovY;
    int32_t m_viewportHeight;
    kmt::Vector3D m_viewDirection;
};
