#pragma once

#include "core/Export.h"
#include <cstdint>

#include "core/Object.h"

// The editable stand-in of one entity of a scene layer, addressed by the
// layer's id, "/" and the entity's GUID. Not a tree item.
class ORBELUNE_API CEntityProxy : public Object {
public:
    static constexpr uint8_t kType = 46;
    uint8_t GetType() const override { return kType; }
};
