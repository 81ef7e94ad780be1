#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRegularPolygon.h"

// A flat ellipse: a regular polygon with a second radius.
class ORBELUNE_API CEllipse : public CRegularPolygon {
public:
    static constexpr uint8_t kType = 12;
    CEllipse() = default;
    CEllipse(const kmt::Vector3D& centre, double radius, double radius2, int segments,
             const unsigned long& lineColor, double fillAlpha, const unsigned long& fillColor,
             HeightStyleCode style, const wchar_t* description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
    double GetRadius2() const { return m_radius2; }
    void SetRadius2(double radius) { m_radius2 = radius; }

protected:
    double m_radius2 = 0.0;
};
