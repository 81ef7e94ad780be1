#pragma once

#include <cstdint>

#include "scene/CRenderable.h"
#include "models/ModelTypeCode.h"

// A 3D model file shown at a position on the globe.
class CModel : public CRenderable {
public:
    static constexpr uint8_t kType = 17;
    CModel() = default;
    CModel(HeightStyleCode style, ModelTypeCode modelType, const wchar_t* description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
    // Builds the sub-models on the render thread once the file is loaded.
    virtual void InitializeSubModel() {}
    virtual void ComputeRSMatrix() {}
    bool IsMeshLoaded() const { return m_meshLoaded; }
    ModelTypeCode GetModelType() const { return m_modelType; }
    // Empties the process-wide movable-object and model-mesh caches.
    static void ClearStaticCaches();

protected:
    ModelTypeCode m_modelType = ModelTypeStatic;
    bool m_meshLoaded = false;
};
