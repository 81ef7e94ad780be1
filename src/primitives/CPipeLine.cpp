/*
 * Draws a straight open cylinder between two world points. Setters store the end points and
 * offsets and mark the render data dirty; UpdateRenderData derives the direction, the extended
 * length, the frame, the bounds and a two-point axis from them. Draw works from those derived
 * values, so a changed end shows after the next rebuild. The setters, the rebuild and Draw hold
 * the object's lock, which ComputeRSMatrix takes again inside the rebuild.
 */
#include "primitives/CPipeLine.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "core/CCoordSystem.h"
#include "render/Effect.h"
#include "scene/NodeVisitor.h"
#include "scene/SharedQuadric.h"

using kmt::Vector3D;

namespace {

// Focus pass byte of IDrawable: the pipe draws only its bounding box in it.
constexpr uint8_t kFocusPass = 5;
// Sides of the cylinder per metre of radius per metre of distance.
constexpr double kSidesPerRadiusOverDistance = 3000.0;
// The line colour the pipe is made with (it draws no border).
constexpr unsigned long kPipeLineColor = 0x00FF00;

} // namespace

long CPipeLine::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CPipeLine &node) {
    return apply(static_cast<CRegularPolygon &>(node));
}

CPipeLine::CPipeLine() {
    MakeSolid();
}

CPipeLine::CPipeLine(const Vector3D &start, const Vector3D &end, double radius, int segments,
                     double startOffset, double endOffset, double fillAlpha,
                     const unsigned long &fillColor, HeightStyleCode style,
                     const wchar_t *description)
    : CRegularPolygon(radius, segments, kPipeLineColor, fillAlpha, fillColor, style, description) {
    MakeSolid();
    SetFgAlpha(0.0);
    PlaceAt(start);
    m_end = end;
    SetStartOffset(startOffset);
    SetEndOffset(endOffset);
    m_bsCenter = start;
    // Provisional bounds centred on the start, replaced by UpdateRenderData. Points 10 apart with
    // offsets 1 and 2 give a span of 13.
    const float span = float((end - start).Length()) + float(startOffset + endOffset);
    m_bsRadius = std::max(float(std::fabs(radius)), std::fabs(span));
}

bool CPipeLine::SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                            uint32_t flags) {
    ScopedLock lock(*this);
    // kKeepAngles is added whatever the caller passed, since a pipe's orientation comes from its
    // two points. The dirty flag is set even when the base returns false.
    const bool result =
        CRenderable::SetPosition(x, y, z, yaw, pitch, roll, flags | PositionFlags::kKeepAngles);
    m_flags |= LocationFlags::kRenderDataDirty;
    return result;
}

bool CPipeLine::SetEndPosition(double x, double y, double z) {
    if (std::isnan(x) || std::isnan(y) || std::isnan(z))
        return false;
    Vector3D end(x, y, z);
    CCoordSystem::SourceToWorld(end);
    SetEndEP(end);
    return true;
}

bool CPipeLine::GetEndPosition(double &x, double &y, double &z) {
    ScopedLock lock(*this);
    Vector3D end = m_end;
    CCoordSystem::WorldToSource(end);
    x = end.x;
    y = end.y;
    z = end.z;
    return true;
}

