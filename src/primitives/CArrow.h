#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRenderablePrimitive.h"

// A flat arrow lying on the globe, placed by its tail.
class ORBELUNE_API CArrow : public CRenderablePrimitive {
public:
    static constexpr uint8_t kType = 14;
    CArrow() = default;
    CArrow(const kmt::Vector3D &tail, double length, int arrowStyle, const unsigned long &lineColor,
           double fillAlpha, const unsigned long &fillColor, HeightStyleCode style,
           const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    void SetLength(double length) { m_length = length; }
    double GetLength() const { return m_length; }
    void SetStyle(int arrowStyle) { m_arrowStyle = arrowStyle; }
    int GetStyle() const { return m_arrowStyle; }

protected:
    double m_length = 0.0;
    int m_arrowStyle = 0;
};
