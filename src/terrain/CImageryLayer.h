#pragma once

#include "core/Export.h"
#include <cstdint>

#include "scene/CInfoTreeItem.h"

// An imagery layer draped on the terrain.
class ORBELUNE_API CImageryLayer : public CInfoTreeItem {
public:
    static constexpr uint8_t kType = 37;
    CImageryLayer() = default;
    CImageryLayer(const CImageryLayer &) = delete;
    CImageryLayer &operator=(const CImageryLayer &) = delete;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    bool HasVisibleMask() const override { return true; }
    void SetVisibleMask(uint8_t mask) override { m_visibleMask = mask; }
    uint8_t GetVisibleMask() const override { return m_visibleMask; }
    bool IsConnected() const { return m_connected; }

protected:
    uint8_t m_visibleMask = 255;
    bool m_connected = false;
};
