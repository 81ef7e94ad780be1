#pragma once

#include <vector>

#include "core/Vector2D.h"
#include "core/Vector3D.h"
#include "terrain/PlanarHeightFunction.h"

class CScene;

// The tangent frame of one best-path request: origin P1 (the start on the
// sphere), horizontal axes A and B laid so that the end lies on the frame's
// diagonal, and the ground height under the start. Each request has its own,
// bound into the height function it hands the solver, so requests in
// several windows or on several host threads never read each other's frame.
class BestPathFrame {
public:
    // False when start and end coincide (no direction to lay the frame by)
    // or a coordinate is not finite. Degrees in; the scene serves the
    // ground heights.
    bool Lay(const CScene &scene, double longitude1, double latitude1, double longitude2,
             double latitude2);
    // The end in the frame (x = y).
    double EndX() const { return m_endX; }
    double EndY() const { return m_endY; }
    // Ground height (finest cached level) at the frame point, relative to the
    // ground under the start.
    double TerrainHeight(double x, double y) const;
    // TerrainHeight as the solvers take it; the frame outlives the solve.
    PlanarHeightFunction HeightFunction() const {
        return [this](double x, double y) { return TerrainHeight(x, y); };
    }
    // Appends longitude and latitude in degrees and 0 for each planar point;
    // the first and the last point are the request's own start and end.
    void AppendLonLat(const std::vector<kmt::Vector2D> &points, std::vector<double> &out) const;

private:
    kmt::Vector3D At(double x, double y) const { return m_origin + m_axisA * x + m_axisB * y; }

    const CScene *m_scene = nullptr;
    double m_longitude1 = 0.0, m_latitude1 = 0.0, m_longitude2 = 0.0, m_latitude2 = 0.0;
    kmt::Vector3D m_origin;
    kmt::Vector3D m_axisA;
    kmt::Vector3D m_axisB;
    double m_baseHeight = 0.0;
    double m_endX = 0.0;
    double m_endY = 0.0;
};
