#pragma once

#include "core/Ray.h"
#include "core/Vector3D.h"

// Axis-aligned box of floats around the geometry of renderables, meshes,
// characters and scene entities. Empty is minimum FLT_MAX and maximum
// -FLT_MAX on every axis, so that growing it by a first point makes it that
// point. The class never checks for empty itself: the centre and radius of an
// empty box are meaningless and callers keep their own flags.
class CBoundingBox {
public:
    float minX, minY, minZ;
    float maxX, maxY, maxZ;

    CBoundingBox();
    CBoundingBox(const kmt::Vector3D &center, double halfSize);
    ~CBoundingBox() = default;
    CBoundingBox(const CBoundingBox &) = default;
    CBoundingBox &operator=(const CBoundingBox &) = default;

    void MakeInvalid();
    void Combine(const kmt::Vector3D &p);
    void Combine(const CBoundingBox &other);

    double CenterX() const { return (double(minX) + maxX) * 0.5; }
    double CenterY() const { return (double(minY) + maxY) * 0.5; }
    double CenterZ() const { return (double(minZ) + maxZ) * 0.5; }
    kmt::Vector3D Center() const { return {CenterX(), CenterY(), CenterZ()}; }
    // Half of the largest extent.
    double Radius() const;

    // Single-precision slab test; on a hit writes the parameter of the entry
    // point (negative when the ray starts inside).
    bool HitTest(kmt::Ray ray, float &distance) const;
    // Draws the box in the current GL transformation: filled as two triangle
    // fans, or as a wireframe. Turns lighting off and leaves the states it
    // changes as they are; depth state is untouched. Render thread only.
    void Draw(float red, float green, float blue, float alpha, bool filled) const;
};
