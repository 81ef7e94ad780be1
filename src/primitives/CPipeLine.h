#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRegularPolygon.h"

// An open pipe (no end caps) of the regular polygon's radius from its start
// point (the position) to an end point, each end extended along the axis by
// its own offset. Drawn as a GLU cylinder whose number of sides falls with
// the distance to the camera, down to a single line.
class ORBELUNE_API CPipeLine : public CRegularPolygon {
public:
    static constexpr uint8_t kType = 32;

    CPipeLine();
    // Holds the source's lock for the whole copy (see CRenderablePrimitive's).
    CPipeLine(const CPipeLine &other) : CPipeLine(other, CopySource(other)) {}
    // Takes the other's shape and look under both locks; keeps its own id,
    // group and links (see AssignShape).
    CPipeLine &operator=(const CPipeLine &other) {
        return AssignUnderLocks(*this, other, &CPipeLine::AssignShape);
    }
    // World points.
    CPipeLine(const kmt::Vector3D &start, const kmt::Vector3D &end, double radius, int segments,
              double startOffset, double endOffset, double fillAlpha,
              const unsigned long &fillColor, HeightStyleCode style, const wchar_t *description);
    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;

    // The end point in source coordinates; false for a NaN coordinate.
    virtual bool SetEndPosition(double x, double y, double z);
    virtual bool GetEndPosition(double &x, double &y, double &z);
    // The end point in world coordinates (project files store it so).
    void SetEndEP(const kmt::Vector3D &end);
    double GetStartOffset() const { return m_startOffset; }
    void SetStartOffset(double offset);
    double GetEndOffset() const { return m_endOffset; }
    void SetEndOffset(double offset);
    // As of the last rebuild: the start moved back by its offset (the
    // origin of the pipe's frame), the end point, the unit direction from
    // start to end and the length with both offsets.
    kmt::Vector3D GetStartEP() const { return m_startWithOffset; }
    kmt::Vector3D GetEndEP() const { return m_end; }
    kmt::Vector3D GetDirEP() const { return m_direction; }
    double GetLength() const { return m_length; }
    // How many sides the cylinder is drawn with at a sort distance.
    int SidesAt(float sortDistance) const;

    // Moves the start only; the orientation values are ignored.
    using CRegularPolygon::SetPosition;
    bool SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                     uint32_t flags) override;

    void Draw() override;
    // Local z along the direction, origin at the start with offset.
    void ComputeRSMatrix() override;
    void UpdateRenderData() override;

protected:
    // Both locked: the base's and this class's parameters.
    void AssignShape(const CPipeLine &other);
    CPipeLine(const CPipeLine &other, const CopySource &source)
        : CRegularPolygon(other, source), m_end(other.m_end), m_startOffset(other.m_startOffset),
          m_endOffset(other.m_endOffset), m_startWithOffset(other.m_startWithOffset),
          m_direction(other.m_direction), m_length(other.m_length) {}
    kmt::Vector3D m_end;
    double m_startOffset = 0.0;
    double m_endOffset = 0.0;
    kmt::Vector3D m_startWithOffset;
    kmt::Vector3D m_direction;
    double m_length = 0.0;
};
