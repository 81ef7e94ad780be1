#pragma once

#include <string>

// One GLSL shader object of the ARB shader-objects interface. It is compiled
// when it is built; a failed compile is logged ("GLSL Error : <log>") and
// leaves the object to the program, which links as far as the GL allows.
class GLSLShader {
public:
    enum Type { kVertex = 0, kFragment = 1 };

    // Type 0 makes a vertex shader, any other a fragment shader. With
    // `fromFile` the source names a file whose whole content is compiled; a
    // missing or unreadable file compiles as an empty text (and so fails).
    GLSLShader(const std::string &source, int type, bool fromFile);
    ~GLSLShader();
    GLSLShader(const GLSLShader &) = delete;
    GLSLShader &operator=(const GLSLShader &) = delete;

    bool IsCompiled() const { return m_compiled; }
    unsigned GetObject() const { return m_object; }

private:
    void Compile();

    bool m_compiled = false;
    unsigned m_object = 0;
};
