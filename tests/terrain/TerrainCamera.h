#pragma once

#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>

#include "core/Vector3D.h"
#include "terrain/CTerrainDiamond.h"
#include "terrain/CTerrainLodEngine.h"

namespace test {

// A camera for driving the terrain engine as the scene's terrain pass does:
// the eye, its axes and the six frustum planes relative to the eye (unit
// inward normals).
struct TerrainCamera {
    kmt::Vector3D eye, forward, up, right;
    double fovY = 45.0, aspect = 4.0 / 3.0, nearPlane = 1.0, farPlane = 1.0;
    double planes[6][4] = {};

    static kmt::Vector3D Unit(const kmt::Vector3D &v) { return v * (1.0 / v.Length()); }

    // Eye `altitude` metres above (lonDeg, latDeg), looking at `target`.
    static TerrainCamera LookAt(const kmt::Vector3D &eye, const kmt::Vector3D &target,
                                double fovYDeg = 45.0, double aspect = 4.0 / 3.0) {
        TerrainCamera c;
        c.eye = eye;
        c.fovY = fovYDeg;
        c.aspect = aspect;
        c.forward = Unit(target - eye);
        // North as the up hint, unless looking along the axis.
        kmt::Vector3D hint(0, 0, 1);
        if (std::fabs(c.forward.Dot(hint)) > 0.99)
            hint = kmt::Vector3D(1, 0, 0);
        c.right = Unit(c.forward ^ hint);
        c.up = c.right ^ c.forward;
        const double height = eye.Length() - 6378137.0;
        c.nearPlane = std::max(0.5, height * 0.05);
        c.farPlane = eye.Length() + 6378137.0 * 2.0;
        const double tanY = std::tan(fovYDeg * M_PI / 360.0), tanX = tanY * aspect;
        const kmt::Vector3D normals[4] = {
            Unit(c.forward * tanX - c.right), Unit(c.forward * tanX + c.right),
            Unit(c.forward * tanY + c.up), Unit(c.forward * tanY - c.up)};
        for (int i = 0; i < 4; ++i)
            c.SetPlane(i, normals[i], 0.0);
        c.SetPlane(4, c.forward, -c.nearPlane);
        c.SetPlane(5, c.forward * -1.0, c.farPlane);
        return c;
    }

    // Looking straight down from `altitude` metres above the point.
    static TerrainCamera Above(double lonDeg, double latDeg, double altitude) {
        const double lon = lonDeg * M_PI / 180.0, lat = latDeg * M_PI / 180.0;
        return LookAt(TerrainWorldPosition(lon, lat, altitude),
                      TerrainWorldPosition(lon, lat, 0.0));
    }

    void SetPlane(int i, const kmt::Vector3D &n, double w) {
        planes[i][0] = n.x;
        planes[i][1] = n.y;
        planes[i][2] = n.z;
        planes[i][3] = w;
    }

    // The matrices the scene's terrain pass draws with: the camera's
    // orientation with the eye at the origin; white, no face culling.
    void LoadGLMatrices(int width, int height) const {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(fovY, double(width) / height, nearPlane, farPlane);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(0, 0, 0, forward.x, forward.y, forward.z, up.x, up.y, up.z);
        glDisable(GL_CULL_FACE);
        glColor4f(1, 1, 1, 1);
    }

    // One frame of the scene's terrain pass.
    void Frame(CTerrainLodEngine &engine) const {
        engine.SetViewpoint(eye, 0);
        engine.SetFrustumPlanes(planes);
        engine.UpdateAndDraw();
    }
};

// Altitude of frame f of n on a geometric descent from `from` to `to`.
inline double GeometricStep(double from, double to, int f, int n) {
    return from * std::pow(to / from, static_cast<double>(f) / n);
}

} // namespace test
