#pragma once

#include "core/Export.h"
#include <cstdint>

#include "core/Object.h"

// The stand-in of one feature of a feature layer, addressed by the layer's
// id, "/" and the decimal feature id. Not a tree item.
class ORBELUNE_API CGeometryProxy : public Object {
public:
    static constexpr uint8_t kType = 47;
    uint8_t GetType() const override { return kType; }
};
