#pragma once

#include <cstdint>

#include "scene/ManagedObject.h"

class CMemoryStream;
class CSceneEntity;
class CSceneLayer;

// A model shared by the entities of a scene layer, held by the layer under
// its id and paged out when unvisited. The model blob names its kind.
class CSceneModel : public ManagedObject {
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

    // The model of a type (null for a type no kind has).
    static CSceneModel *Create(uint8_t type, CSceneLayer *layer, uint64_t id);

private:
    CSceneLayer *m_layer;
    uint64_t m_id;
};

// The three kinds. Declared: their records are not read yet; each Read reads
// nothing and answers false.
class CSceneBuilding : public CSceneModel {
public:
    using CSceneModel::CSceneModel;
    bool Read(CMemoryStream &, uint8_t) override { return false; }
};

class CSceneWater : public CSceneModel {
public:
    using CSceneModel::CSceneModel;
    bool Read(CMemoryStream &, uint8_t) override { return false; }
};

class CSceneBillboard : public CSceneModel {
public:
    using CSceneModel::CSceneModel;
    bool Read(CMemoryStream &, uint8_t) override { return false; }
};
