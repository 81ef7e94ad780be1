#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRegularPolygon.h"

// A regular polygon extruded by a height along the local z axis: a solid,
// built and drawn in 3D whatever its height style.
class ORBELUNE_API CCylinder : public CRegularPolygon {
public:
    static constexpr uint8_t kType = 10;

    CCylinder();
    // Holds the source's lock for the whole copy (see CRenderablePrimitive's).
    CCylinder(const CCylinder &other) : CCylinder(other, CopySource(other)) {}
    // Takes the other's shape and look under both locks; keeps its own id,
    // group and links (see AssignShape).
    CCylinder &operator=(const CCylinder &other) {
        return AssignUnderLocks(*this, other, &CCylinder::AssignShape);
    }
    CCylinder(const kmt::Vector3D &baseCentre, double radius, double height, int segments,
              const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
              HeightStyleCode style, const wchar_t *description);
    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    virtual double GetHeight() const { return m_height; }
    // A negative height points downwards.
    virtual void SetHeight(double height);

    void UpdateRenderData() override;

protected:
    // Both locked: the base's and this class's parameters.
    void AssignShape(const CCylinder &other);
    CCylinder(const CCylinder &other, const CopySource &source)
        : CRegularPolygon(other, source), m_height(other.m_height) {}
    std::vector<kmt::Vector3D> TexturedPoints() const override;

    double m_height = 0.0;
};
