/*
 * Builds buffer zones around lines and rings with GEOS and turns the result into a polygon of the
 * scene. Input points become a GEOS geometry, which is buffered and then read back as the vertices
 * of one exterior ring; AddToGroup makes the scene object from such a ring. Failure at any GEOS
 * step shows as an empty ring, which AddToGroup refuses, so the calls can be chained without a
 * check in between. The buffering works in x and y only.
 */
#include "primitives/BufferZone.h"

#include <geos_c.h>

#include <cmath>
#include <memory>

#include "primitives/C2DPolygon.h"
#include "scene/CInformationTree.h"
#include "scene/SceneLock.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;

namespace {

constexpr uint32_t kZoneLineColor = 0x00FF00;
constexpr uint32_t kZoneFillColor = 0x646464;
constexpr double kZoneFillAlpha = 0.4;

// One GEOS context for one call; the geometries it made go with it.
class GeosContext {
public:
    GeosContext() : m_handle(GEOS_init_r()) {}
    ~GeosContext() { GEOS_finish_r(m_handle); }
    GeosContext(const GeosContext &) = delete;
    GeosContext &operator=(const GeosContext &) = delete;
    GEOSContextHandle_t get() const { return m_handle; }

private:
    GEOSContextHandle_t m_handle;
};

// A geometry must be freed through the context that made it. Declare each Geometry after its
// GeosContext, so that it is destroyed before the context is finished.
struct GeometryDeleter {
    GEOSContextHandle_t context;
    void operator()(GEOSGeometry *g) const {
        if (g)
            GEOSGeom_destroy_r(context, g);
    }
};
using Geometry = std::unique_ptr<GEOSGeometry, GeometryDeleter>;

GEOSCoordSequence *Sequence(GEOSContextHandle_t c, const std::vector<Vector3D> &points,
                            bool close) {
    // With `close`, the first point is repeated at the end unless x and y already match. Points
    // (0,0), (4,0), (4,3) give n = 4, and index 3 wraps back to point 0.
    const bool open = close && !points.empty() &&
                      (points.front().x != points.back().x || points.front().y != points.back().y);
    const unsigned n = unsigned(points.size() + (open ? 1 : 0));
    GEOSCoordSequence *sequence = GEOSCoordSeq_create_r(c, n, 2);
    if (!sequence)
        return nullptr;
    for (unsigned i = 0; i < n; ++i) {
        const Vector3D &p = points[i < points.size() ? i : 0];
        GEOSCoordSeq_setXY_r(c, sequence, i, p.x, p.y);
    }
    return sequence;
}

// Cap and join values the facade does not know fall back to round.
int CapOf(int32_t value) {
    return value == GEOSBUF_CAP_FLAT || value == GEOSBUF_CAP_SQUARE ? value : GEOSBUF_CAP_ROUND;
}
int JoinOf(int32_t value) {
    return value == GEOSBUF_JOIN_MITRE || value == GEOSBUF_JOIN_BEVEL ? value : GEOSBUF_JOIN_ROUND;
}

Geometry Styled(GEOSContextHandle_t c, const GEOSGeometry *g, double distance, int segments,
                const BufferStyle &style) {
    // Cap 1 and join 1 are GEOS's round styles, which plain GEOSBuffer_r uses anyway; the mitre
    // limit plays no part in them.
    if (style.capStyle == 1 && style.joinStyle == 1)
        return Geometry(GEOSBuffer_r(c, g, distance, segments), {c});
    return Geometry(GEOSBufferWithStyle_r(c, g, distance, segments, CapOf(style.capStyle),
                                          JoinOf(style.joinStyle), style.mitreLimit),
                    {c});
}

// The cap style is not passed on, because GEOS ignores it for single-sided buffers and ends them
// flat.
Geometry SingleSided(GEOSContextHandle_t c, const GEOSGeometry *g, double distance, int segments,
                     const BufferStyle &style) {
    GEOSBufferParams *params = GEOSBufferParams_create_r(c);
    if (!params)
        return Geometry(nullptr, {c});
    GEOSBufferParams_setQuadrantSegments_r(c, params, segments);
    GEOSBufferParams_setJoinStyle_r(c, params, JoinOf(style.joinStyle));
    GEOSBufferParams_setMitreLimit_r(c, params, style.mitreLimit);
    GEOSBufferParams_setSingleSided_r(c, params, 1);
    // Side curve 2 is the left side; GEOS puts a negative width on the right.
    const double width = style.sideCurve == 2 ? distance : -distance;
    Geometry zone(GEOSBufferWithParams_r(c, g, params, width), {c});
    GEOSBufferParams_destroy_r(c, params);
    return zone;
}

// The exterior ring of a valid, non-empty polygon; z from `height`, or 0.
std::vector<Vector3D> ExteriorOf(GEOSContextHandle_t c, const GEOSGeometry *zone, double height) {
    std::vector<Vector3D> ring;
    // GEOS answers 2 when a check itself fails, so the tests are written to refuse that as well as
    // a plain "empty" or "invalid". A zone in several parts is a multipolygon and gives an empty
    // ring too.
    if (!zone || GEOSisEmpty_r(c, zone) != 0 || GEOSisValid_r(c, zone) != 1 ||
        GEOSGeomTypeId_r(c, zone) != GEOS_POLYGON)
        return ring;
    // The ring and its sequence belong to `zone` and are not freed here.
    const GEOSGeometry *exterior = GEOSGetExteriorRing_r(c, zone);
    const GEOSCoordSequence *sequence = exterior ? GEOSGeom_getCoordSeq_r(c, exterior) : nullptr;
    unsigned n = 0;
    if (!sequence || !GEOSCoordSeq_getSize_r(c, sequence, &n))
        return ring;
    ring.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        double x = 0.0, y = 0.0;
        GEOSCoordSeq_getXY_r(c, sequence, i, &x, &y);
        // The closing point is kept, so the last vertex repeats the first.
        ring.emplace_back(x, y, height);
    }
    return ring;
}

} // namespace

