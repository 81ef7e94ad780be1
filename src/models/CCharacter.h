#pragma once

#include "core/Export.h"
#include <cstdint>

#include "models/CDynamicObject.h"

// A moving object shown as an animated character.
class ORBELUNE_API CCharacter : public CDynamicObject {
public:
    static constexpr uint8_t kType = 24;
    CCharacter() = default;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
};
