#pragma once

#include <atomic>
#include <cstdint>

#include "core/CLockable.h"
#include "core/Matrix4D.h"
#include "scene/IDrawable.h"

class CMemoryStream;
class CSceneLayer;

// One placed instance of a scene layer's shared model: a building, a water
// surface or a billboard. The spatial index creates entities while it reads
// its pages; the model loader fetches the model an entity names.
class CSceneEntity : public IDrawable, public CLockable {
public:
    enum ModelType : uint8_t { kBuilding = 1, kWater = 2, kBillboard = 3 };

    explicit CSceneEntity(CSceneLayer *layer = nullptr);
    virtual ~CSceneEntity();
    // Entities alive in the process (the statistics display shows it).
    static int32_t LiveCount();
    CSceneEntity(const CSceneEntity &) = delete;
    CSceneEntity &operator=(const CSceneEntity &) = delete;

    ModelType GetModelType() const { return m_modelType; }
    // Declared: the entity's transform and its model's vertices (x, y, z
    // floats, three vertices a triangle); the vertex count. There is no
    // model yet: 0, and neither output changes.
    virtual int32_t GetVBPointer(kmt::Matrix4D &, float *&) { return 0; }
    // Declared: entities are not drawn yet.
    void Draw() override {}

    // Declared: the entity record is not read yet; reads nothing and answers
    // false, so a page that holds entities is not taken as read.
    bool Read(CMemoryStream &, uint8_t) { return false; }

    CSceneLayer *GetLayer() const { return m_layer; }
    // The model the entity shows; 0 ends the model requests for it.
    uint64_t GetModelID() const { return m_modelId.load(); }
    void SetModelID(uint64_t id) { m_modelId.store(id); }
    // 1: the model is drawn with an identity transform.
    uint8_t GetTransformFlag() const { return m_transformFlag; }
    void SetTransformFlag(uint8_t flag) { m_transformFlag = flag; }

protected:
    ModelType m_modelType = kBuilding;

private:
    CSceneLayer *m_layer;
    std::atomic<uint64_t> m_modelId{0};
    uint8_t m_transformFlag = 0;
};
