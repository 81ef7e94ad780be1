#pragma once

#include <cstdint>

#include "core/CLockable.h"
#include "core/Matrix4D.h"
#include "scene/IDrawable.h"

// One placed instance of a scene layer's shared model: a building, a water
// surface or a billboard. Entities come from the layer's index pages, which
// are not read yet, so none exists in a running scene.
class CSceneEntity : public IDrawable, public CLockable {
public:
    enum ModelType : uint8_t { kBuilding = 1, kWater = 2, kBillboard = 3 };

    virtual ~CSceneEntity() = default;

    ModelType GetModelType() const { return m_modelType; }
    // Declared: the entity's transform and its model's vertices (x, y, z
    // floats, three vertices a triangle); the vertex count. There is no
    // model yet: 0, and neither output changes.
    virtual int32_t GetVBPointer(kmt::Matrix4D &, float *&) { return 0; }
    // Declared: entities are not drawn yet.
    void Draw() override {}

protected:
    ModelType m_modelType = kBuilding;
};
