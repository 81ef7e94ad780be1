#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/C2DPolygon.h"

// A ground ring extruded upwards by a height.
class ORBELUNE_API C3DPolygon : public C2DPolygon {
public:
    static constexpr uint8_t kType = 6;
    C3DPolygon() = default;
    C3DPolygon(double height, const unsigned long& lineColor, double fillAlpha,
               const unsigned long& fillColor, HeightStyleCode style, const wchar_t* description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
    double GetHeight() const { return m_height; }
    void SetHeight(double height) { m_height = height; }

protected:
    double m_height = 0.0;
};
