/*
 * Clips rings and polylines one point at a time, without building intermediate lists. Feed applies
 * one edge's test, and Emit hands what survives to the next edge's Feed or, after the last edge,
 * to the output vector. The memory between points lives in m_stages, while m_output is set only
 * for the length of a clip call.
 */
#include "primitives/RectPolygonClipper.h"

RectPolygonClipper::RectPolygonClipper(double x, double y, double width, double height) {
    m_stages[Right].boundary = x + width;
    m_stages[Top].boundary = y + height;
    m_stages[Left].boundary = x;
    m_stages[Bottom].boundary = y;
}

bool RectPolygonClipper::Inside(int edge, const kmt::Vector2D &p) const {
    const double b = m_stages[edge].boundary;
    switch (edge) {
    case Right:
        return p.x <= b;
    case Top:
        return p.y <= b;
    case Left:
        return p.x >= b;
    default:
        return p.y >= b;
    }
}

// Feed calls this only when q and p lie on opposite sides of the edge, so the divisor cannot be
// zero. With a right boundary of 10, q (8, 0) and p (12, 4) give (10, 2).
kmt::Vector2D RectPolygonClipper::Crossing(int edge, const kmt::Vector2D &q,
                                           const kmt::Vector2D &p) const {
    const double b = m_stages[edge].boundary;
    if (edge == Right || edge == Left)
        return {b, q.y + (b - q.x) * (p.y - q.y) / (p.x - q.x)};
    return {q.x + (b - q.y) * (p.x - q.x) / (p.y - q.y), b};
}

void RectPolygonClipper::Emit(int edge, const kmt::Vector2D &p, bool polyline) {
    if (edge + 1 < EdgeCount)
        Feed(edge + 1, p, polyline);
    else if (m_output)
        m_output->push_back(p);
}

void RectPolygonClipper::Feed(int edge, const kmt::Vector2D &p, bool polyline) {
    Stage &stage = m_stages[edge];
    const bool inside = Inside(edge, p);
    // A ring's first point is only remembered here and comes out when ClipPolygon feeds it again
    // to close the ring; a polyline has no closing step, so its first point goes on at once.
    if (stage.first) {
        stage.first = false;
        stage.firstPoint = p;
        if (polyline && inside)
            Emit(edge, p, polyline);
    } else if (inside) {
        if (!stage.previousInside)
            Emit(edge, Crossing(edge, stage.previous, p), polyline);
        Emit(edge, p, polyline);
    } else if (stage.previousInside) {
        Emit(edge, Crossing(edge, stage.previous, p), polyline);
    }
    stage.previous = p;
    stage.previousInside = inside;
}

void RectPolygonClipper::ResetStages() {
    // Clearing this flag's state is enough, as the next Feed of a stage overwrites its other point
    // fields.
    for (Stage &stage : m_stages)
        stage.first = true;
}

void RectPolygonClipper::ClipPolygon(const std::vector<kmt::Vector2D> &ring,
                                     std::vector<kmt::Vector2D> &output) {
    output.clear();
    m_output = &output;
    for (const kmt::Vector2D &p : ring)
        Feed(Right, p, false);
    // Each stage receives its own first point again, in pipeline order, which
    // passes the closing crossing on through the stages after it. A stage
    // that never saw a point has nothing to close.
    for (int edge = Right; edge < EdgeCount; ++edge)
        if (!m_stages[edge].first)
            Feed(edge, m_stages[edge].firstPoint, false);
    m_output = nullptr;
}

void RectPolygonClipper::ClipPolyline(const std::vector<kmt::Vector2D> &line,
                                      std::vector<kmt::Vector2D> &output) {
    output.clear();
    m_output = &output;
    for (const kmt::Vector2D &p : line)
        Feed(Right, p, true);
    ResetStages();
    m_output = nullptr;
}
