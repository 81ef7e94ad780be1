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

// An effect of the fixed-function pipeline: always usable, nothing to make
// or bind; each drawable inside its own model-view push and pop. Translate
// and MultMatrix change nothing unless the effect says otherwise.
class FixedFunctionEffect : public Effect {
public:
    bool Init() override { return true; }
    void Release() override {}
    void Begin() override {}
    void End() override {}
    void PushMatrix() override;
    void PopMatrix() override;
    void Translate(double, double, double) override {}
    void MultMatrix(const float *) override {}
};

// An effect that draws through a GLSL vertex program made by Init. Between
// Begin and End the program is bound with the current view's matrix; the
// matrix stack is left alone, the drawables hand their placement to the
// program through SetTransform.
class ShaderEffect : public Effect {
public:
    void Release() override { m_program.reset(); }
    void Begin() override;
    void End() override;
    void PushMatrix() override {}
    void PopMatrix() override {}
    void Translate(double, double, double) override {}
    void MultMatrix(const float *) override {}

protected:
    // Builds the program from one vertex source; true when GLSL is supported.
    bool BuildVertexProgram(const char *source);

    std::unique_ptr<GLSLProgram> m_program;
};

// The world point the current view renders relative to ((0, 0, 0) without one).
kmt::Vector3D CurrentRenderOrigin();
