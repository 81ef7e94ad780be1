#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/Matrix4D.h"
#include "core/Vector3D.h"
#include "viewer/VolumeItem.h"

// The sun's shadows of objects: every triangle facing the sun becomes the
// prism of its shadow, from 0.1 m behind it to 1000 m away from the sun,
// counted in the stencil buffer and shaded with the shadow colour. Render
// thread (the colour also from the host).
class ShadowVolumes {
public:
    ShadowVolumes() = default;
    ~ShadowVolumes() { Clear(); }
    ShadowVolumes(const ShadowVolumes &) = delete;
    ShadowVolumes &operator=(const ShadowVolumes &) = delete;

    // Unit direction towards the sun (world).
    void SetSunDirection(const kmt::Vector3D &towardsSun);
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    // Bytes red, green, blue, alpha in memory order (0, 0, 0, 128 at start).
    void SetColour(uint32_t rgbaBytes) { m_colour = rgbaBytes; }
    uint32_t Colour() const { return m_colour; }

    // The volumes of one object placed near `origin` (world; where the sun
    // is below the horizon nothing is built): its triangles (three floats a
    // vertex) after the transform. A double-sided object's triangles turned
    // away from the sun cast as well.
    void AddTriangles(const float *vertices, uint32_t vertexCount, const kmt::Vector3D &origin,
                      const kmt::Matrix4D &transform, bool doubleSided);
    void DrawVolumes(const kmt::Vector3D &eye) const { VolumeGeometry::DrawItems(m_items, eye); }
    // The whole stencil pass: shades every pixel whose surface lies in a
    // shadow with the colour, blended by its alpha; GL state is restored.
    // Only while enabled.
    void Draw(const kmt::Vector3D &eye, bool twoSidedStencil) const;
    void Clear() { m_items.clear(); }
    bool HasVolumes() const { return !m_items.empty(); }
    const std::vector<VolumeItem> &Items() const { return m_items; }

private:
    std::vector<VolumeItem> m_items;
    kmt::Vector3D m_towardsSun{1.0, 0.0, 0.0};
    bool m_enabled = false;
    std::atomic<uint32_t> m_colour{0x80000000u};
};
