/*
 * Holds what the effects share: a per-thread pointer to the current one, the binding of a shader
 * program with the view matrix, and the matrix-stack pair for fixed-function drawing.
 */
#include "render/Effect.h"

#include <GL/glew.h>

#include "core/CullingView.h"

namespace {
// Each render thread runs its own draw loop.
thread_local Effect *t_currentEffect = nullptr;
} // namespace

Effect *Effect::Current() {
    return t_currentEffect;
}

void Effect::SetCurrent(Effect *effect) {
    t_currentEffect = effect;
}

bool ShaderEffect::BuildVertexProgram(const char *source) {
    if (!GLSLProgram::isSupported())
        return false;
    m_program = std::make_unique<GLSLProgram>(source, GLSLShader::kVertex, false);
    return true;
}

void ShaderEffect::Begin() {
    // End makes the same test, so an effect without a program can still go through a Begin and End
    // pair.
    if (!m_program)
        return;
    m_program->begin();
    // Without a current view the program is bound and nothing is set.
    if (const CullingView *view = CurrentFrame().currentView)
        m_program->setUniform("viewMatrix", view->ViewMatrix(), false, 4);
}

void ShaderEffect::End() {
    if (m_program)
        m_program->end();
}

void FixedFunctionEffect::PushMatrix() {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
}

void FixedFunctionEffect::PopMatrix() {
    // Set again because drawing may have left another matrix mode, and the pop would then hit the
    // wrong stack.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

kmt::Vector3D CurrentRenderOrigin() {
    if (const CullingView *view = CurrentFrame().currentView)
        return view->RenderOrigin();
    return kmt::Vector3D(0.0, 0.0, 0.0);
}
