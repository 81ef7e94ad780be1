#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRenderablePrimitive.h"
#include "primitives/SphereStyle.h"

// A sphere or half sphere resting on its position.
class ORBELUNE_API CSphere : public CRenderablePrimitive {
public:
    static constexpr uint8_t kType = 16;
    CSphere() = default;
    CSphere(const kmt::Vector3D& centre, double radius, SphereStyle sphereStyle, int density,
            const unsigned long& lineColor, double fillAlpha, const unsigned long& fillColor,
            HeightStyleCode style, const wchar_t* description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
    double GetRadius() const { return m_radius; }
    SphereStyle GetSphereStyle() const { return m_sphereStyle; }
    int GetSegmentDensity() const { return m_density; }
    void SetRadius(double radius) { m_radius = radius; }
    void SetSegmentDensity(int density) { m_density = density; }
    void SetSphereStyle(SphereStyle style) { m_sphereStyle = style; }

protected:
    double m_radius = 0.0;
    SphereStyle m_sphereStyle = SphereNormal;
    int m_density = 0;
};
