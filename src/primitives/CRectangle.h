#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRenderablePrimitive.h"

// A flat rectangle given by its centre, width and depth, turned by the yaw.
class ORBELUNE_API CRectangle : public CRenderablePrimitive {
public:
    static constexpr uint8_t kType = 3;
    CRectangle() = default;
    CRectangle(const kmt::Vector3D& centre, double width, double depth,
               const unsigned long& lineColor, double fillAlpha, const unsigned long& fillColor,
               HeightStyleCode style, const wchar_t* description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
    double GetWidth() const { return m_width; }
    double GetDepth() const { return m_depth; }
    double GetObjectWidth() const { return m_width; }
    void SetObjectWidth(double width) { m_width = width; }
    double GetObjectDepth() const { return m_depth; }
    void SetObjectDepth(double depth) { m_depth = depth; }

protected:
    double m_width = 0.0;
    double m_depth = 0.0;
};