std::vector<Vector3D> BufferZone::OfLine(const std::vector<Vector3D> &points, double distance,
                                         int segments, const BufferStyle &style, double height) {
    if (points.size() < 2)
        return {};
    GeosContext context;
    GEOSContextHandle_t c = context.get();
    GEOSCoordSequence *sequence = Sequence(c, points, false);
    // The line string takes over the sequence, so only the line needs freeing.
    Geometry line(sequence ? GEOSGeom_createLineString_r(c, sequence) : nullptr, {c});
    if (!line)
        return {};
    Geometry zone = style.sideCurve == 1 ? Styled(c, line.get(), distance, segments, style)
                                         : SingleSided(c, line.get(), distance, segments, style);
    return ExteriorOf(c, zone.get(), height);
}

std::vector<Vector3D> BufferZone::OfRing(const std::vector<Vector3D> &points, double distance,
                                         int segments, const BufferStyle &style) {
    if (points.size() < 3)
        return {};
    GeosContext context;
    GEOSContextHandle_t c = context.get();
    GEOSCoordSequence *sequence = Sequence(c, points, true);
    GEOSGeometry *shell = sequence ? GEOSGeom_createLinearRing_r(c, sequence) : nullptr;
    // Ownership moves inward: the ring takes the sequence and the polygon takes the ring.
    Geometry polygon(shell ? GEOSGeom_createPolygon_r(c, shell, nullptr, 0) : nullptr, {c});
    if (!polygon)
        return {};
    if (style.sideArea == 2) {
        // The exterior ring alone (the holes dropped).
        const GEOSGeometry *exterior = GEOSGetExteriorRing_r(c, polygon.get());
        // The exterior belongs to the old polygon, which reset frees, so the new one is built on a
        // clone.
        GEOSGeometry *copy = exterior ? GEOSGeom_clone_r(c, exterior) : nullptr;
        polygon.reset(copy ? GEOSGeom_createPolygon_r(c, copy, nullptr, 0) : nullptr);
        if (!polygon)
            return {};
    }
    // A negative distance shrinks the area: a 10 by 10 square at -6 has nothing left and gives an
    // empty ring.
    Geometry zone = Styled(c, polygon.get(), distance, segments, style);
    return ExteriorOf(c, zone.get(), 0.0);
}

C2DPolygon *BufferZone::AddToGroup(const std::vector<Vector3D> &ring, const std::string &groupId,
                                   HeightStyleCode style) {
    if (ring.empty() || !SceneWindows::Current())
        return nullptr;
    auto *zone = new C2DPolygon({}, kZoneLineColor, kZoneFillAlpha, kZoneFillColor,
                                HeightAbsolute, nullptr);
    // The vertices go in before the zone joins the group, so a render thread can't meet it without
    // them.
    zone->AddVertices(ring);
    {
        // The scene lock covers only the insertion. A refused zone is still owned here and
        // deleted; an accepted one is reachable through the tree, so the caller must not treat the
        // returned pointer as its alone.
        ScopedLock lock(&SceneLock());
        if (!CInformationTree::InsertInfoTreeItem2Group(groupId, zone)) {
            delete zone; // never indexed, never seen by a render thread
            return nullptr;
        }
    }
    zone->SetHeightStyle(style);
    return zone;
}
