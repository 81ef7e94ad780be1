#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRectangle.h"

// A rectangle extruded by a height along the local z axis: a solid, built
// and drawn in 3D whatever its height style.
class ORBELUNE_API CBox : public CRectangle {
public:
    static constexpr uint8_t kType = 8;

    CBox();
    // Holds the source's lock for the whole copy (see CRenderablePrimitive's).
    CBox(const CBox &other) : CBox(other, CopySource(other)) {}
    // Takes the other's shape and look under both locks; keeps its own id,
    // group and links (see AssignShape).
    CBox &operator=(const CBox &other) {
        return AssignUnderLocks(*this, other, &CBox::AssignShape);
    }
    // The centre of the base; the yaw in radians.
    CBox(const kmt::Vector3D &centre, double width, double depth, double height, double yaw,
         const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
         HeightStyleCode style, const wchar_t *description);
    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    virtual double GetHeight() const { return m_height; }
    // A negative height extrudes downwards.
    virtual void SetHeight(double height);

    void UpdateRenderData() override;

protected:
    // Both locked: the base's and this class's parameters.
    void AssignShape(const CBox &other);
    CBox(const CBox &other, const CopySource &source)
        : CRectangle(other, source), m_height(other.m_height) {}
    double m_height = 0.0;
};
