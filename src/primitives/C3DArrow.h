#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CArrow.h"

// A flat arrow extruded by a height.
class ORBELUNE_API C3DArrow : public CArrow {
public:
    static constexpr uint8_t kType = 15;
    C3DArrow() = default;
    C3DArrow(const kmt::Vector3D& tail, double length, int arrowStyle, double height,
             const unsigned long& lineColor, double fillAlpha, const unsigned long& fillColor,
             HeightStyleCode style, const wchar_t* description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
    double GetHeight() const { return m_height; }
    void SetHeight(double height) { m_height = height; }

protected:
    double m_height = 0.0;
};
