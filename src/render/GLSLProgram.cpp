/*
 * Builds, links and binds a GLSL program and sets its uniforms by name. Every path that creates GL
 * objects first asks Probe, whose answer is kept for the process. Linking empties the location
 * cache, and the setters fill it again through _getLoc. The setters write to whichever program is
 * in use, so call begin before them and end after drawing.
 */
#include "render/GLSLProgram.h"

#include <GL/glew.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/gl/HeadlessGLContext.h"

namespace {

enum SupportState : uint8_t { kUnknown = 0, kSupported = 1, kUnsupported = 2 };
std::atomic<uint8_t> g_glslSupport{kUnknown};

// Only the unknown state touches GL, so the first query needs a current context. A state forced by
// disableSupport is returned as it stands, without looking at the extensions.
bool Probe() {
    uint8_t state = g_glslSupport.load();
    if (state == kUnknown) {
        const bool ok = platform::gl::InitGlewForCurrentContext() && GLEW_ARB_shader_objects &&
                        GLEW_ARB_vertex_shader && GLEW_ARB_fragment_shader;
        state = ok ? kSupported : kUnsupported;
        g_glslSupport.store(state);
    }
    return state == kSupported;
}

} // namespace

bool GLSLProgram::isSupported() {
    return Probe();
}

void GLSLProgram::resetSupport() {
    g_glslSupport.store(kUnknown);
}

void GLSLProgram::disableSupport() {
    g_glslSupport.store(kUnsupported);
}

GLSLProgram::GLSLProgram() {
    m_probed = true;
    if (Probe())
        m_program = glCreateProgramObjectARB();
}

// Only the slot for the given type is filled; the other stays null, which isValid accepts. The
// fixed-function pipeline then does the work of the absent stage.
GLSLProgram::GLSLProgram(const std::string &source, int type, bool fromFile) {
    m_probed = true;
    if (!Probe())
        return;
    m_program = glCreateProgramObjectARB();
    auto &slot = type == GLSLShader::kVertex ? m_vertex : m_fragment;
    slot = std::make_unique<GLSLShader>(source, type, fromFile);
    Attach(slot);
    Link();
}

GLSLProgram::~GLSLProgram() {
    if (!m_probed)
        return;
    // GL only marks a shader for deletion while it is attached to a program; deleting the program
    // afterwards detaches the shaders and lets them go.
    m_vertex.reset();
    m_fragment.reset();
    if (m_program)
        glDeleteObjectARB(m_program);
}

void GLSLProgram::load(const std::string &vertexSource, const std::string &fragmentSource,
                       bool fromFile) {
    m_probed = true;
    // Besides missing GLSL, this catches a program object that could not be created.
    if (!Probe() || !m_program)
        return;
    m_vertex = std::make_unique<GLSLShader>(vertexSource, GLSLShader::kVertex, fromFile);
    m_fragment = std::make_unique<GLSLShader>(fragmentSource, GLSLShader::kFragment, fromFile);
    Attach(m_vertex);
    Attach(m_fragment);
    Link();
}

// A shader whose object could not be created is skipped. One that failed to compile is still
// attached, and the failure then shows in isLinked.
void GLSLProgram::Attach(const std::unique_ptr<GLSLShader> &shader) {
    if (shader && shader->GetObject())
        glAttachObjectARB(m_program, shader->GetObject());
}

void GLSLProgram::Link() {
    glLinkProgramARB(m_program);
    // A new link may give the uniforms other locations, so the old ones must not be used again.
    m_locations.clear();
}

void GLSLProgram::begin() {
    // The entry point is null until GLEW has loaded it, and stays null where the driver lacks the
    // extension.
    if (glUseProgramObjectARB)
        glUseProgramObjectARB(m_program);
}

void GLSLProgram::end() {
    if (glUseProgramObjectARB)
        glUseProgramObjectARB(0);
}

int GLSLProgram::_getLoc(const std::string &name) {
    const auto found = m_locations.find(name);
    if (found != m_locations.end())
        return found->second;
    // A location of -1 is harmless in the setters, because GL silently ignores a write to it.
    const int location = m_program ? glGetUniformLocationARB(m_program, name.c_str()) : -1;
    if (location == -1)
        std::fprintf(stderr,
                     "GLSLProgram::_getLoc() ERROR\n\t%s - is not a valid uniform "
                     "variable name\n",
                     name.c_str());
    // Cached also when unknown, so the report comes once per name and link.
    m_locations.emplace(name, location);
    return location;
}

void GLSLProgram::setUniform(const std::string &name, float x) {
    glUniform1fARB(_getLoc(name), x);
}

void GLSLProgram::setUniform(const std::string &name, float x, float y, float z) {
    glUniform3fARB(_getLoc(name), x, y, z);
}

void GLSLProgram::setUniform(const std::string &name, float x, float y, float z, float w) {
    glUniform4fARB(_getLoc(name), x, y, z, w);
}

void GLSLProgram::setUniform(const std::string &name, int value) {
    glUniform1iARB(_getLoc(name), value);
}

// The matrix is read column by column unless transpose is set. A size of 3 reads 9 floats, a size
// of 4 reads 16.
void GLSLProgram::setUniform(const std::string &name, const float *matrix, bool transpose,
                             int size) {
    const GLboolean t = transpose ? GL_TRUE : GL_FALSE;
    switch (size) {
    case 2:
        glUniformMatrix2fvARB(_getLoc(name), 1, t, matrix);
        break;
    case 3:
        glUniformMatrix3fvARB(_getLoc(name), 1, t, matrix);
        break;
    case 4:
        glUniformMatrix4fvARB(_getLoc(name), 1, t, matrix);
        break;
    default:
        std::fputs("GLSLProgram::setUniform(const std::string &, float *, bool, int) ERROR\n",
                   stderr);
        std::fputs("\tMatrix Dimension Can't Process!\n", stderr);
        break;
    }
}

// Validation judges the program against the current GL state, such as the texture units its
// samplers use, so the answer can change between calls without a new link.
bool GLSLProgram::isValid() {
    if (!m_program)
        return false;
    glValidateProgramARB(m_program);
    GLint status = 0;
    glGetObjectParameterivARB(m_program, GL_OBJECT_VALIDATE_STATUS_ARB, &status);
    if (status == 0)
        return false;
    return (!m_vertex || m_vertex->IsCompiled()) && (!m_fragment || m_fragment->IsCompiled());
}

bool GLSLProgram::isLinked() const {
    if (!m_program)
        return false;
    GLint status = 0;
    glGetObjectParameterivARB(m_program, GL_OBJECT_LINK_STATUS_ARB, &status);
    return status != 0;
}

// Suits uniforms that may be absent, as the linker drops those the shader does not use. Each call
// asks GL, so avoid it in per-frame code.
int GLSLProgram::findUniform(const std::string &name) const {
    return m_program ? glGetUniformLocationARB(m_program, name.c_str()) : -1;
}
