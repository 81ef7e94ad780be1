/*
 * Draws one triangle batch of a model with fixed-function OpenGL. Init points the batch at ranges
 * of buffers it borrows from the model, and the draw methods enable those ranges, issue the
 * triangles and disable them again. Draw is the main path: it asks for the texture, then picks a
 * multitexture, single-texture, billboard or fallback pass from the type and from what is loaded.
 * Billboards share a state cache in the current frame, so runs of them skip repeated GL setup. The
 * untextured, sketch and plain white passes need no texture.
 */
#include "scenelayer/CScenePrimitive.h"

#include <GL/glew.h>

#include "core/FrameValues.h"
#include "render/RequestQueues.h"
#include "render/TextureFormat.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/ModelDrawState.h"
#include "scenelayer/SceneRequestData.h"

using namespace modeldraw;


CScenePrimitive::CScenePrimitive(CSceneLayer *layer, CSceneModel *model)
    : m_layer(layer), m_model(model) {
    m_ownCoordinates.SetType(CVertexBuffer::TEXCOORD, 2);
}

CScenePrimitive::~CScenePrimitive() {
    // The position, normal and second buffers are borrowed pointers, so they are not freed here.
    m_texture.Release();
}

void CScenePrimitive::Init(CVertexBuffer *positions, CVertexBuffer *normals, uint32_t firstVertex,
                           CVertexBuffer *second, uint32_t secondOffset) {
    // The vertex count must be set before this call; at zero the buffer pointers stay null, and
    // the draw methods return early.
    if (m_vertexCount == 0)
        return;
    m_positions = positions;
    m_normals = normals;
    m_firstVertex = firstVertex;
    m_second = second;
    m_secondOffset = secondOffset;
    if (m_type != kUntextured) {
        std::vector<float> zeros(size_t(m_vertexCount) * 2, 0.0f);
        // Two floats per vertex: 6 vertices give 12 zeros.
        m_ownCoordinates.LoadData(zeros);
    }
}

// Callable every frame: a texture in any state but empty or uploaded returns false without queuing
// a second request. Id 0 means there is nothing to load.
bool CScenePrimitive::LoadResource(double distance) {
    if (m_texture.GetID() == 0 || m_texture.GetState() == kTextureUploaded)
        return true;
    // Asking the queue first avoids allocating a request it would turn down at this distance.
    if (m_texture.GetState() == kTextureEmpty && TextureRequestQueue.WouldAccept(distance))
        TextureRequestQueue.Push(distance, new TextureRequestData(m_layer, m_texture.GetID()));
    return false;
}

void CScenePrimitive::UpdateBounding() {
    m_box.MakeInvalid();
    const float *p = m_positions ? m_positions->GetPointer() : nullptr;
    // The offset counts floats, not vertices: offset 30 with 4 vertices needs 30 + 12 = 42 floats.
    // The sum is done in size_t so large 32-bit values don't wrap. When the range doesn't fit, the
    // box stays invalid.
    if (!p || size_t(m_firstVertex) + size_t(m_vertexCount) * 3 > size_t(m_positions->GetCount()))
        return;
    p += m_firstVertex;
    for (uint32_t i = 0; i < m_vertexCount; ++i, p += 3)
        m_box.Combine(kmt::Vector3D(p[0], p[1], p[2]));
}

void CScenePrimitive::EnablePositions() {
    if (m_positions)
        m_positions->Enable(int(m_firstVertex));
}

void CScenePrimitive::EnableNormals() {
    if (m_normals)
        m_normals->Enable(int(m_firstVertex));
}

void CScenePrimitive::DrawTriangles() {
    // Starts at 0 because the offsets were already given to Enable; a non-zero start would also
    // shift the own coordinates, which begin at their buffer's first element.
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_vertexCount));
    CurrentFrame().drawnVertices += m_vertexCount;
}

void CScenePrimitive::SetUntexturedColor(const ColorRGBA *color) const {
    // Only full white at full alpha counts as no tint: 255, 255, 255, 128 replaces the primitive's
    // own colour entirely instead of fading it.
    const bool own = !color || ((*color)[0] == 255 && (*color)[1] == 255 && (*color)[2] == 255 &&
                                (*color)[3] == 255);
    if (own)
        glColor4ub(m_color[0], m_color[1], m_color[2], m_color[3]);
    else
        SetColor(*color);
}

