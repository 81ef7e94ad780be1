#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Export.h"
#include "core/Matrix4D.h"
#include "models/ModelTypeCode.h"
#include "scene/CRenderable.h"

class CModel;
class CModelMesh;
class CModelSubmesh;
class CXObjectImptor;

// One material part of a model as a drawable of the render queues: the cull
// pass files it opaque or translucent by its material.
class ORBELUNE_API CSubModel final : public IDrawable {
public:
    CSubModel();
    CSubModel(CModelSubmesh *submesh, CModel *model);
    void Draw() override;
    CModelSubmesh *GetSubmesh() const { return m_submesh; }
    CModel *GetModel() const { return m_model; }

private:
    CModelSubmesh *m_submesh = nullptr;
    CModel *m_model = nullptr;
};

// A 3D model file shown at a position on the globe. The file is imported once
// per process by the importer plug-in of its extension and its mesh shared by
// every model of that file; "X" files are animated node trees re-posed at
// every Update. The model's x axis points west, y south, z up.
class ORBELUNE_API CModel : public CRenderable {
public:
    static constexpr uint8_t kType = 17;
    // Results of SetModelFileName.
    static constexpr long kNoImporter = static_cast<long>(0x800403E8);
    static constexpr long kMissingFile = static_cast<long>(0x800403E9);

    CModel();
    // A model owned by a container outside the tree (a feature block): it
    // never carries nor follows another object, so it may die under the
    // owner's locks without the scene lock.
    struct Owned {};
    explicit CModel(Owned);
    CModel(HeightStyleCode style, ModelTypeCode modelType, const wchar_t *description);
    ~CModel() override;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    void Init() override;
    void Update() override;
    void Release() override;
    using CRenderable::SetPosition;
    bool SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                     uint32_t flags) override;
    void Draw() override;
    float GetBSRadius() override;

    // With the model's transform in the current effect, the mesh in one
    // batch; `colour` is ANDed with the fill colour.
    virtual void DrawBatch(unsigned long colour);
    virtual void ComputeRSMatrix();
    virtual double GetScaleFactor() const { return m_scale; }
    virtual void SetScaleFactor(double scale);
    virtual ModelTypeCode GetModelType() const { return m_modelType; }
    virtual std::wstring GetModelFileName() const { return m_modelFileName; }
    // 0; kMissingFile for a missing file or an empty extension; kNoImporter
    // when no plug-in reads the extension; else the importer's own code.
    virtual long SetModelFileName(const std::wstring &path);
    virtual bool GetFlipTexture() const { return m_flipTexture; }
    virtual void SetFlipTexture(bool flip) { m_flipTexture = flip; }
    virtual void SetRenderDataDirty(bool dirty);
    // Target sizes (metres); the loaded mesh is stretched to them.
    virtual double GetWidth() const { return m_width; }
    virtual void SetWidth(double width);
    virtual double GetDepth() const { return m_depth; }
    virtual void SetDepth(double depth);
    virtual double GetHeight() const { return m_height; }
    virtual void SetHeight(double height);
    virtual void SetYaw(double yaw) { m_yaw = yaw; }

    // The transform relative to the render origin on the matrix stack.
    void UseTransformMatrix();
    void EndTransformMatrix();
    // The model-to-world transform (OpenGL column order) and the mesh's
    // client positions; answers the vertex count, 0 without a mesh.
    virtual int32_t GetVBPointer(kmt::Matrix4D &matrix, float *&vertices);
    void SetUpdateRate(float rate);
    float GetUpdateRate() const { return m_updateRate; }
    CModelMesh *GetModelMesh() const { return m_mesh; }
    // The node tree of an "X" file (shared like the mesh), else null.
    CXObjectImptor *GetAnimatedSource() const { return m_animatedSource; }
    // The source carries animations: Update re-poses the mesh.
    bool IsAnimated() const { return m_animated; }
    const kmt::Matrix4D &GetRSMatrix() const { return m_rsMatrix; }
    // Render thread: one sub-model per part of the mesh.
    void InitializeSubModel();
    // The sub-models for the cull pass, made first when the mesh changed.
    const std::vector<CSubModel *> &GetSubModels();

    bool IsMeshLoaded() const { return m_mesh != nullptr; }
    // Whether picks test the model's bounding box instead of its
    // triangles (meshes too fine or too open to hit). Declared: set from
    // the loaded mesh by the model loading; 0 until then.
    uint8_t GetBoxPick() const { return m_boxPick; }
    void SetBoxPick(uint8_t boxPick) { m_boxPick = boxPick; }
    void SetModelType(ModelTypeCode type) { m_modelType = type; }
    // Frees the cached meshes no live model uses.
    static void ClearStaticCaches();

protected:
    void DropMesh();

    double m_scale = 1.0;
    uint8_t m_boxPick = 0;
    double m_naturalWidth = 0.0, m_naturalDepth = 0.0, m_naturalHeight = 0.0;
    double m_width = 0.0, m_depth = 0.0, m_height = 0.0;
    bool m_flipTexture = false;
    std::wstring m_modelFileName;
    // The cache key of the mesh in use (the name given to SetModelFileName).
    std::wstring m_cacheKey;
    ModelTypeCode m_modelType = ModelTypeStatic;
    kmt::Matrix4D m_rsMatrix;
    CModelMesh *m_mesh = nullptr;
    CXObjectImptor *m_animatedSource = nullptr;
    double m_animationClock = 0.0, m_lastClock = 0.0;
    float m_updateRate = 1.0f;
    bool m_animated = false;
    std::vector<CSubModel *> m_subModels;
    std::vector<CSubModel *> m_retiredSubModels;
    // The mesh the sub-models were made for.
    CModelMesh *m_subModelMesh = nullptr;
};
