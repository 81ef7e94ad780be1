#pragma once

#include <vector>

#include "core/Vector2D.h"

// Clips point lists in a tile's pixel space against an axis-aligned
// rectangle (Sutherland-Hodgman): four edge stages, right, top, left and
// bottom, each passing every point it accepts on to the next at once. Points
// on a boundary count as inside.
//
// A polygon clipper serves one ring: its stages keep their state after
// ClipPolygon. ClipPolyline resets them, so one clipper clips any number of
// polylines in a row. A polyline that leaves and re-enters the rectangle is
// joined along the outside by one straight segment between the crossings;
// callers place the rectangle beyond the visible tile so it is not seen.
class RectPolygonClipper {
public:
    RectPolygonClipper(double x, double y, double width, double height);

    // The ring is implicitly closed (the last point need not repeat the first).
    void ClipPolygon(const std::vector<kmt::Vector2D> &ring, std::vector<kmt::Vector2D> &output);
    void ClipPolyline(const std::vector<kmt::Vector2D> &line, std::vector<kmt::Vector2D> &output);

private:
    enum Edge { Right, Top, Left, Bottom, EdgeCount };

    struct Stage {
        double boundary = 0.0;
        bool first = true;
        kmt::Vector2D firstPoint;
        kmt::Vector2D previous;
        bool previousInside = false;
    };

    bool Inside(int edge, const kmt::Vector2D &p) const;
    kmt::Vector2D Crossing(int edge, const kmt::Vector2D &q, const kmt::Vector2D &p) const;
    void Feed(int edge, const kmt::Vector2D &p, bool polyline);
    void Emit(int edge, const kmt::Vector2D &p, bool polyline);
    void ResetStages();

    std::vector<kmt::Vector2D> *m_output = nullptr;
    Stage m_stages[EdgeCount];
};
