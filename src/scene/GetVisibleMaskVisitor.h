#pragma once

#include <cstdint>

#include "scene/NodeVisitor.h"
#include "scene/SceneTypes.h"

// Surveys the visible masks of the renderables and layers below a node
// against one mask: all visible, all hidden, or mixed (also when none was seen).
class GetVisibleMaskVisitor : public NodeVisitor {
public:
    explicit GetVisibleMaskVisitor(uint8_t mask) : m_mask(mask) {}

    using NodeVisitor::apply;
    // Every visit ends here; items without a visible mask are passed over.
    long apply(CInfoTreeItem &node) override;

    GroupVisibility GetResult() const;

private:
    void Record(uint8_t objectMask);

    uint8_t m_mask;
    bool m_allVisible = true;
    bool m_allHidden = true;
};
