#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CEllipse.h"

// An arc of an ellipse between two angles, kept in the unit the arc uses.
class ORBELUNE_API CArc : public CEllipse {
public:
    static constexpr uint8_t kType = 13;
    CArc() = default;
    CArc(const kmt::Vector3D &centre, double radius, double radius2, double startAngle,
         double endAngle, int segments, const unsigned long &lineColor, double fillAlpha,
         const unsigned long &fillColor, HeightStyleCode style, const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    void SetStartAngle(double angle) { m_startAngle = angle; }
    double GetStartAngle() const { return m_startAngle; }
    void SetEndAngle(double angle) { m_endAngle = angle; }
    double GetEndAngle() const { return m_endAngle; }

protected:
    double m_startAngle = 0.0;
    double m_endAngle = 0.0;
};
