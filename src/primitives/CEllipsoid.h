#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CSphere.h"

// A sphere with three semi-axes: the radius along local x, radius2 along
// local y and radius3 along local z; it rests on its position.
class ORBELUNE_API CEllipsoid : public CSphere {
public:
    static constexpr uint8_t kType = 36;

    CEllipsoid() = default;
    // Holds the source's lock for the whole copy (see CRenderablePrimitive's).
    CEllipsoid(const CEllipsoid &other) : CEllipsoid(other, CopySource(other)) {}
    // Takes the other's shape and look under both locks; keeps its own id,
    // group and links (see AssignShape).
    CEllipsoid &operator=(const CEllipsoid &other) {
        return AssignUnderLocks(*this, other, &CEllipsoid::AssignShape);
    }
    CEllipsoid(const kmt::Vector3D &centre, double radius, double radius2, double radius3,
               SphereStyle sphereStyle, int density, const unsigned long &lineColor,
               double fillAlpha, const unsigned long &fillColor, HeightStyleCode style,
               const wchar_t *description);
    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    virtual double GetRadius2() const { return m_radius2; }
    virtual void SetRadius2(double radius);
    virtual double GetRadius3() const { return m_radius3; }
    virtual void SetRadius3(double radius);

    void UpdateRenderData() override;

protected:
    // Both locked: the base's and this class's parameters.
    void AssignShape(const CEllipsoid &other);
    CEllipsoid(const CEllipsoid &other, const CopySource &source)
        : CSphere(other, source), m_radius2(other.m_radius2), m_radius3(other.m_radius3) {}
    kmt::Vector3D SemiAxes() const override;
    // The largest semi-axis magnitude.
    float LargestSemiAxis() const;

    double m_radius2 = 0.0;
    double m_radius3 = 0.0;
};
