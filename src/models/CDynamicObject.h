#pragma once

#include <cstdint>

#include "scene/CRenderable.h"

// A moving object following waypoints, shown as a model, a text label or an image label.
class CDynamicObject : public CRenderable {
public:
    static constexpr uint8_t kType = 23;
    CDynamicObject() = default;
    CDynamicObject(const kmt::Vector3D& position, double scale, HeightStyleCode style,
                   const wchar_t* description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
    double GetScaleFactor() const { return m_scale; }

protected:
    double m_scale = 1.0;
};