void CScenePrimitive::SetWraps(bool repeatWhenSet) const {
    const auto wrap = [&](uint8_t bit) {
        const bool set = (m_textureFlags & bit) != 0;
        // With `repeatWhenSet` true, a set bit repeats and a clear one clamps; with false the two
        // swap.
        return set == repeatWhenSet ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    };
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap(1));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap(2));
}

void CScenePrimitive::Draw(double distance, const ColorRGBA &color) {
    if (m_vertexCount == 0 || !m_positions)
        return;
    // The result is ignored: the call is made for its request, and the availability test below
    // decides how to draw this frame.
    LoadResource(distance);
    if (!m_texture.Available()) {
        // Fallbacks in order: the CM texture if the model has it and there are second coordinates,
        // then a faint ghost for textured types, then the lit plain colour for type 0.
        if (m_second && m_model->GetTextureCM(distance)) {
            DrawUseCM(distance, color);
        } else if (m_type != kUntextured) {
            DrawGhost();
        } else {
            SetUntexturedColor(&color);
            glDisable(GL_TEXTURE_2D);
            SetBlending(true);
            SetLit(true);
            EnableNormals();
            SetFill();
            EnablePositions();
            DrawTriangles();
            if (m_normals)
                m_normals->Disable();
            m_positions->Disable();
        }
        // The fallbacks turn texturing off and change blending, so the next billboard must set its
        // full state again.
        CurrentFrame().billboardState.dirty = true;
        return;
    }
    if (m_model->GetType() == CSceneModel::kBillboard) {
        DrawBillboard(distance, color);
        return;
    }
    CTexture *hb = m_model->GetTextureHB(distance);
    CTexture *sm = m_model->GetTextureSM(distance);
    SetBlending(m_texture.IsTransparent() || color[3] < 255);
    SetFill();
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    EnablePositions();
    SetColor(color);
    if (m_type == kWithHBAndSM && hb && sm) {
        SetLit(false);
        // Lighting is off, but sphere-map generation on unit 2 computes its coordinates from the
        // normals.
        EnableNormals();
        BindHBAndOwn(*hb, false);
        UseUnit(2);
        glEnable(GL_TEXTURE_2D);
        sm->Bind();
        Modulate();
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        DrawTriangles();
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        // glDisable acts on the active unit, so units are undone one by one from 2 to 0, leaving
        // unit 0 active.
        glDisable(GL_TEXTURE_2D);
        UseUnit(1);
        m_ownCoordinates.Disable();
        glDisable(GL_TEXTURE_2D);
        UseUnit(0);
        m_second->Disable();
        glDisable(GL_TEXTURE_2D);
        if (m_normals)
            m_normals->Disable();
    } else if (m_type == kWithHB && hb) {
        SetLit(false);
        BindHBAndOwn(*hb, true);
        DrawTriangles();
        // BindHBAndOwn left unit 1 active, so that unit is undone before switching to 0.
        m_ownCoordinates.Disable();
        glDisable(GL_TEXTURE_2D);
        UseUnit(0);
        m_second->Disable();
        glDisable(GL_TEXTURE_2D);
    } else if (m_type == kWithHB) {
        // DrawUseCM enables and disables the positions itself, so they are released before the
        // handover.
        m_positions->Disable();
        DrawUseCM(distance, color);
        return;
    } else {
        // Also reached by type 3 when its HB or SM texture is missing; the own texture is then
        // drawn alone.
        UseUnit(0);
        glEnable(GL_TEXTURE_2D);
        m_texture.Bind();
        Modulate();
        SetWraps(true);
        SetLit(false);
        EnableNormals();
        m_ownCoordinates.Enable();
        DrawTriangles();
        m_ownCoordinates.Disable();
        if (m_normals)
            m_normals->Disable();
        glDisable(GL_TEXTURE_2D);
    }
    m_positions->Disable();
}

void CScenePrimitive::BindHBAndOwn(CTexture &hb, bool repeatWhenSet) {
    UseUnit(0);
    glEnable(GL_TEXTURE_2D);
    hb.Bind();
    ClampBoth();
    Modulate();
    m_second->Enable(int(m_secondOffset));
    UseUnit(1);
    glEnable(GL_TEXTURE_2D);
    m_texture.Bind();
    Modulate();
    SetWraps(repeatWhenSet);
    m_ownCoordinates.Enable();
}

