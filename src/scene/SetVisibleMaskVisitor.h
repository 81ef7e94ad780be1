#pragma once

#include <cstdint>

#include "scene/NodeVisitor.h"

// Gives every renderable and layer below a node one visible mask.
class SetVisibleMaskVisitor : public NodeVisitor {
public:
    explicit SetVisibleMaskVisitor(uint8_t mask) : m_mask(mask) {}

    using NodeVisitor::apply;
    long apply(CRenderable &node) override;
    long apply(CSceneLayer &node) override;
    long apply(CFeatureLayer &node) override;
    long apply(CImageryLayer &node) override;

private:
    uint8_t m_mask;
};
