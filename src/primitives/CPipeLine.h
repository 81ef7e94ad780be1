#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRegularPolygon.h"

// An open pipe of a radius between two world points, each end extended by its offset.
class ORBELUNE_API CPipeLine : public CRegularPolygon {
public:
    static constexpr uint8_t kType = 32;
    CPipeLine() = default;
    CPipeLine(const kmt::Vector3D &start, const kmt::Vector3D &end, double radius, int segments,
              double startOffset, double endOffset, double fillAlpha,
              const unsigned long &fillColor, HeightStyleCode style, const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    const kmt::Vector3D &GetStartEP() const { return m_start; }
    const kmt::Vector3D &GetEndEP() const { return m_end; }
    double GetStartOffset() const { return m_startOffset; }
    double GetEndOffset() const { return m_endOffset; }
    // World coordinates, stored as given.
    void SetEndEP(const kmt::Vector3D& end) { m_end = end; }
    void SetStartOffset(double offset) { m_startOffset = offset; }
    void SetEndOffset(double offset) { m_endOffset = offset; }

protected:
    kmt::Vector3D m_start;
    kmt::Vector3D m_end;
    double m_startOffset = 0.0;
    double m_endOffset = 0.0;
};
