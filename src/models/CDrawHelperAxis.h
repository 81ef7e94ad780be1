#pragma once

#include "core/Export.h"
#include <cstdint>

#include "scene/CRenderable.h"

// The axes of the model editor.
class ORBELUNE_API CDrawHelperAxis : public CRenderable {
public:
    CDrawHelperAxis() = default;

    long accept(NodeVisitor &visitor) override;
};
