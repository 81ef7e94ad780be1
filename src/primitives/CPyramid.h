#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRectangle.h"

// A pyramid of a height standing on a rectangle: a solid, built and drawn in
// 3D whatever its height style.
class ORBELUNE_API CPyramid : public CRectangle {
public:
    static constexpr uint8_t kType = 9;

    CPyramid();
    // Holds the source's lock for the whole copy (see CRenderablePrimitive's).
    CPyramid(const CPyramid &other) : CPyramid(other, CopySource(other)) {}
    // Takes the other's shape and look under both locks; keeps its own id,
    // group and links (see AssignShape).
    CPyramid &operator=(const CPyramid &other) {
        return AssignUnderLocks(*this, other, &CPyramid::AssignShape);
    }
    // The yaw in radians.
    CPyramid(const kmt::Vector3D &centre, double width, double depth, double height, double yaw,
             const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
             HeightStyleCode style, const wchar_t *description);
    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    double GetHeight() const { return m_height; }
    void SetHeight(double height);

    void UpdateRenderData() override;

protected:
    // Both locked: the base's and this class's parameters.
    void AssignShape(const CPyramid &other);
    CPyramid(const CPyramid &other, const CopySource &source)
        : CRectangle(other, source), m_height(other.m_height) {}
    double m_height = 0.0;
};
