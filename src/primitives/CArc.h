#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CEllipse.h"

// An arc of an ellipse between a start and an end angle, in degrees: the
// point at angle a is (radius sin a, radius2 cos a), so 0 lies on the local
// north axis and 90 on the east axis. The arc runs from the start angle to
// the end angle counter-clockwise seen from above; equal angles give the
// full ellipse. Filled, it is the region between the arc and its chord;
// with fill alpha 0 it is the open arc, without the chord.
class ORBELUNE_API CArc : public CEllipse {
public:
    static constexpr uint8_t kType = 13;

    CArc() = default;
    // Holds the source's lock for the whole copy (see CRenderablePrimitive's).
    CArc(const CArc &other) : CArc(other, CopySource(other)) {}
    // Takes the other's shape and look under both locks; keeps its own id,
    // group and links (see AssignShape).
    CArc &operator=(const CArc &other) {
        return AssignUnderLocks(*this, other, &CArc::AssignShape);
    }
    CArc(const kmt::Vector3D &centre, double radius, double radius2, double startAngle,
         double endAngle, int segments, const unsigned long &lineColor, double fillAlpha,
         const unsigned long &fillColor, HeightStyleCode style, const wchar_t *description);
    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // Stored as given; reduced to [0, 360) when the ring is built.
    virtual double GetStartAngle() const { return m_startAngle; }
    virtual void SetStartAngle(double degrees);
    virtual double GetEndAngle() const { return m_endAngle; }
    virtual void SetEndAngle(double degrees);

    void Draw() override;
    void UpdateRenderData() override;

protected:
    // Both locked: the base's and this class's parameters.
    void AssignShape(const CArc &other);
    CArc(const CArc &other, const CopySource &source)
        : CEllipse(other, source), m_startAngle(other.m_startAngle), m_endAngle(other.m_endAngle) {}
    // n + 1 arc points from the start to the end angle, then a copy of the
    // first; all of them enter the world rings.
    void MakeLocalRing() override;
    size_t PlacedRingPoints() const override;

    double m_startAngle = 0.0;
    double m_endAngle = 0.0;
};
