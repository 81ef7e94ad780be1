#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CPolyline.h"

// A closed ring drawn as a filled area with an outline.
class ORBELUNE_API C2DPolygon : public CPolyline {
public:
    static constexpr uint8_t kType = 2;
    C2DPolygon() = default;
    C2DPolygon(const std::vector<kmt::Vector3D> &ring, const unsigned long &lineColor,
               double fillAlpha, const unsigned long &fillColor, HeightStyleCode style,
               const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
};
