#pragma once

#include <cstdint>

#include "scene/CRenderable.h"

// A video shown at a point of the scene.
class VideoLabel : public CRenderable {
public:
    static constexpr uint8_t kType = 22;
    VideoLabel() = default;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
    // Refreshes the renderer's data before the label is culled.
    virtual void updateData() {}
};
