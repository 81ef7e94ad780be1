/*
 * Tests GLSLProgram from compiling source to setting uniforms and deleting the GL objects. A
 * program is loaded, made current with begin, given its uniforms by name, and put aside with end.
 * Uniform values are read back from GL itself, while error messages are caught from the standard
 * streams or the report log. Support for GLSL is a static setting that the class can probe,
 * disable and probe again, so the fixture resets it around each test.
 */
#include "render/GLSLProgram.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include "support/OffscreenTarget.h"
#include "support/ReportLogCapture.h"

namespace {

// Both sources use the uniform they declare. A linker may drop an unused one, and its name would
// then have no location.
const char *const kVertex = "uniform float fScale;\n"
                            "void main() { gl_Position = ftransform() * fScale; }\n";
const char *const kFragment = "uniform vec4 tint;\n"
                              "void main() { gl_FragColor = tint; }\n";

class GLSLProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        // The reset comes first, so that isSupported probes this context and does not answer from
        // an earlier result.
        GLSLProgram::resetSupport();
        ASSERT_TRUE(GLSLProgram::isSupported()) << "llvmpipe offers GLSL";
    }
    void TearDown() override { GLSLProgram::resetSupport(); }

    test::OffscreenTarget m_target{8, 8};
};

TEST_F(GLSLProgramTest, UnknownUniformIsReportedOncePerName) {
    GLSLProgram program;
    // The last argument tells source text from a file path: false means that the strings are the
    // shaders themselves.
    program.load(kVertex, kFragment, false);
    ASSERT_TRUE(program.isValid());
    program.begin();
    ::testing::internal::CaptureStderr();
    program.setUniform("noSuchUniform", 1.0f);
    // The repeat with another value must stay silent, so that a uniform set each frame does not
    // flood the output. The valid name after it must not be reported either.
    program.setUniform("noSuchUniform", 2.0f);
    program.setUniform("tint", 1.0f, 0.0f, 0.0f, 1.0f);
    const std::string err = ::testing::internal::GetCapturedStderr();
    program.end();
    const std::string expected = "GLSLProgram::_getLoc() ERROR\n"
                                 "\tnoSuchUniform - is not a valid uniform variable name\n";
    EXPECT_EQ(err, expected);
}

TEST_F(GLSLProgramTest, UniformsReachTheProgram) {
    GLSLProgram program;
    program.load(kVertex, kFragment, false);
    program.begin();
    program.setUniform("tint", 0.25f, 0.5f, 0.75f, 1.0f);
    program.setUniform("fScale", 3.0f);
    GLfloat tint[4] = {};
    // Asks GL for the stored value, so the test covers the name lookup and the upload, not just
    // what the class remembers.
    glGetUniformfv(program.getProgramObject(),
                   glGetUniformLocation(program.getProgramObject(), "tint"), tint);
    GLfloat scale = 0;
    glGetUniformfv(program.getProgramObject(),
                   glGetUniformLocation(program.getProgramObject(), "fScale"), &scale);
    program.end();
    EXPECT_FLOAT_EQ(tint[2], 0.75f);
    EXPECT_FLOAT_EQ(scale, 3.0f);
}

TEST_F(GLSLProgramTest, MatrixOfUnsupportedSizeIsReportedAndIgnored) {
    GLSLProgram program("uniform mat4 m;\nvoid main() { gl_Position = m * gl_Vertex; }\n",
                        GLSLShader::kVertex, false);
    program.begin();
    // 25 entries, of which a size of 4 uses the first 16. The rest are zero.
    const float identity[25] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    program.setUniform("m", identity, false, 4);
    ::testing::internal::CaptureStderr();
    // Large enough for a 5 × 5 read to stay in bounds. Its first element is 7, so m[0] would no
    // longer be 1 if any of it had been uploaded.
    const float big[25] = {7};
    program.setUniform("m", big, false, 5);
    const std::string err = ::testing::internal::GetCapturedStderr();
    GLfloat m[16] = {};
    glGetUniformfv(program.getProgramObject(),
                   glGetUniformLocation(program.getProgramObject(), "m"), m);
    program.end();
    EXPECT_EQ(err, "GLSLProgram::setUniform(const std::string &, float *, bool, int) ERROR\n"
                   "\tMatrix Dimension Can't Process!\n");
    EXPECT_FLOAT_EQ(m[0], 1.0f) << "unchanged";
}

TEST_F(GLSLProgramTest, CompileErrorIsLoggedAndProgramInvalid) {
    // The capture is opened before the load, as the compile error is written while load runs.
    test::ReportLogCapture log;
    ASSERT_TRUE(log.IsOpen());
    ::testing::internal::CaptureStdout();
    GLSLProgram program;
    program.load("void main() { gl_Position = undefinedThing; }\n", kFragment, false);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(program.isValid());
    EXPECT_FALSE(out.empty()) << "the compiler's log goes to the standard output too";
    EXPECT_TRUE(log.Contains(L"GLSL Error : ")) << std::string(out);
    // The name can only come from the compiler's own message, so the log must carry that text and
    // not just the prefix.
    EXPECT_TRUE(log.Contains(L"undefinedThing"));
}

TEST_F(GLSLProgramTest, DestroyingAProgramDeletesItsShaders) {
    GLuint program = 0;
    // Room for four handles although two are expected, so that an extra shader would show up in
    // the count.
    GLuint shaders[4] = {};
    GLsizei count = 0;
    {
        GLSLProgram p;
        p.load(kVertex, kFragment, false);
        program = p.getProgramObject();
        glGetAttachedObjectsARB(program, 4, &count, shaders);
        ASSERT_EQ(count, 2);
        EXPECT_TRUE(glIsProgram(program));
    }
    // GL puts off deleting an attached shader until its program lets go of it, and a program until
    // it is no longer current. This one was never begun, so all three are gone as soon as the
    // object is destroyed.
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_FALSE(glIsShader(shaders[0]));
    EXPECT_FALSE(glIsShader(shaders[1]));
}

TEST_F(GLSLProgramTest, WithoutSupportNothingIsMadeUntilProbedAgain) {
    GLSLProgram::disableSupport();
    {
        GLSLProgram p(kVertex, GLSLShader::kVertex, false);
        EXPECT_EQ(p.getProgramObject(), 0u);
        p.begin(); // binds program 0
        // Starts at -1, so that the 0 must come from GL.
        GLint current = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(current, 0);
    }
    // Disabling lasts until this reset. The next program finds support again and gets a real
    // object.
    GLSLProgram::resetSupport();
    GLSLProgram again(kVertex, GLSLShader::kVertex, false);
    EXPECT_NE(again.getProgramObject(), 0u);
}

TEST_F(GLSLProgramTest, MissingShaderFileGivesAnInvalidProgram) {
    // With true the first argument is a path. A file that cannot be read has to leave the program
    // invalid.
    GLSLProgram missing("/nonexistent/shader.vert", GLSLShader::kVertex, true);
    EXPECT_FALSE(missing.isValid());
}

} // namespace
