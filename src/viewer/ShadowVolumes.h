#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/Vector3D.h"

// Shadow volumes of occluder meshes for the visual analyses, counted in the
// stencil buffer by the depth-fail rule. Each triangle of an added mesh is
// extruded away from the light into a closed prism. Render thread.
class ShadowVolumeSet {
public:
    void Clear() {
        m_triangles.clear();
        m_doubleSided.clear();
    }
    bool HasVolumes() const { return !m_triangles.empty(); }
    // Triangles (world) of a mesh: vertices as x, y, z floats, indices in
    // threes (or consecutive vertices without indices), transformed by the
    // row-major 4x4 transform. A single-sided triangle casts only while its
    // front (counter-clockwise) face looks at the light; a double-sided one
    // casts whichever face does.
    void AddMesh(const float *vertices, uint32_t vertexCount, const uint32_t *indices,
                 uint32_t indexCount, const double transform[16], bool doubleSided);
    // Draws the side and cap faces of the prism of every casting triangle
    // relative to the render origin, outward faces counter-clockwise.
    void DrawVolumes(const kmt::Vector3D &origin) const;
    size_t TriangleCount() const { return m_triangles.size() / 3; }

protected:
    // Where a vertex goes when extruded, far from the light.
    virtual kmt::Vector3D Extrude(const kmt::Vector3D &vertex) const = 0;
    // Direction from a point towards the light.
    virtual kmt::Vector3D TowardsLight(const kmt::Vector3D &point) const = 0;
    ~ShadowVolumeSet() = default;

    std::vector<kmt::Vector3D> m_triangles;
    // One flag per triangle.
    std::vector<bool> m_doubleSided;
};

// Volumes cast from a point (the viewshed's viewer).
class PointShadowVolumes : public ShadowVolumeSet {
public:
    void SetLight(const kmt::Vector3D &position, const kmt::Vector3D &direction) {
        m_position = position;
        m_direction = direction;
    }
    // The viewing frustum the volumes were gathered for (apex, target and
    // the full openings in radians).
    void SetFrustum(const kmt::Vector3D &apex, const kmt::Vector3D &target, double horizontal,
                    double vertical);
    const kmt::Vector3D &LightPosition() const { return m_position; }

private:
    kmt::Vector3D Extrude(const kmt::Vector3D &vertex) const override;
    kmt::Vector3D TowardsLight(const kmt::Vector3D &point) const override {
        return m_position - point;
    }

    kmt::Vector3D m_position, m_direction;
    kmt::Vector3D m_apex, m_target;
    double m_horizontal = 0.0, m_vertical = 0.0;
};

// Volumes cast along one direction (the sun).
class DirectionalShadowVolumes : public ShadowVolumeSet {
public:
    void SetLightDirection(const kmt::Vector3D &direction) { m_direction = direction; }
    // Shadow colour bytes red, green, blue, alpha. The host sets it while the
    // render thread draws.
    void SetColour(uint32_t rgbaBytes) { m_colour = rgbaBytes; }
    uint32_t Colour() const { return m_colour; }
    // Shades every pixel whose surface lies inside a volume with the colour,
    // blended by its alpha; GL state is restored.
    void DrawShadow(const kmt::Vector3D &origin, bool twoSidedStencil) const;

private:
    kmt::Vector3D Extrude(const kmt::Vector3D &vertex) const override;
    kmt::Vector3D TowardsLight(const kmt::Vector3D &) const override { return m_direction; }

    kmt::Vector3D m_direction{0.0, 0.0, -1.0};
    std::atomic<uint32_t> m_colour{0x80000000u}; // 0, 0, 0, 128
};

// A quad over the whole viewport (unit orthographic projection), matrices
// restored afterwards: the analyses shade by stencil value through it.
void DrawFullWindowQuad();

// Counts volumes by the depth-fail rule with the stencil test on and colour
// and depth writes off: back faces increment where the depth test fails,
// front faces decrement. With the two-sided stencil extension in one pass.
void CountVolumesDepthFail(const ShadowVolumeSet &set, const kmt::Vector3D &origin,
                           bool twoSidedStencil);
