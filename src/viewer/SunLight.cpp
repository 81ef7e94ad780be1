/*
 * Turns the process-wide sun settings into a light direction and loads it into OpenGL light 0. The
 * direction step touches no GL state; the loading step needs a current GL context and replaces its
 * model-view matrix.
 */
#include "viewer/SunLight.h"

#include <GL/glew.h>

#include <cmath>

#include "core/MathConstants.h"
#include "core/Quaternion.h"
#include "render/SunPosition.h"
#include "viewer/RenderSettings.h"

kmt::Vector3D ComputeSunDirection(const kmt::Vector3D &eye) {
    using kmt::math::kDegToRad;
    using kmt::math::kPi;
    if (g_renderSettings.sunMode == 1) {
        kmt::Vector3D d = GetSunPosition(g_renderSettings.sunTime);
        d.Normalize();
        return d;
    }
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
    const Quaternion sideways = Quaternion::FromAngleAxis(0.167 * kPi, side);
    // The first turn tips the light 0.167 * 180 = 30.06 degrees off the eye direction. This one
    // swings it 36 degrees about that direction, which keeps the tip.
    const Quaternion about = Quaternion::FromAngleAxis(0.2 * kPi, v);
    return about.Rotate(sideways.Rotate(v));
}

void ApplySunLight(const kmt::Vector3D &d) {
    glMatrixMode(GL_MODELVIEW);
    // GL transforms a light position by the model-view matrix of the moment, so the identity has
    // to come first.
    glLoadIdentity();
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_SPECULAR, g_renderSettings.specular ? white : black);
    const GLfloat position[4] = {float(d.x), float(d.y), float(d.z), 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glDisable(GL_LIGHTING);
}