void CPipeLine::SetEndEP(const Vector3D &end) {
    ScopedLock lock(*this);
    m_end = end;
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CPipeLine::SetStartOffset(double offset) {
    ScopedLock lock(*this);
    m_startOffset = offset;
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CPipeLine::SetEndOffset(double offset) {
    ScopedLock lock(*this);
    m_endOffset = offset;
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CPipeLine::UpdateRenderData() {
    ScopedLock lock(*this);
    // With points 10 apart and offsets 1 and 2, the frame's origin lies 1 before the start, the
    // length is 13 and the centre is 5.5 from the start. Coinciding points leave the direction
    // zero, so the offsets count in the length but move nothing.
    m_direction = m_end - m_position;
    const double span = m_direction.Length();
    if (span > 0.0)
        m_direction = m_direction / span;
    m_startWithOffset = m_position - m_direction * m_startOffset;
    m_bsCenter = (m_end + m_direction * m_endOffset + m_startWithOffset) / 2.0;
    m_length = m_endOffset + m_startOffset + span;
    m_bsRadius = float(std::sqrt(m_radius * m_radius + m_length * m_length) / 2.0);
    ComputeRSMatrix();
    const double r = m_radius;
    // A box in the pipe's own frame: x and y within the radius, z from 0 at the offset start to
    // m_length. Two opposite corners per end are enough to span it.
    m_boundingBox.MakeInvalid();
    m_boundingBox.Combine(Vector3D(r, r, 0.0));
    m_boundingBox.Combine(Vector3D(-r, -r, 0.0));
    m_boundingBox.Combine(Vector3D(r, r, m_length));
    m_boundingBox.Combine(Vector3D(-r, -r, m_length));
    // Only the axis: GLU makes the cylinder at draw time.
    const std::vector<Vector3D> axis = {Vector3D(), Vector3D(0.0, 0.0, m_length)};
    static constexpr int kAxis[] = {0, 1};
    UpdateVertexBuffer(axis, kAxis, 2);
    m_flags &= ~LocationFlags::kRenderDataDirty;
}

void CPipeLine::ComputeRSMatrix() {
    ScopedLock lock(*this);
    // World z crossed with the direction gives an x axis square to both, and y completes a
    // right-handed frame. A direction of (1, 0, 0) gives x = (0, 1, 0) and y = (0, 0, 1).
    Vector3D x = NormalisedIfLong(Vector3D(0.0, 0.0, 1.0) ^ m_direction);
    // Along the Earth's axis the cross product vanishes: take world x, as
    // shapes at a pole take a fallback east, so the pipe keeps its girth.
    if (x.LengthSquared() == 0.0 && m_direction.LengthSquared() > 0.0)
        x = Vector3D(1.0, 0.0, 0.0);
    const Vector3D y = NormalisedIfLong(m_direction ^ x);
    m_rsMatrix = kmt::Matrix4D();
    SetAxes(m_rsMatrix, x, y, m_direction);
    m_flags &= ~LocationFlags::kRotationDirty;
}

int CPipeLine::SidesAt(float sortDistance) const {
    // Distances under 1 count as 1, which also keeps the division from zero. A radius of 0.5 at
    // distance 100 asks for 15 sides, cut to m_segments if that is smaller; at distance 1000 it
    // gives 1.5, truncated to 1, and Draw falls back to a line.
    const double distance = std::max(double(sortDistance), 1.0);
    const double sides =
        std::min(m_radius * kSidesPerRadiusOverDistance / distance, double(m_segments));
    return sides > 0.0 ? int(sides) : 0;
}

void CPipeLine::Draw() {
    ScopedLock lock(*this);
    glPushAttrib(GL_ENABLE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Overwrites the translation in the stored matrix on each draw, as the render origin may
    // differ from the last one. The frame begins at the offset start, so local z runs from 0 to
    // m_length.
    SetTranslation(m_rsMatrix, m_startWithOffset - CurrentRenderOrigin());
    glMultMatrixd(m_rsMatrix.m);
    if (m_pass == kFocusPass) {
        glDisable(GL_BLEND);
        glScaled(1.02, 1.02, 1.0);
        m_boundingBox.Draw(1.0f, 1.0f, 0.0f, 1.0f, false);
    } else {
        glDisable(GL_CULL_FACE);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        // The fill colour lights the pipe: a shade of it on every side.
        glEnable(GL_COLOR_MATERIAL);
        glColor4ub(GLubyte(m_bgColor), GLubyte(m_bgColor >> 8), GLubyte(m_bgColor >> 16),
                   GLubyte(m_bgColor >> 24));
        const int sides = SidesAt(GetSortDistance());
        GLUquadric *quadric = SharedQuadric::Get();
        if (sides < 2 || !quadric) {
            glLineWidth(1.0f);
            glBegin(GL_LINES);
            glVertex3d(0.0, 0.0, 0.0);
            glVertex3d(0.0, 0.0, m_length);
            glEnd();
        } else {
            gluCylinder(quadric, m_radius, m_radius, m_length, sides, 1);
        }
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void CPipeLine::AssignShape(const CPipeLine &other) {
    CRegularPolygon::AssignShape(other);
    // The derived values are copied along with the inputs, so the getters answer as the source's
    // did before any rebuild of the target.
    m_end = other.m_end;
    m_startOffset = other.m_startOffset;
    m_endOffset = other.m_endOffset;
    m_startWithOffset = other.m_startWithOffset;
    m_direction = other.m_direction;
    m_length = other.m_length;
}
