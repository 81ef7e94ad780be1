#pragma once

#include <cstdint>
#include <vector>

#include "core/CBoundingBox.h"
#include "render/CTexture.h"
#include "render/CVertexBuffer.h"

class CSceneLayer;
class CSceneModel;

// Red, green, blue, alpha, each 0 to 255: the colour an entity hands to its
// model's drawing.
using ColorRGBA = int[4];

// One draw batch of a scene model: a triangle list in a range of the model's
// merged buffers, with its own colour and texture. Render thread draws it
// inside the model's lock and the entity's transform.
class CScenePrimitive {
public:
    // Types of the model blob.
    static constexpr uint8_t kUntextured = 0;
    static constexpr uint8_t kOwnTexture = 1;
    static constexpr uint8_t kWithHB = 2;
    static constexpr uint8_t kWithHBAndSM = 3;

    CScenePrimitive(CSceneLayer *layer, CSceneModel *model);
    virtual ~CScenePrimitive();
    CScenePrimitive(const CScenePrimitive &) = delete;
    CScenePrimitive &operator=(const CScenePrimitive &) = delete;

    // Offsets in floats into the model's buffers; nothing for an empty
    // primitive. Types other than 0 get 2n zero own coordinates.
    void Init(CVertexBuffer *positions, CVertexBuffer *normals, uint32_t firstVertex,
              CVertexBuffer *second, uint32_t secondOffset);
    // True when the own texture is there to draw (or there is none); else
    // asks the texture loader for it, nearest first.
    bool LoadResource(double distance);
    void UpdateBounding();

    void Draw(double distance, const ColorRGBA &color);
    void DrawBillboard(double distance, const ColorRGBA &color);
    static void SetDrawBillboardFullRenderState();
    void DrawUseCM(double distance, const ColorRGBA &color);
    void DrawNoTexture(const ColorRGBA *color, bool ownCoordinates, bool outline, bool lit);
    void DrawSketch(bool outline);
    void DrawGhost();
    void DrawBoundingVolume();

    const CBoundingBox &getBoundingBox() const { return m_box; }
    uint8_t GetType() const { return m_type; }
    uint32_t GetVertexCount() const { return m_vertexCount; }
    uint32_t GetFirstVertex() const { return m_firstVertex; }
    uint32_t GetSecondOffset() const { return m_secondOffset; }
    bool HasSecondCoordinates() const { return m_second != nullptr; }
    CTexture &GetTexture() { return m_texture; }
    const CTexture &GetTexture() const { return m_texture; }
    const uint8_t *GetColor() const { return m_color; }
    uint8_t GetTextureFlags() const { return m_textureFlags; }
    const CVertexBuffer &GetOwnCoordinates() const { return m_ownCoordinates; }

private:
    friend class CSceneModel;
    friend class CSceneWater;

    // The colour of untextured drawing: the primitive's own unless the
    // entity tints it (anything but all four at 255).
    void SetUntexturedColor(const ColorRGBA *color) const;
    void EnablePositions();
    void EnableNormals();
    void DrawTriangles();
    void DrawPlainWhite(float alpha, bool ghost);
    // HB on unit 0 in the second coordinates, the own texture on unit 1.
    void BindHBAndOwn(CTexture &hb, bool repeatWhenSet);
    // S and T wraps from the flag bits: `repeatWhenSet` repeats where a bit
    // is set (types 1 and 2), else clamps there (type 3).
    void SetWraps(bool repeatWhenSet) const;

    CSceneLayer *m_layer;
    CSceneModel *m_model;
    uint8_t m_color[4] = {255, 255, 255, 255};
    uint8_t m_type = kUntextured;
    uint8_t m_textureFlags = 0;
    CTexture m_texture;
    CVertexBuffer *m_positions = nullptr;
    CVertexBuffer *m_normals = nullptr;
    uint32_t m_vertexCount = 0;
    uint32_t m_firstVertex = 0;
    CVertexBuffer *m_second = nullptr;
    uint32_t m_secondOffset = 0;
    CVertexBuffer m_ownCoordinates{CVertexBuffer::TEXCOORD};
    CBoundingBox m_box;
    // Types 0 and 1 join the merged buffers after the shared vertices, so
    // the reader keeps their vertices here until the model is read whole.
    std::vector<float> m_stagedPositions;
    std::vector<float> m_stagedNormals;
};
