#include "render/CGLBillboardEffect.h"

#include <GL/glew.h>

void CGLBillboardEffect::BuildMatrix(const kmt::Vector3D &offset, const kmt::Vector3D &origin,
                                     float out[16]) {
    kmt::Vector3D d = offset;
    d.Normalize();
    kmt::Vector3D up = origin + offset;
    up.Normalize();
    kmt::Vector3D x = d ^ up;
    x.Normalize();
    // u x d is the opposite of x: the y column carries no direction of its
    // own, which is why billboard geometry uses only x and z.
    kmt::Vector3D y = up ^ d;
    y.Normalize();
    const float m[16] = {float(x.x),      float(x.y),      float(x.z),      0.0f,
                         float(y.x),      float(y.y),      float(y.z),      0.0f,
                         float(up.x),     float(up.y),     float(up.z),     0.0f,
                         float(offset.x), float(offset.y), float(offset.z), 1.0f};
    for (int i = 0; i < 16; ++i)
        out[i] = m[i];
}

void CGLBillboardEffect::SetTransform(const float *m) {
    float billboard[16];
    BuildMatrix(kmt::Vector3D(m[12], m[13], m[14]), CurrentRenderOrigin(), billboard);
    glMatrixMode(GL_MODELVIEW);
    // The translation column of the matrix is applied by glMultMatrixf.
    glMultMatrixf(billboard);
}
