#include "primitives/C3DArrow.h"

#include <cmath>
#include <utility>
#include <vector>

#include "primitives/WideLineStrip.h"
#include "scene/NodeVisitor.h"

using kmt::Vector3D;

namespace {

using R = CArrow::Row;

// The outline of each style, counter-clockwise seen from above, with the
// bottom face's triangles (facing down); the top face takes them reversed.
struct SolidStyle {
    std::vector<int> outline;
    std::vector<int> bottom;
    // Derived once from the two above: the prism's triangles over the
    // table rows at the bottom (row) and at the top (kTableRows + row), and
    // its edges as indices into those triangles' vertices.
    std::vector<int> triangles;
    std::vector<int> lines;
};

SolidStyle Prism(std::vector<int> outline, std::vector<int> bottom) {
    SolidStyle style{std::move(outline), std::move(bottom), {}, {}};
    constexpr int top = CArrow::kTableRows;
    std::vector<int> &triangles = style.triangles;
    triangles = style.bottom;
    const int m = int(style.outline.size());
    for (int e = 0; e < m; ++e) {
        const int p = style.outline[size_t(e)], q = style.outline[size_t((e + 1) % m)];
        triangles.insert(triangles.end(), {p, q, top + q, p, top + q, top + p});
    }
    // The top face: the bottom's triangles turned over and raised.
    for (size_t t = 0; t < style.bottom.size(); t += 3)
        triangles.insert(triangles.end(), {top + style.bottom[t], top + style.bottom[t + 2],
                                           top + style.bottom[t + 1]});
    // The edges: bottom, vertical and top of every wall.
    const int first = int(style.bottom.size());
    for (int corner : {0, 1, 4})
        for (int e = 0; e < m; ++e)
            style.lines.insert(style.lines.end(),
                               {first + 6 * e + corner, first + 6 * e + corner + 1});
    return style;
}

const SolidStyle *SolidStyleOf(int style) {
    static const SolidStyle kStyles[2] = {
        Prism({R::Tip, R::LeftBarb, R::ShaftTopLeft, R::ShaftBottomLeft, R::ShaftBottomRight,
               R::ShaftTopRight, R::RightBarb},
              {R::Tip, R::RightBarb, R::LeftBarb, R::ShaftTopLeft, R::ShaftTopRight,
               R::ShaftBottomLeft, R::ShaftTopRight, R::ShaftBottomRight, R::ShaftBottomLeft}),
        Prism({R::Tip, R::WideBarbLeft, R::NeckLeft, R::FootLeft, R::TailCentre, R::FootRight,
               R::NeckRight, R::WideBarbRight},
              {R::Tip, R::NeckLeft, R::WideBarbLeft, R::Tip, R::NeckRight, R::NeckLeft, R::Tip,
               R::WideBarbRight, R::NeckRight, R::NeckLeft, R::TailCentre, R::FootLeft, R::NeckLeft,
               R::NeckRight, R::TailCentre, R::NeckRight, R::FootRight, R::TailCentre}),
    };
    return style == 0 || style == 1 ? &kStyles[style] : nullptr;
}

} // namespace

long C3DArrow::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(C3DArrow &node) {
    return apply(static_cast<CArrow &>(node));
}

C3DArrow::C3DArrow() {
    // A solid: no wide border, its border is thin lines.
    m_dimension = kSolid;
    RetireWideBorder();
}

C3DArrow::C3DArrow(const Vector3D &position, double length, int arrowStyle, double height,
                   const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
                   HeightStyleCode style, const wchar_t *description)
    : CArrow(length, arrowStyle, lineColor, fillAlpha, fillColor, style, description) {
    m_dimension = kSolid;
    PlaceAt(position);
    SetHeight(height);
}

void C3DArrow::SetHeight(double height) {
    ScopedLock lock(*this);
    m_height = height;
    m_flags |= LocationFlags::kRenderDataDirty;
}

void C3DArrow::SetStyle(int arrowStyle) {
    if (arrowStyle != 0 && arrowStyle != 1)
        return;
    CArrow::SetStyle(arrowStyle);
}

void C3DArrow::ComputeRSMatrix() {
    ScopedLock lock(*this);
    CArrow::ComputeRSMatrix();
    PlaceBounds();
}

void C3DArrow::PlaceBounds() {
    m_bsCenter = m_position + FrameAxis(2) * (m_height / 2.0);
    m_bsRadius = SingleRoot(0.5 * m_length * m_length + 0.25 * m_height * m_height);
}

void C3DArrow::UpdateRenderData() {
    ScopedLock lock(*this);
    if (FrameIsCurrent()) {
        // Only the height or the style changed: the frame, head and tail
        // stand, the bounds follow the height, and the ground under the
        // anchor is sampled again as a frame update would.
        SetTranslation(m_rsMatrix, m_position);
        PlaceBounds();
        if (!(m_position == Vector3D()))
            UpdateTerrainAltitude(GroundHeightFinest);
    } else {
        ComputeRSMatrix();
    }
    m_boundingBox.MakeInvalid();
    CombineOutlineBox(m_arrowStyle == 1);
    m_boundingBox.Combine(Vector3D(0.0, 0.0, m_height));
    if (const SolidStyle *style = SolidStyleOf(m_arrowStyle)) {
        // Table rows at the bottom (row) and at the top (kTableRows + row);
        // the list keeps its storage from one rebuild to the next.
        thread_local std::vector<Vector3D> points;
        points.resize(2 * kTableRows);
        for (int row = 0; row < kTableRows; ++row) {
            const Vector3D bottom = Scaled(row);
            points[size_t(row)] = bottom;
            points[size_t(kTableRows + row)] = Vector3D(bottom.x, bottom.y, m_height);
        }
        UpdateVertexBuffer(points, style->triangles.data(), int(style->triangles.size()));
        UpdateLineIndexBuffer(style->lines.data(), int(style->lines.size()));
    } else {
        UpdateVertexBuffer({}, nullptr, 0);
    }
    m_flags &= ~LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kShapeBit;
}

void C3DArrow::UpdateTexcoord() {
    ScopedLock lock(*this);
    const SolidStyle *style = SolidStyleOf(m_arrowStyle);
    if (!style) {
        UpdateTexcoordMatrix(Vector3D(1.0, 0.0, 0.0), Vector3D(1.0, 0.0, 0.0));
        std::vector<Vector3D> apex = {Vector3D(0.0, 0.0, m_height)};
        UpdateTexcoordRangeOf(apex);
        return;
    }
    UpdateTexcoordMatrix(Scaled(LeftBarb), Scaled(m_arrowStyle == 0 ? RightBarb : Tip));
    std::vector<Vector3D> points;
    for (int row : style->bottom)
        points.push_back(Scaled(row));
    points.emplace_back(0.0, 0.0, m_height);
    UpdateTexcoordRangeOf(points);
}

void C3DArrow::AssignShape(const C3DArrow &other) {
    CArrow::AssignShape(other);
    m_height = other.m_height;
}
