#pragma once

#include <cstdint>

#include "scene/CRenderable.h"

// The axes of the model editor.
class CDrawHelperAxis : public CRenderable {
public:
    CDrawHelperAxis() = default;

    long accept(NodeVisitor &visitor) override;
};
