#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>

#include "core/Matrix4D.h"
#include "models/ModelTypeCode.h"
#include "scene/CRenderable.h"

// A 3D model file shown at a position on the globe.
class ORBELUNE_API CModel : public CRenderable {
public:
    static constexpr uint8_t kType = 17;
    CModel() = default;
    CModel(HeightStyleCode style, ModelTypeCode modelType, const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // Declared: the object registry calls it on the render thread for queued
    // models, the cull pass for dirty ones; both do nothing yet.
    virtual void InitializeSubModel() {}
    virtual void ComputeRSMatrix() {}
    bool IsMeshLoaded() const { return m_meshLoaded; }
    // The model's transform (scale, rotation and position in OpenGL column
    // order) and its vertices (x, y, z floats, three vertices a triangle);
    // answers the vertex count. Declared: no mesh is loaded yet, so it
    // answers 0 and leaves both outputs unchanged.
    virtual int32_t GetVBPointer(kmt::Matrix4D &, float *&) { return 0; }
    ModelTypeCode GetModelType() const { return m_modelType; }
    void SetModelType(ModelTypeCode type) { m_modelType = type; }
    // Keeps the path and answers 0. Declared: the file is not loaded yet.
    virtual long SetModelFileName(const std::wstring& path);
    std::wstring GetModelFileName() const { return m_modelFileName; }
    void SetScaleFactor(double scale) { m_scale = scale; }
    double GetScaleFactor() const { return m_scale; }
    void SetFlipTexture(bool flip) { m_flipTexture = flip; }
    bool GetFlipTexture() const { return m_flipTexture; }
    // Declared: the object registry calls it when it is cleared; there are no
    // caches yet, so it does nothing.
    static void ClearStaticCaches();

protected:
    ModelTypeCode m_modelType = ModelTypeStatic;
    bool m_meshLoaded = false;
    std::wstring m_modelFileName;
    double m_scale = 1.0;
    bool m_flipTexture = false;
};
