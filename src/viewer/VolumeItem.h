#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/Matrix4D.h"
#include "core/Vector3D.h"

// The closed prism volumes of one object, relative to the light's origin:
// per triangle the near cap, the far cap and the three sides, 24 vertices
// (three floats each) in all, outward faces counter-clockwise.
struct VolumeItem {
    kmt::Vector3D origin;
    std::vector<float> vertices;

    uint32_t VertexCount() const { return static_cast<uint32_t>(vertices.size() / 3); }
};

namespace VolumeGeometry {

inline constexpr uint32_t kVerticesPerTriangle = 24;

// Calls back for every usable triangle of a vertex array (three floats a
// vertex, three vertices a triangle; a trailing incomplete one is ignored),
// each vertex transformed and made relative to the origin. Triangles with an
// edge shorter than 0.1 mm or with parallel edges are skipped.
void ForEachTriangle(const float *vertices, uint32_t vertexCount, const kmt::Matrix4D &transform,
                     const kmt::Vector3D &origin,
                     const std::function<void(const kmt::Vector3D (&)[3])> &triangle);

// Appends the prism between the near triangle and the far one, both in the
// order whose front faces the light.
void AppendPrism(std::vector<float> &out, const kmt::Vector3D (&nearCap)[3],
                 const kmt::Vector3D (&farCap)[3]);

// Render thread: the triangles of every item, placed relative to the eye
// (the frame's render origin).
void DrawItems(const std::vector<VolumeItem> &items, const kmt::Vector3D &eye);

// With the stencil test on and colour and depth writes off: counts the
// volumes by the depth-fail rule (back faces increment where the depth test
// fails, front faces decrement), in one pass with the two-sided stencil
// extension, else in two culled passes.
void CountDepthFail(const std::function<void()> &drawVolumes, bool twoSidedStencil);

} // namespace VolumeGeometry

// A quad over the whole viewport (unit orthographic projection), matrices
// restored afterwards: the analyses shade by stencil value through it.
void DrawFullWindowQuad();
