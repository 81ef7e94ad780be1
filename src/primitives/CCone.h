#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRegularPolygon.h"

// A regular polygon raised to an apex above its centre: a solid,
// built and drawn in 3D whatever its height style.
class ORBELUNE_API CCone : public CRegularPolygon {
public:
    static constexpr uint8_t kType = 11;

    CCone();
    // Holds the source's lock for the whole copy (see CRenderablePrimitive's).
    CCone(const CCone &other) : CCone(other, CopySource(other)) {}
    // Takes the other's shape and look under both locks; keeps its own id,
    // group and links (see AssignShape).
    CCone &operator=(const CCone &other) {
        return AssignUnderLocks(*this, other, &CCone::AssignShape);
    }
    CCone(const kmt::Vector3D &baseCentre, double radius, double height, int segments,
          const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
          HeightStyleCode style, const wchar_t *description);
    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    virtual double GetHeight() const { return m_height; }
    // A negative height points downwards.
    virtual void SetHeight(double height);

    void UpdateRenderData() override;

protected:
    // Both locked: the base's and this class's parameters.
    void AssignShape(const CCone &other);
    CCone(const CCone &other, const CopySource &source)
        : CRegularPolygon(other, source), m_height(other.m_height) {}
    std::vector<kmt::Vector3D> TexturedPoints() const override;

    double m_height = 0.0;
};
