#pragma once

#include <vector>

#include "core/Vector2D.h"

// Tests on closed 2D rings (the last point connects back to the first).

// Unsigned shoelace area; 0 for fewer than three points.
double PolygonArea(const std::vector<kmt::Vector2D> &ring);
// No edge crosses another and no corner folds back on its own edge, with the
// default tolerance of SimplePolygonChecker. False for fewer than three points.
bool IsSimplePolygon(const std::vector<kmt::Vector2D> &ring);
