#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/C2DPolygon.h"

// A filled polygon drawn as a water surface: its triangles carry texture
// coordinates in metres round the polygon's centre (one unit per 10 m
// unless scaled), and its visible samples decide where the scene puts its
// water reflection. It never joins the terrain overlays.
class ORBELUNE_API CPolygonWater : public C2DPolygon {
public:
    static constexpr uint8_t kType = 20;
    static constexpr uint32_t kLineColor = 0xFFFFFF;
    static constexpr uint32_t kFillColor = 0xFF261A04;
    CPolygonWater();
    // The ring in world coordinates, heights above the sphere (the factory
    // has put every point but those of style 3 on the ground already).
    CPolygonWater(const std::vector<kmt::Vector3D> &ring, HeightStyleCode style,
                  const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // Kept as a name only: the water effect draws the surface, not an image.
    long SetTextureFileName(const std::wstring &path) override;
    void SetTextureTilingMethod(TilingMethodCode method) override;
    void SetSpline(bool spline) override;
    // Never offered to the terrain overlays.
    bool Cull(GeoRect *rect) override;
    void UpdateTexcoord() override;
    // With the view's water effect active, the surface is drawn in its own
    // fill colour and seen from the camera's eye.
    void Draw() override;
    // Draws the surface inside the frame's occlusion query and counts the
    // samples that pass the depth test; the most visible water surface of
    // the pass leaves its count and its position's altitude above the
    // sphere (the level the reflection is mirrored at) in the frame values.
    uint32_t OcclusionQuery() override;

private:
    void SetWaterDefaults();
    // The camera's eye relative to the position, in the local frame.
    kmt::Vector3D EyeInLocalFrame() const;
};
