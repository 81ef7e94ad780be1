#pragma once

#include <cstdint>

#include "scene/CInfoTreeItem.h"
#include "scene/IDrawable.h"

// A screen-space label; mask bit 0x80 selects it for the text pass.
class OverlayLabel : public IDrawable, public CInfoTreeItem {
public:
    static constexpr uint8_t kType = 28;
    OverlayLabel() = default;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
    void Draw() override {}
    void setVisibleMask(uint8_t mask) { m_visibleMask = mask; }
    uint8_t getVisibleMask() const { return m_visibleMask; }

protected:
    uint8_t m_visibleMask = 0;
};
