#pragma once

#include <map>
#include <memory>
#include <string>

#include "render/GLSLShader.h"

// One GLSL program object with its vertex and fragment shader and a cache of
// uniform locations by name. Unknown uniform names are reported once per name
// and link on the standard error stream and otherwise ignored.
//
// Whether the GL offers GLSL is probed once per process (GLEW and the ARB
// shader-object, vertex-shader and fragment-shader extensions); without it no
// GL object is made and begin binds program 0. Render thread only.
class GLSLProgram {
public:
    // Empty program object (none without GLSL); fill it with load.
    GLSLProgram();
    // One shader of `type` (0 vertex, any other fragment), linked at once.
    GLSLProgram(const std::string &source, int type, bool fromFile);
    ~GLSLProgram();
    GLSLProgram(const GLSLProgram &) = delete;
    GLSLProgram &operator=(const GLSLProgram &) = delete;

    // Both shaders into the program of the default constructor, then link.
    void load(const std::string &vertexSource, const std::string &fragmentSource, bool fromFile);

    void begin();
    void end();
    unsigned getProgramObject() const { return m_program; }

    void setUniform(const std::string &name, float x);
    void setUniform(const std::string &name, float x, float y, float z);
    void setUniform(const std::string &name, float x, float y, float z, float w);
    void setUniform(const std::string &name, int value);
    // size 2, 3 or 4: one square matrix; any other size is reported and ignored.
    void setUniform(const std::string &name, const float *matrix, bool transpose, int size);

    // Validates the program; true when valid and every shader compiled.
    bool isValid();
    // True when the last link succeeded.
    bool isLinked() const;
    // The location without the cache and without a report (-1 when unknown).
    int findUniform(const std::string &name) const;

    static bool isSupported();
    // The next query probes anew (a new context may differ).
    static void resetSupport();
    // Treats GLSL as absent until resetSupport, whatever the GL offers (the
    // fixed-function paths can so be chosen on a GL that has shaders).
    static void disableSupport();

private:
    int _getLoc(const std::string &name);
    void Link();
    void Attach(const std::unique_ptr<GLSLShader> &shader);

    std::unique_ptr<GLSLShader> m_vertex;
    std::unique_ptr<GLSLShader> m_fragment;
    unsigned m_program = 0;
    std::map<std::string, int> m_locations;
    bool m_probed = false;
};
