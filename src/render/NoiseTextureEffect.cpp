/*
 * Runs a fragment program over a 3D noise texture and keeps the picture in a 2D output texture.
 * Init builds the program, SetNoiseTexture supplies the input and creates the output, and Render
 * does nothing until both the program and the output exist. Subclasses hook in their uniforms,
 * extra textures and quad coordinates. All of it needs a current GL context.
 */
#include "render/NoiseTextureEffect.h"

#include <GL/glew.h>

#include "platform/gl/HeadlessGLContext.h"

bool NoiseTextureEffect::Init() {
    if (!platform::gl::InitGlewForCurrentContext())
        return false;
    if (!GLSLProgram::isSupported())
        return true;
    // Held locally until it has linked, so a failed link never leaves an unusable program in
    // m_program.
    auto program = std::make_unique<GLSLProgram>(m_source, GLSLShader::kFragment, false);
    if (!program->isLinked())
        return false;
    m_program = std::move(program);
    m_program->begin();
    OnProgramReady();
    m_program->end();
    return true;
}

void NoiseTextureEffect::SetUniform(const char *name, float value) {
    if (!m_program)
        return;
    // glUniform1f writes to the program in use, so this must be called between begin and end. A
    // name the program does not have is skipped.
    const int location = m_program->findUniform(name);
    if (location >= 0)
        glUniform1f(location, value);
}

void NoiseTextureEffect::SetNoiseTexture(uint32_t texture) {
    m_noise = texture;
    glBindTexture(GL_TEXTURE_3D, texture);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_REPEAT);
    // Linear filtering without mipmaps: GL's default minifying filter would need mipmap levels for
    // the texture to be complete.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_3D, 0);
    if (m_program) {
        m_program->begin();
        const int location = m_program->findUniform("noiseTex");
        // The sampler reads texture unit 0, the unit Render binds the noise texture to.
        if (location >= 0)
            glUniform1i(location, 0);
        m_program->end();
    }
    // Made once; a later call with another noise texture keeps the same output name. The storage
    // has to exist before Render can copy into it, and its contents are undefined until then.
    if (!m_output) {
        glGenTextures(1, &m_output);
        glBindTexture(GL_TEXTURE_2D, m_output);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void NoiseTextureEffect::QuadCoordinates(float (&st)[4][2]) const {
    const float unit[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        st[i][0] = unit[i][0];
        st[i][1] = unit[i][1];
    }
}

void NoiseTextureEffect::Render() {
    if (!m_output || !m_program)
        return;
    // Saves the viewport, clear colour, enables and texture bindings changed below. The matrices
    // are not among these groups, so they are pushed separately.
    glPushAttrib(GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT |
                 GL_TEXTURE_BIT);
    BindExtraTextures();
    // BindExtraTextures may leave another unit active, so unit 0 is selected again before the
    // noise texture is bound.
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_3D);
    glBindTexture(GL_TEXTURE_3D, m_noise);
    m_program->begin();
    SetUniforms();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, kSize, kSize);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // glClear ignores the viewport: without a scissor it wipes the whole colour buffer, so Render
    // has to run before the frame's own drawing.
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The unit square fills the 256 x 256 viewport, giving one fragment per output texel.
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    float st[4][2];
    QuadCoordinates(st);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        glTexCoord2f(st[i][0], st[i][1]);
        glVertex2f(corners[i][0], corners[i][1]);
    }
    glEnd();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    m_program->end();
    glBindTexture(GL_TEXTURE_3D, 0);
    UnbindExtraTextures();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_output);
    // Copies the lower-left square of the read buffer, so it must follow the quad before anything
    // else draws there.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kSize, kSize);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
}

// The noise texture belongs to the caller and is not deleted. Zeroing m_output stops Render and
// lets SetNoiseTexture create a new output.
void NoiseTextureEffect::Release() {
    m_program.reset();
    if (m_output)
        glDeleteTextures(1, &m_output);
    m_output = 0;
    ReleaseExtra();
}
