/*
 * Creates a shader object, hands it the text or the content of a file, and compiles it at once.
 * The GL entry points must already be loaded and a context current. Callers learn of failure
 * through IsCompiled, or through a zero GetObject when no object could be made.
 */
#include "render/GLSLShader.h"

#include <GL/glew.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/LogFile.h"

namespace {

std::string ReadWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

GLSLShader::GLSLShader(const std::string &source, int type, bool fromFile) {
    m_object =
        glCreateShaderObjectARB(type == kVertex ? GL_VERTEX_SHADER_ARB : GL_FRAGMENT_SHADER_ARB);
    if (!m_object)
        return;
    const std::string text = fromFile ? ReadWholeFile(source) : source;
    // With null lengths GL reads up to the terminating zero, so a zero byte within the text would
    // end it early. GL copies the string during the call.
    const GLcharARB *strings[1] = {text.c_str()};
    glShaderSourceARB(m_object, 1, strings, nullptr);
    Compile();
}

GLSLShader::~GLSLShader() {
    if (m_object)
        glDeleteObjectARB(m_object);
}

void GLSLShader::Compile() {
    glCompileShaderARB(m_object);
    GLint status = 0;
    glGetObjectParameterivARB(m_object, GL_OBJECT_COMPILE_STATUS_ARB, &status);
    m_compiled = status != 0;
    if (m_compiled)
        return;
    GLint length = 0;
    glGetObjectParameterivARB(m_object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The extra zero byte keeps the log a valid string even when GL reports no length.
    std::vector<GLcharARB> log(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    if (length > 0)
        glGetInfoLogARB(m_object, length, nullptr, log.data());
    std::printf("%s\n", log.data());
    std::fflush(stdout);
    g_reportLog.InfoA("GLSL Error : %s", log.data());
}
