#pragma once

#include <cstdint>

#include "primitives/CRegularPolygon.h"
#include "terrain/TilePyramid.h"

// Ground-clamped shapes on a sphere of the engine's radius, placed in
// degrees, for the tests that drape them over terrain tiles.
namespace test {

inline constexpr double kDegree = 3.14159265358979323846 / 180.0;
inline constexpr double R = CRenderablePrimitive::kEarthRadius;

// The world point on the ground (altitude 0) at a longitude and latitude.
inline kmt::Vector3D OnGround(double longitudeDegrees, double latitudeDegrees) {
    kmt::Vector3D p(0.0, latitudeDegrees * kDegree, longitudeDegrees * kDegree);
    CRenderablePrimitive::GeodeticToWorld(p);
    return p;
}

// The pyramid tile of `level` that holds a point.
inline int64_t TileAt(double longitudeDegrees, double latitudeDegrees, int level) {
    return PyrIDFromCoord(longitudeDegrees * kDegree, latitudeDegrees * kDegree, level);
}

// A circle clamped to the ground with an opaque fill (0xBBGGRR, red unless
// told otherwise), rebuilt as the cull pass does before it registers the
// circle with a window.
class ClampedCircle : public CRegularPolygon {
public:
    ClampedCircle(double longitude, double latitude, double radius, uint32_t fill = 0x0000FF,
                  int segments = 64)
        : CRegularPolygon(OnGround(longitude, latitude), radius, segments, 0x00FF00, 1.0, fill,
                          HeightClampToGround, L"circle") {
        SetIsCircle();
        Rebuild();
    }
    // The cull pass's rebuild of a shape whose placement or look changed.
    void Rebuild() {
        ScopedLock lock(*this);
        if (GetFlags() & LocationFlags::kRotationDirty)
            ComputeRSMatrix();
        if (GetRenderDataDirty())
            UpdateRenderData();
        RefreshOverlayAppearance();
    }
};

} // namespace test
