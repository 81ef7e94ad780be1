#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRegularPolygon.h"

// A regular polygon extruded by a height.
class ORBELUNE_API CCylinder : public CRegularPolygon {
public:
    static constexpr uint8_t kType = 10;
    CCylinder() = default;
    CCylinder(const kmt::Vector3D& baseCentre, double radius, double height, int segments,
              const unsigned long& lineColor, double fillAlpha, const unsigned long& fillColor,
              HeightStyleCode style, const wchar_t* description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
    double GetHeight() const { return m_height; }
    void SetHeight(double height) { m_height = height; }

protected:
    double m_height = 0.0;
};
