#pragma once

#include "core/Export.h"
#include <cstdint>

#include "core/Object.h"

class CSceneEntity;

// The editable stand-in of one entity of a scene layer, addressed by the
// layer's id, "/" and the entity's GUID. Not a tree item.
class ORBELUNE_API CEntityProxy : public Object {
public:
    static constexpr uint8_t kType = 46;
    uint8_t GetType() const override { return kType; }
    // The entity the proxy is bound to, or null. Declared: binding joins
    // with the layer's entities; nothing binds one yet.
    CSceneEntity *GetEntity() const { return m_entity; }

protected:
    CSceneEntity *m_entity = nullptr;
};
