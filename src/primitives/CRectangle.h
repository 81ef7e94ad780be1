#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRenderablePrimitive.h"

// A flat rectangle given by its centre, width (local x) and depth (local y),
// turned by the yaw. Its four edges can also be moved one at a time in source
// coordinates. The base of pyramids and boxes, which keep its ring building
// and edge operations.
class ORBELUNE_API CRectangle : public CRenderablePrimitive {
public:
    static constexpr uint8_t kType = 3;

    // What a project file's record fills in: a flat rectangle of size 0 with
    // a wide border, built at the first cull pass.
    CRectangle();
    // Holds the source's lock for the whole copy (see CRenderablePrimitive's).
    CRectangle(const CRectangle &other) : CRectangle(other, CopySource(other)) {}
    // Takes the other's shape and look under both locks; keeps its own id,
    // group and links (see AssignShape).
    CRectangle &operator=(const CRectangle &other) {
        return AssignUnderLocks(*this, other, &CRectangle::AssignShape);
    }
    CRectangle(const kmt::Vector3D &centre, double width, double depth,
               const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
               HeightStyleCode style, const wchar_t *description);
    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;

    virtual double GetObjectWidth() const { return m_width; }
    // Also the bounding radius, half the diagonal.
    virtual void SetObjectWidth(double width);
    virtual double GetObjectDepth() const { return m_depth; }
    virtual void SetObjectDepth(double depth);
    // The edges in source coordinates: top and bottom their y (latitude in
    // degrees for the geographic system), left and right their x. Moving an
    // edge keeps the opposite one, the yaw and the height above the ground.
    virtual double GetTop();
    virtual void SetTop(double value);
    virtual double GetLeft();
    virtual void SetLeft(double value);
    virtual double GetRight();
    virtual void SetRight(double value);
    virtual double GetBottom();
    virtual void SetBottom(double value);

    // Render thread, object locked by the cull pass.
    void UpdateRenderData() override;
    void UpdateRenderLineData() override;
    void UpdateOverlayVertex() override;
    void BakeupOverlayData() override;
    void UpdateTexcoord() override;
    void OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) override;

    // Its rings hold the corners 0 (x+, y+), 1 (top left), 2 (x-, y-) and
    // 3 (bottom right).

protected:
    // For pyramids and boxes made empty: a solid, with no wide border (its
    // border is thin lines), so none is made only to be dropped.
    struct Solid {};
    explicit CRectangle(Solid);
    // For pyramids and boxes: placed and dimensioned by them, no wide border.
    CRectangle(double width, double depth, const unsigned long &lineColor, double fillAlpha,
               const unsigned long &fillColor, HeightStyleCode style, const wchar_t *description);
    // Half the diagonal, single precision; 0 when that is not positive.
    float HalfDiagonal() const;

private:
    enum class Edge { Top, Left, Bottom, Right };
    double GetEdge(Edge edge);
    void SetEdge(Edge edge, double value);

protected:
    // Both locked: the base's and this class's parameters.
    void AssignShape(const CRectangle &other);
    CRectangle(const CRectangle &other, const CopySource &source)
        : CRenderablePrimitive(other, source), m_width(other.m_width), m_depth(other.m_depth) {}
    double m_width = 0.0;
    double m_depth = 0.0;
};
