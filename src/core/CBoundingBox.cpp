/*
 * Keeps a float box that grows by points or other boxes, and answers size, ray and drawing
 * requests from the same six bounds. Growth relies on the inverted bounds set by MakeInvalid,
 * which give way to the first finite point. Points arrive in double and are rounded to float when
 * stored, so a bound can differ from the exact coordinate by that rounding.
 */
#include "core/CBoundingBox.h"

#include <algorithm>
#include <cfloat>

#include <GL/glew.h>

#include "core/GeometryKernelsF.h"

CBoundingBox::CBoundingBox() {
    MakeInvalid();
}

// The corners are worked out in double and rounded once at the end, which keeps a small h from
// being lost beside a large centre.
CBoundingBox::CBoundingBox(const kmt::Vector3D &c, double h)
    : minX(static_cast<float>(c.x - h)), minY(static_cast<float>(c.y - h)),
      minZ(static_cast<float>(c.z - h)), maxX(static_cast<float>(c.x + h)),
      maxY(static_cast<float>(c.y + h)), maxZ(static_cast<float>(c.z + h)) {}

void CBoundingBox::MakeInvalid() {
    minX = minY = minZ = FLT_MAX;
    maxX = maxY = maxZ = -FLT_MAX;
}

void CBoundingBox::Combine(const kmt::Vector3D &p) {
    // Minimum and maximum are tested independently so that the first point
    // of an empty box sets both.
    const float x = static_cast<float>(p.x), y = static_cast<float>(p.y),
                z = static_cast<float>(p.z);
    if (x < minX)
        minX = x;
    if (x > maxX)
        maxX = x;
    if (y < minY)
        minY = y;
    if (y > maxY)
        maxY = y;
    if (z < minZ)
        minZ = z;
    if (z > maxZ)
        maxZ = z;
}

// An empty box passed in changes nothing, since its FLT_MAX minimum and -FLT_MAX maximum lose
// every comparison.
void CBoundingBox::Combine(const CBoundingBox &o) {
    minX = std::min(minX, o.minX);
    minY = std::min(minY, o.minY);
    minZ = std::min(minZ, o.minZ);
    maxX = std::max(maxX, o.maxX);
    maxY = std::max(maxY, o.maxY);
    maxZ = std::max(maxZ, o.maxZ);
}

double CBoundingBox::Radius() const {
    // Widening before the subtraction keeps huge extents from overflowing float. Extents of 2, 6
    // and 4 give a radius of 3, so a sphere of this radius does not reach the corners.
    const double ex = double(maxX) - minX, ey = double(maxY) - minY, ez = double(maxZ) - minZ;
    return std::max({ex, ey, ez}) * 0.5;
}

bool CBoundingBox::HitTest(kmt::Ray ray, float &distance) const {
    // The kernel takes centre and half extents: bounds 2 and 6 become centre 4 and half extent 2.
    const float cx = (minX + maxX) * 0.5f, cy = (minY + maxY) * 0.5f, cz = (minZ + maxZ) * 0.5f;
    const BoxF box{{cx, cy, cz}, {maxX - cx, maxY - cy, maxZ - cz}};
    return RayIntersectsBoxF(ray.origin.ToFloat4(), ray.direction.ToFloat4(), box, distance);
}

void CBoundingBox::Draw(float red, float green, float blue, float alpha, bool filled) const {
    glDisable(GL_LIGHTING);
    if (filled) {
        glDisable(GL_TEXTURE_2D);
        if (alpha < 1.0f)
            glEnable(GL_BLEND);
        glColor4f(red, green, blue, alpha);
        // Each fan covers the three faces meeting at its centre corner.
        glBegin(GL_TRIANGLE_FAN);
        glVertex3f(maxX, maxY, maxZ);
        glVertex3f(minX, maxY, maxZ);
        glVertex3f(minX, minY, maxZ);
        glVertex3f(maxX, minY, maxZ);
        glVertex3f(maxX, minY, minZ);
        glVertex3f(maxX, maxY, minZ);
        glVertex3f(minX, maxY, minZ);
        // Repeating the fan's second vertex closes its sixth triangle.
        glVertex3f(minX, maxY, maxZ);
        glEnd();
        glBegin(GL_TRIANGLE_FAN);
        glVertex3f(minX, minY, minZ);
        glVertex3f(maxX, minY, minZ);
        glVertex3f(maxX, maxY, minZ);
        glVertex3f(minX, maxY, minZ);
        glVertex3f(minX, maxY, maxZ);
        glVertex3f(minX, minY, maxZ);
        glVertex3f(maxX, minY, maxZ);
        glVertex3f(maxX, minY, minZ);
        glEnd();
        return;
    }
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glLineWidth(1.1f);
    // The wireframe ignores alpha.
    glColor3f(red, green, blue);
    for (const float z : {minZ, maxZ}) {
        glBegin(GL_LINE_LOOP);
        glVertex3f(minX, minY, z);
        glVertex3f(minX, maxY, z);
        glVertex3f(maxX, maxY, z);
        glVertex3f(maxX, minY, z);
        glEnd();
    }
    // The two loops gave eight edges; these vertex pairs add the four along z.
    glBegin(GL_LINES);
    for (const float x : {minX, maxX})
        for (const float y : {minY, maxY}) {
            glVertex3f(x, y, minZ);
            glVertex3f(x, y, maxZ);
        }
    glEnd();
}