void CScenePrimitive::SetDrawBillboardFullRenderState() {
    SetBlending(true);
    SetFill();
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    SetLit(false);
    UseUnit(0);
    glEnable(GL_TEXTURE_2D);
}

void CScenePrimitive::DrawBillboard(double, const ColorRGBA &color) {
    FrameContext::BillboardState &cache = CurrentFrame().billboardState;
    // Textures are told apart by data-engine id; one without an id is bound
    // every time.
    const uint64_t texture = m_texture.GetID();
    const bool sameColor = cache.color[0] == color[0] && cache.color[1] == color[1] &&
                           cache.color[2] == color[2] && cache.color[3] == color[3];
    // With the state still in place only differences are sent: a second billboard with the same
    // non-zero texture id and colour goes straight to its arrays and triangles.
    if (cache.kind == 1 && !cache.dirty) {
        if (texture == 0 || cache.texture != texture)
            m_texture.Bind();
        if (!sameColor)
            SetColor(color);
    } else {
        SetDrawBillboardFullRenderState();
        m_texture.Bind();
        Modulate();
        ClampBoth();
        SetColor(color);
    }
    // Texturing stays enabled after the draw; this record is what lets the next billboard rely on
    // it.
    cache.kind = 1;
    cache.dirty = false;
    cache.texture = texture;
    for (int i = 0; i < 4; ++i)
        cache.color[i] = color[i];
    EnablePositions();
    m_ownCoordinates.Enable();
    DrawTriangles();
    m_ownCoordinates.Disable();
    m_positions->Disable();
}

void CScenePrimitive::DrawUseCM(double distance, const ColorRGBA &color) {
    if (!m_second || !m_positions || m_vertexCount == 0)
        return;
    SetBlending((m_model->attribute() & 1) != 0 || color[3] < 255);
    SetLit(false);
    SetFill();
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    CTexture *cm = m_model->GetTextureCM(distance);
    // Nothing is drawn without the CM texture; no array has been enabled yet, so there is nothing
    // to undo.
    if (!cm)
        return;
    EnablePositions();
    SetColor(color);
    UseUnit(0);
    glEnable(GL_TEXTURE_2D);
    cm->Bind();
    m_second->Enable(int(m_secondOffset));
    ClampBoth();
    Modulate();
    DrawTriangles();
    m_second->Disable();
    m_positions->Disable();
    glDisable(GL_TEXTURE_2D);
}

void CScenePrimitive::DrawNoTexture(const ColorRGBA *color, bool ownCoordinates, bool outline,
                                    bool lit) {
    if (m_vertexCount == 0 || !m_positions)
        return;
    SetUntexturedColor(color);
    glDisable(GL_TEXTURE_2D);
    SetBlending(true);
    EnablePositions();
    SetLit(lit);
    if (lit)
        EnableNormals();
    if (ownCoordinates)
        m_ownCoordinates.Enable();
    SetFill();
    DrawTriangles();
    // The outline submits the same triangles again, so it must run while the arrays are still
    // enabled.
    if (outline)
        DrawOutline([this] { DrawTriangles(); });
    if (ownCoordinates)
        m_ownCoordinates.Disable();
    if (lit && m_normals)
        m_normals->Disable();
    m_positions->Disable();
}

void CScenePrimitive::DrawSketch(bool outline) {
    if (m_vertexCount == 0 || !m_positions)
        return;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_TEXTURE_2D);
    SetBlending(false);
    EnablePositions();
    SetLit(true);
    EnableNormals();
    SetFill();
    DrawTriangles();
    if (outline)
        DrawOutline([this] { DrawTriangles(); });
    if (m_normals)
        m_normals->Disable();
    m_positions->Disable();
}

void CScenePrimitive::DrawGhost() {
    DrawPlainWhite(0.2f, true);
}

void CScenePrimitive::DrawBoundingVolume() {
    DrawPlainWhite(1.0f, false);
}

// Each mode sets only the state it cares about: a ghost keeps the current lighting, a bounding
// volume the current blending.
void CScenePrimitive::DrawPlainWhite(float alpha, bool ghost) {
    if (m_vertexCount == 0 || !m_positions)
        return;
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    glDisable(GL_TEXTURE_2D);
    // A ghost blends over whatever is lit there; a stand-in for queries
    // counts samples only, unlit.
    if (ghost)
        SetBlending(true);
    else
        SetLit(false);
    SetFill();
    EnablePositions();
    DrawTriangles();
    m_positions->Disable();
}
