#include "viewer/SunLight.h"

#include <GL/glew.h>

#include <cmath>

#include "core/MathConstants.h"
#include "viewer/RenderSettings.h"

namespace {

// Right-handed rotation of v by angle about the unit axis (Rodrigues).
kmt::Vector3D Rotate(const kmt::Vector3D &v, const kmt::Vector3D &axis, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return v * c + (axis ^ v) * s + axis * (axis.Dot(v) * (1.0 - c));
}

} // namespace

kmt::Vector3D ComputeSunDirection(const kmt::Vector3D &eye) {
    using kmt::math::kDegToRad;
    using kmt::math::kPi;
    if (g_renderSettings.sunMode == 2) {
        const double lat = g_renderSettings.sunLatitude * kDegToRad;
        const double lon = g_renderSettings.sunLongitude * kDegToRad;
        kmt::Vector3D d(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon),
                        std::sin(lat));
        d.Normalize();
        return d;
    }
    kmt::Vector3D v = eye;
    v.Normalize();
    kmt::Vector3D side(-v.y, v.x, 0.0);
    side.Normalize();
    // Both rotations are built from the unrotated eye direction.
    return Rotate(Rotate(v, side, 0.167 * kPi), v, 0.2 * kPi);
}

void ApplySunLight(const kmt::Vector3D &d) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_SPECULAR, g_renderSettings.specular ? white : black);
    const GLfloat position[4] = {float(d.x), float(d.y), float(d.z), 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glDisable(GL_LIGHTING);
}
