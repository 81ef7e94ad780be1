#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CArrow.h"

// A solid arrow: the outline of a flat arrow extruded by a height along the
// local z axis and closed by a bottom and a top face. Style 0 takes the
// outline of flat style 3 (triangular head, rectangular shaft), style 1 that
// of flat style 4 (wide barbs, narrow neck, flared tail). It keeps no rings
// of its own: it is built and drawn in 3D whatever its height style.
class ORBELUNE_API C3DArrow : public CArrow {
public:
    static constexpr uint8_t kType = 15;

    C3DArrow();
    // Holds the source's lock for the whole copy (see CRenderablePrimitive's).
    C3DArrow(const C3DArrow &other) : C3DArrow(other, CopySource(other)) {}
    // Takes the other's shape and look under both locks; keeps its own id,
    // group and links (see AssignShape).
    C3DArrow &operator=(const C3DArrow &other) {
        return AssignUnderLocks(*this, other, &C3DArrow::AssignShape);
    }
    C3DArrow(const kmt::Vector3D &position, double length, int arrowStyle, double height,
             const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
             HeightStyleCode style, const wchar_t *description);
    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    virtual double GetHeight() const { return m_height; }
    // A negative height extrudes downwards.
    virtual void SetHeight(double height);
    // A style other than 0 and 1 is ignored.
    void SetStyle(int arrowStyle) override;

    // The frame, and the bounds about the middle of the prism.
    void ComputeRSMatrix() override;
    void UpdateRenderData() override;
    void UpdateTexcoord() override;

protected:
    // Both locked: the base's and this class's parameters.
    void AssignShape(const C3DArrow &other);
    C3DArrow(const C3DArrow &other, const CopySource &source)
        : CArrow(other, source), m_height(other.m_height) {}
    // Object locked: the bounding sphere about the middle of the prism.
    void PlaceBounds();
    double m_height = 0.0;
};
