#include "primitives/CArc.h"

#include <algorithm>
#include <cmath>

#include "core/BoundingSphere.h"
#include "primitives/WideLineStrip.h"
#include "scene/NodeVisitor.h"

using kmt::Vector3D;

namespace {

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
// The chord: the last border pair, and the last segment of the closed wide
// border with the pair that closes the strip.
constexpr int kChordLineIndices = 2;
constexpr int kChordRibbonVertices = 6;

double ReducedDegrees(double angle) {
    const double reduced = std::fmod(angle, 360.0);
    return reduced < 0.0 ? reduced + 360.0 : reduced;
}

} // namespace

long CArc::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CArc &node) {
    return apply(static_cast<CEllipse &>(node));
}

CArc::CArc(const Vector3D &centre, double radius, double radius2, double startAngle,
           double endAngle, int segments, const unsigned long &lineColor, double fillAlpha,
           const unsigned long &fillColor, HeightStyleCode style, const wchar_t *description)
    : CEllipse(centre, radius, radius2, segments, lineColor, fillAlpha, fillColor, style,
               description) {
    SetStartAngle(startAngle);
    SetEndAngle(endAngle);
}

void CArc::SetStartAngle(double degrees) {
    ScopedLock lock(*this);
    m_startAngle = degrees;
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CArc::SetEndAngle(double degrees) {
    ScopedLock lock(*this);
    m_endAngle = degrees;
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CArc::MakeLocalRing() {
    const int n = m_segments;
    const double r = m_radius, r2 = m_radius2;
    const double s = ReducedDegrees(m_startAngle), e = ReducedDegrees(m_endAngle);
    // Equal angles sweep the whole turn.
    const double sweep = (s > e ? s - e : s - e + 360.0) * kDegreesToRadians;
    m_localRing.clear();
    m_localRing.reserve(size_t(n) + 2);
    for (int i = 0; i <= n; ++i) {
        const double a = s * kDegreesToRadians - i * sweep / n;
        m_localRing.emplace_back(r * std::sin(a), r2 * std::cos(a), 0.0);
    }
    m_localRing.push_back(m_localRing.front());
    m_boundingBox.MakeInvalid();
    m_boundingBox.Combine(Vector3D(r, r2, 0.0));
    m_boundingBox.Combine(Vector3D(-r, -r2, 0.0));
}

size_t CArc::PlacedRingPoints() const {
    return size_t(std::max(m_segments, 0)) + 2;
}

void CArc::UpdateRenderData() {
    ScopedLock lock(*this);
    UpdateOverlayVertex();
    BoundingSphere sphere;
    for (const Vector3D &p : m_worldRing)
        sphere.ExpandBy(p);
    if (!sphere.IsEmpty()) {
        m_bsCenter = sphere.center;
        m_bsRadius = float(sphere.radius + std::fabs(m_lineWidth));
    }
    UpdateVertexBuffer(m_localRing, nullptr, 0);
    UpdateLineIndexBuffer(nullptr, 0);
    const int n = m_segments;
    if (m_heightStyle == HeightClampToGround) {
        // Drawn only into the terrain's overlays: they redraw it.
        SetAppearanceDirty();
    } else if (n >= 2 && m_localRing.size() >= size_t(n) + 1) {
        // A fan from the first arc point: the segment between arc and chord.
        std::vector<int> triangles;
        triangles.reserve(size_t(3 * (n - 1)));
        for (int i = 2; i <= n; ++i)
            triangles.insert(triangles.end(), {0, i - 1, i});
        // The n arc edges in order, then the chord back to the first point.
        std::vector<int> lines;
        lines.reserve(size_t(2 * n + 2));
        lines.insert(lines.end(), {0, 1});
        for (int k = 0; k <= n - 2; ++k)
            lines.insert(lines.end(), {3 * k + 1, 3 * k + 2});
        lines.insert(lines.end(), {0, 3 * (n - 1) - 1});
        UpdateVertexBuffer(m_localRing, triangles.data(), int(triangles.size()));
        UpdateLineIndexBuffer(lines.data(), int(lines.size()));
        if (m_wideBorder)
            m_wideBorder->SetGeometryChanged();
    }
    m_flags &= ~LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kShapeBit;
}

void CArc::Draw() {
    ScopedLock lock(*this);
    // Without a fill the arc is open: its chord is left out of both borders
    // for this draw.
    const bool open = m_bgAlpha == 0.0;
    const int lineIndices = m_lineIndexCount;
    const int ribbonVertices = m_wideBorder ? m_wideBorder->GetVertexCount() : 0;
    if (open) {
        m_lineIndexCount = std::max(lineIndices - kChordLineIndices, 0);
        if (m_wideBorder)
            m_wideBorder->SetVertexCount(std::max(ribbonVertices - kChordRibbonVertices, 0));
    }
    CRenderablePrimitive::Draw();
    if (open) {
        m_lineIndexCount = lineIndices;
        if (m_wideBorder)
            m_wideBorder->SetVertexCount(ribbonVertices);
    }
}

void CArc::AssignShape(const CArc &other) {
    CEllipse::AssignShape(other);
    m_startAngle = other.m_startAngle;
    m_endAngle = other.m_endAngle;
}
