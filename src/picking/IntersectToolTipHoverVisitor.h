#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picking/IntersectRayVisitor.h"

class CRenderable;

// What the tooltip pick needs of the window it runs in (the viewer
// implements it): one consistent camera snapshot per question.
class IToolTipHost {
public:
    virtual ~IToolTipHost() = default;
    // The visible mask of the view under the window pixel, with the eye ray
    // through it (unit direction) and its length to the far plane; 0 when
    // the pixel lies outside the client area or over no view.
    virtual uint8_t EyeRayAt(int32_t x, int32_t y, kmt::Ray &ray, double &length) = 0;
    // Where the eye ray along the direction meets the terrain or the globe;
    // false against the sky.
    virtual bool IntersectRayFromEye(const kmt::Vector3D &direction, kmt::Vector3D &hit) = 0;
    // Whether (longitude, latitude), radians, lies in a terrain hole that
    // the view under the pixel collected this frame.
    virtual bool InsideCollectedHole(int32_t x, int32_t y, double longitude, double latitude) = 0;
    // Ids of the objects draped on the terrain under the pixel, in order.
    virtual std::vector<std::string> DrapedIdsAt(int32_t x, int32_t y) = 0;
    // The window's renderable of that id; null when there is none.
    virtual CRenderable *FindRenderable(const std::string &id) = 0;
};

// Finds the tooltip text under the mouse: a ray pick from the eye through
// the cursor over the kinds that carry tooltips (no layers, no overlay
// labels) that also counts the objects drawn on the ground, so that when no
// solid object is hit the draped ones can be asked.
class IntersectToolTipHoverVisitor : public IntersectRayVisitor {
public:
    static constexpr uint8_t kToolTipKinds = 244;

    IntersectToolTipHoverVisitor() : IntersectRayVisitor({}, {}, 0) {}

    using IntersectRayVisitor::apply;
    // Only effects with a tooltip; the emitter box a hit shows is hidden
    // again.
    long apply(ParticleEffect &node) override;
    long apply(CTerrainModifier &node) override;
    long apply(CTerrainVideo &node) override;
    // Overlay labels carry no tooltip.
    long apply(OverlayLabel &) override { return 1; }
    // The ray's gate; objects clamped to the ground are counted.
    long apply(CRenderable &node) override;

    // True when a tooltip was found (then in ToolTip()). A hit hidden by the
    // terrain counts only when seen through a hole drawn this frame.
    bool UpdateToolTip(IToolTipHost &host, int32_t x, int32_t y);
    const std::wstring &ToolTip() const { return text; }

    std::wstring text;
    int32_t groundCount = 0;
};
