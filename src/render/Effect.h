#pragma once

#include <memory>

#include "core/Vector3D.h"
#include "render/GLSLProgram.h"

// The strategy with which a draw loop places a drawable and, for some kinds,
// draws it through a vertex shader. A drawable's effect index selects one of
// the scene's effects (0 transform, 1 billboard, 2 model); the loop switches
// effects only where the index changes (Begin/End), and every drawable is
// drawn between PushMatrix and PopMatrix, placing itself through Translate,
// MultMatrix or SetTransform of the current effect. Render thread only.
class Effect {
public:
    virtual ~Effect() = default;

    // Prepares GL resources; false when the effect cannot be used here.
    virtual bool Init() = 0;
    virtual void Release() = 0;
    virtual void Begin() = 0;
    virtual void End() = 0;
    virtual void PushMatrix() = 0;
    virtual void PopMatrix() = 0;
    // Places the drawable at a world position.
    virtual void Translate(double x, double y, double z) = 0;
    virtual void MultMatrix(const float *matrix) = 0;
    // Places the drawable by its model matrix (GL column order, translation
    // in elements 12 to 14 relative to the render origin).
    virtual void SetTransform(const float *matrix) = 0;

    // The effect the calling thread's draw loop has made current (null when
    // none); drawables read it while they draw.
    static Effect *Current();
    static void SetCurrent(Effect *effect);
};

// An effect that draws through a GLSL vertex program; the program is made by
// Init.
class ShaderEffect : public Effect {
protected:
    // Builds the program from one vertex source; true when GLSL is supported.
    bool BuildVertexProgram(const char *source);
    void DeleteProgram() { m_program.reset(); }
    // Binds the program and hands it the current view's matrix ("viewMatrix");
    // without a current view only the binding happens.
    void BindWithViewMatrix();
    void Unbind();

    std::unique_ptr<GLSLProgram> m_program;
};

// The world point the current view renders relative to ((0, 0, 0) without one).
kmt::Vector3D CurrentRenderOrigin();
