#pragma once

#include <cstdint>

#include "scene/CRenderable.h"

// A text label at a point of the scene.
class Label : public CRenderable {
public:
    static constexpr uint8_t kType = 18;
    Label() = default;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
    // Refreshes the renderer's data before the label is culled.
    virtual void updateData() {}
};
