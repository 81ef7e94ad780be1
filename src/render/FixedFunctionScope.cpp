/*
 * A saved program of 0 means none was bound or GLSL is absent, so the destructor restores nothing.
 */
#include "render/FixedFunctionScope.h"

#include <GL/glew.h>

FixedFunctionScope::FixedFunctionScope() {
    if (!glUseProgram)
        return;
    glGetIntegerv(GL_CURRENT_PROGRAM, &m_program);
    if (m_program != 0)
        glUseProgram(0);
}

FixedFunctionScope::~FixedFunctionScope() {
    if (m_program != 0)
        glUseProgram(static_cast<GLuint>(m_program));
}
