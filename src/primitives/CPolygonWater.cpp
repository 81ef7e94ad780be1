#include "primitives/CPolygonWater.h"

#include <GL/glew.h>

#include "core/CLockable.h"
#include "core/FrameValues.h"
#include "scene/NodeVisitor.h"

long CPolygonWater::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CPolygonWater &node) {
    return apply(static_cast<C2DPolygon &>(node));
}

CPolygonWater::CPolygonWater(const std::vector<kmt::Vector3D> &ring, HeightStyleCode style,
                             const wchar_t *description)
    : C2DPolygon(ring, 0ul, 1.0, 0ul, style, description) {}

uint32_t CPolygonWater::OcclusionQuery() {
    FrameContext &frame = CurrentFrame();
    if (frame.occlusionQuery == 0 || !glBeginQuery || !glEndQuery || !glGetQueryObjectuiv)
        return m_occlusionResult;
    glBeginQuery(GL_SAMPLES_PASSED, frame.occlusionQuery);
    Draw();
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    glGetQueryObjectuiv(frame.occlusionQuery, GL_QUERY_RESULT, &samples);
    double level = 0.0;
    {
        ScopedLock lock(*this);
        m_occlusionResult = samples;
        level = m_anchorAltitude;
    }
    if (samples > frame.waterSamples) {
        frame.waterSamples = samples;
        frame.waterLevel = level;
    }
    return samples;
}
