#pragma once

#include <cstdint>

#include "scene/NodeVisitor.h"

// Gives every renderable and layer below a node one visible mask.
class SetVisibleMaskVisitor : public NodeVisitor {
public:
    explicit SetVisibleMaskVisitor(uint8_t mask) : m_mask(mask) {}

    using NodeVisitor::apply;
    // Every visit ends here; items without a visible mask are passed over.
    long apply(CInfoTreeItem &node) override;

private:
    uint8_t m_mask;
};
