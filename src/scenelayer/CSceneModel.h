#pragma once

#include <cstdint>
#include <vector>

#include "core/CBoundingBox.h"
#include "core/CLockable.h"
#include "scene/ManagedObject.h"
#include "scene/MyGUID.h"

class CMemoryStream;
class CSceneEntity;
class CSceneLayer;

// A model shared by the entities of a scene layer, held by the layer under
// its id and paged out when unvisited. The model blob names its kind.
class CSceneModel : public ManagedObject, public CLockable {
public:
    // Model types of the model blob.
    static constexpr uint8_t kBuilding = 1;
    static constexpr uint8_t kWater = 2;
    static constexpr uint8_t kBillboard = 3;

    CSceneModel(CSceneLayer *layer, uint64_t id);
    ~CSceneModel() override;
    // Models alive in the process, and models destroyed (paged out or
    // dropped) since it started; the statistics display shows both.
    static int32_t LiveCount();
    static int32_t UnloadedCount();
    CSceneModel(const CSceneModel &) = delete;
    CSceneModel &operator=(const CSceneModel &) = delete;

    // Reads the model record that follows the type byte.
    virtual bool Read(CMemoryStream &stream, uint8_t version) = 0;
    // Declared: no model holds a transform of its own yet; changes nothing.
    void MakeIdentityTransform(CSceneEntity &) {}
    // Declared: holds nothing to free yet.
    void OnCleanUp() override {}

    CSceneLayer *GetLayer() const { return m_layer; }
    uint64_t GetID() const { return m_id; }
    // The kind's model type (1 building, 2 water, 3 billboard).
    virtual uint8_t GetType() const = 0;

    // The entities that use the model, by GUID (under the layer's model
    // lock): told when the model is evicted.
    void AddUser(const MyGUID &entity) { m_users.push_back(entity); }
    const std::vector<MyGUID> &GetUsers() const { return m_users; }

    // Declared: the model blob's baked transform joins with the model
    // record; no model is baked yet.
    bool IsIdentityTransform() const { return false; }
    // Declared: the primitives come with the model record; a model holds
    // none yet.
    uint32_t GetPrimitiveCount() const { return 0; }
    CBoundingBox GetPrimitiveBox(uint32_t) const { return CBoundingBox(); }
    CBoundingBox GetBoundingBox() const { return CBoundingBox(); }
    // Declared: the drawing operations join with the model record; with no
    // geometry they draw nothing.
    void Draw(float, const int (&)[4]) {}
    void DrawUseCM(float, const int (&)[4]) {}
    void DrawSketch(bool) {}
    void DrawBoundingVolume() {}
    void primitiveDraw(uint32_t, float, const int (&)[4]) {}
    void primitiveDrawUseCM(uint32_t, float, const int (&)[4]) {}
    bool availableDrawUseCM(uint32_t) const { return false; }
    void primitiveDrawSketch(uint32_t, bool) {}
    void primitiveDrawBoundingVolume(uint32_t) {}
    bool primitiveTransparent(uint32_t) const { return false; }
    bool primitiveTextureAvailable(uint32_t) const { return false; }
    // Declared: the model's vertices come with the model record.
    int32_t GetVBPointer(float *&vertices) const {
        vertices = nullptr;
        return 0;
    }

    // The model of a type (null for a type no kind has).
    static CSceneModel *Create(uint8_t type, CSceneLayer *layer, uint64_t id);

private:
    CSceneLayer *m_layer;
    uint64_t m_id;
    std::vector<MyGUID> m_users;
};

// The three kinds. Declared: their records are not read yet; each Read reads
// nothing and answers false.
class CSceneBuilding : public CSceneModel {
public:
    using CSceneModel::CSceneModel;
    uint8_t GetType() const override { return kBuilding; }
    bool Read(CMemoryStream &, uint8_t) override { return false; }
};

class CSceneWater : public CSceneModel {
public:
    using CSceneModel::CSceneModel;
    uint8_t GetType() const override { return kWater; }
    bool Read(CMemoryStream &, uint8_t) override { return false; }
};

class CSceneBillboard : public CSceneModel {
public:
    using CSceneModel::CSceneModel;
    uint8_t GetType() const override { return kBillboard; }
    bool Read(CMemoryStream &, uint8_t) override { return false; }
};
