#pragma once

#include <string>
#include <vector>

#include "core/Vector3D.h"
#include "scene/BufferSettings.h"
#include "scene/SceneTypes.h"

class C2DPolygon;

// The zone within a distance of a line or a ring given by x and y in source
// coordinates, computed by GEOS. Each call has its own GEOS context, so
// buffers may be made on any thread.
namespace BufferZone {

// The exterior ring of the zone (its first point repeated last), z set to
// `height`; empty when GEOS makes no valid, non-empty polygon. Lines take
// the side curve setting; rings (closed once when their ends differ) the
// side area setting instead.
std::vector<kmt::Vector3D> OfLine(const std::vector<kmt::Vector3D> &points, double distance,
                                  int segments, const BufferStyle &style, double height);
std::vector<kmt::Vector3D> OfRing(const std::vector<kmt::Vector3D> &points, double distance,
                                  int segments, const BufferStyle &style);

// Adds the zone as a polygon to the group for the current viewer (green
// outline, grey fill at 0.4), then gives it the source's height style; null
// without a current viewer, a group or a ring.
C2DPolygon *AddToGroup(const std::vector<kmt::Vector3D> &ring, const std::string &groupId,
                       HeightStyleCode style);

} // namespace BufferZone
