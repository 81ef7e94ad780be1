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
    long apply(CRenderable &node) override;
    long apply(CSceneLayer &node) override;
    long apply(CFeatureLayer &node) override;
    long apply(CImageryLayer &node) override;

    GroupVisibility GetResult() const;

private:
    void Record(uint8_t objectMask);

    uint8_t m_mask;
    bool m_allVisible = true;
    bool m_allHidden = true;
};
