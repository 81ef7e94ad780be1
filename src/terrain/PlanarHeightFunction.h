#pragma once

#include <functional>

// Height in metres of a point (x, y) of a planar frame in metres. The best
// path solvers sample the terrain through it; the caller binds the frame
// and the terrain of its own request, so solvers running at once never share
// one.
using PlanarHeightFunction = std::function<double(double x, double y)>;
