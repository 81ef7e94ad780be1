#pragma once

#include <vector>

#include "scene/NodeVisitor.h"

// Collects the screen-space labels of the frame's text pass: every overlay
// label whose visible mask has bit 0x80.
class GlobalTextCullVisitor : public NodeVisitor {
public:
    using NodeVisitor::apply;
    long apply(OverlayLabel &node) override;

    const std::vector<OverlayLabel *> &GetLabels() const { return m_labels; }

private:
    std::vector<OverlayLabel *> m_labels;
};
