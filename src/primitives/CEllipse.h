#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRegularPolygon.h"

// A flat ellipse: a regular polygon whose ring is stretched to a second
// radius along the local north (y) axis; the radius is the semi-axis along
// the local east (x) axis.
class ORBELUNE_API CEllipse : public CRegularPolygon {
public:
    static constexpr uint8_t kType = 12;

    CEllipse() = default;
    // Holds the source's lock for the whole copy (see CRenderablePrimitive's).
    CEllipse(const CEllipse &other) : CEllipse(other, CopySource(other)) {}
    // Takes the other's shape and look under both locks; keeps its own id,
    // group and links (see AssignShape).
    CEllipse &operator=(const CEllipse &other) {
        return AssignUnderLocks(*this, other, &CEllipse::AssignShape);
    }
    CEllipse(const kmt::Vector3D &centre, double radius, double radius2, int segments,
             const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
             HeightStyleCode style, const wchar_t *description);
    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    virtual double GetRadius2() const { return m_radius2; }
    // Kept with its sign (a negative one mirrors the ring); the bounding
    // radius takes the larger magnitude of the two radii.
    virtual void SetRadius2(double radius);

protected:
    // Both locked: the base's and this class's parameters.
    void AssignShape(const CEllipse &other);
    CEllipse(const CEllipse &other, const CopySource &source)
        : CRegularPolygon(other, source), m_radius2(other.m_radius2) {}
    void MakeLocalRing() override;

    double m_radius2 = 0.0;
};
