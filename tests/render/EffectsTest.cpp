/*
 * Covers the effects that place and shade models, and the loop that switches between them.
 * DefaultEffectTable fills its slots at Create according to GLSL support, and EffectRun takes
 * effects from the table by index, pairing Begin with End as the current one changes. The matrix
 * tests look at what single effects do to the model transform. The last test draws a cube through
 * table, run and effect together and compares a pixel with the lighting formula. Shader support,
 * the current view and the current effect are global state, so the tests set and restore them.
 */
#include "render/DefaultEffectTable.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/CullingView.h"
#include "render/CDefaultEffect.h"
#include "render/CGLBillboardEffect.h"
#include "render/CGLBillboardShaderEffect.h"
#include "render/CGLModelEffect.h"
#include "render/CGLPseudoInstance.h"
#include "support/OffscreenTarget.h"
#include "support/ReportLogCapture.h"

namespace {

// A view as the draw loops see it: a render origin and a view matrix.
class FixedView : public CullingView {
public:
    // Copies 16 floats, so the caller's array has to hold a full matrix but need not outlive the
    // view.
    FixedView(const kmt::Vector3D &origin, const float *viewMatrix) {
        m_renderOrigin = origin;
        for (int i = 0; i < 16; ++i)
            m_viewMatrix[i] = viewMatrix[i];
    }
};

// Installs the view as the frame's current view for the scope.
class CurrentViewScope {
public:
    // Only the pointer is stored, so the view must outlive the scope. The destructor sets null
    // instead of the previous view, so scopes cannot be nested.
    explicit CurrentViewScope(CullingView *view) { CurrentFrame().currentView = view; }
    ~CurrentViewScope() { CurrentFrame().currentView = nullptr; }
};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Support is reset on both sides of a test, because the choice of effects depends on it and one
// test turns it off.
class EffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        GLSLProgram::resetSupport();
    }
    void TearDown() override { GLSLProgram::resetSupport(); }

    test::OffscreenTarget m_target{64, 64};
};

TEST_F(EffectsTest, WithGlslTheShaderEffectsFillSlotsOneAndTwo) {
    test::ReportLogCapture log;
    DefaultEffectTable table;
    table.Create();
    // dynamic_cast gives null both for an empty slot and for an effect of another type, so one
    // check covers both.
    EXPECT_NE(dynamic_cast<CDefaultEffect *>(table.Get(0)), nullptr);
    EXPECT_NE(dynamic_cast<CGLBillboardShaderEffect *>(table.Get(1)), nullptr);
    EXPECT_NE(dynamic_cast<CGLPseudoInstance *>(table.Get(2)), nullptr);
    EXPECT_EQ(table.Get(3), nullptr);
    EXPECT_TRUE(log.Contains(L"PseudoInstance Create Success"));
    EXPECT_FALSE(log.Contains(L"PseudoInstance Create Failed"));
}

TEST_F(EffectsTest, WithoutGlslTheFixedFunctionFallbacksAreUsed) {
    test::ReportLogCapture log;
    // Has to come before Create, which picks the shader effects or their fallbacks while it fills
    // the table.
    GLSLProgram::disableSupport();
    DefaultEffectTable table;
    table.Create();
    EXPECT_NE(dynamic_cast<CDefaultEffect *>(table.Get(0)), nullptr);
    EXPECT_NE(dynamic_cast<CGLBillboardEffect *>(table.Get(1)), nullptr);
    EXPECT_NE(dynamic_cast<CGLModelEffect *>(table.Get(2)), nullptr);
    EXPECT_TRUE(log.Contains(L"PseudoInstance Create Failed"));
}

// Records the calls the draw loop makes.
class RecordingEffect : public Effect {
public:
    // Holds a reference to the caller's list, which must therefore outlive the effect. Several
    // effects share one list, so the order of calls across them is kept.
    RecordingEffect(std::vector<std::string> &calls, std::string name)
        : m_calls(calls), m_name(std::move(name)) {}
    bool Init() override { return true; }
    void Release() override {}
    void Begin() override { m_calls.push_back("Begin(" + m_name + ")"); }
    void End() override { m_calls.push_back("End(" + m_name + ")"); }
    void PushMatrix() override {}
    void PopMatrix() override {}
    void Translate(double, double, double) override {}
    void MultMatrix(const float *) override {}
    void SetTransform(const float *) override {}

private:
    std::vector<std::string> &m_calls;
    std::string m_name;
};

TEST_F(EffectsTest, DrawLoopSwitchesOnlyWhereTheIndexChanges) {
    std::vector<std::string> calls;
    DefaultEffectTable table;
    table.Set(0, std::make_unique<RecordingEffect>(calls, "0"));
    table.Set(2, std::make_unique<RecordingEffect>(calls, "2"));
    {
        // The inner block ends the run, whose destructor issues the last End and clears the
        // current effect. Both are checked after it.
        EffectRun run(table);
        // The first 0 begins effect 0 and the second changes nothing. Then 2 ends it and begins
        // effect 2, the empty slot 1 and the next 2 leave that running, and the final 0 switches
        // back. Six uses thus make three Begin and End pairs.
        for (int index : {0, 0, 2, 1, 2, 0}) { // slot 1 is empty: 2 stays current
            Effect *effect = run.Use(index);
            EXPECT_EQ(Effect::Current(), effect);
        }
    }
    EXPECT_EQ(Effect::Current(), nullptr);
    const std::vector<std::string> expected = {"Begin(0)", "End(0)",   "Begin(2)",
                                               "End(2)",   "Begin(0)", "End(0)"};
    EXPECT_EQ(calls, expected);
}

TEST_F(EffectsTest, FixedFunctionBillboardFacesTheEyeUpTheVertical) {
    float m[16];
    // The second vector lies on the x axis, and its direction (1, 0, 0) becomes the z column. The
    // first vector returns unchanged as the translation. Columns are stored one after another, so
    // they start at m[0], m[8] and m[12].
    CGLBillboardEffect::BuildMatrix(kmt::Vector3D(3, 4, 0), kmt::Vector3D(6378137.0, 0, 0), m);
    const float expectX[3] = {0, 0, -1}, expectZ[3] = {1, 0, 0}, expectT[3] = {3, 4, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m[i], expectX[i], 1e-6) << "x column " << i;
        EXPECT_NEAR(m[8 + i], expectZ[i], 1e-6) << "z column " << i;
        EXPECT_NEAR(m[12 + i], expectT[i], 1e-6) << "translation " << i;
    }
}

// Translate and MultMatrix must leave the modelview matrix alone for this effect, while
// SetTransform changes it. The calls sit between PushMatrix and PopMatrix, so the caller's matrix
// comes back at the end.
TEST_F(EffectsTest, ModelEffectIsPlacedOnlyByItsTransform) {
    CGLModelEffect effect;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    effect.PushMatrix();
    effect.Translate(5, 6, 7);
    const float scale2[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    effect.MultMatrix(scale2);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // MultMatrix would have made m[0] 2, and Translate would have put 5 into m[12].
    EXPECT_FLOAT_EQ(m[0], 1.0f);
    EXPECT_FLOAT_EQ(m[12], 0.0f);
    effect.SetTransform(scale2);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 2.0f);
    // Popping removes the scale by 2 as well, so the next object does not inherit it.
    effect.PopMatrix();
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 1.0f);
}

// A unit cube with outward normals, in immediate mode.
void DrawCube() {
    // The corners of each face run counter-clockwise seen from outside, which agrees with the
    // normals and with GL's default front face.
    struct Face {
        float n[3];
        float v[4][3];
    } faces[] = {
        {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
        {{0, 0, -1}, {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}},
        {{1, 0, 0}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}},
        {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
        {{0, 1, 0}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}},
        {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
    };
    glBegin(GL_QUADS);
    for (const Face &f : faces) {
        // The current normal applies to the vertices that follow, so setting it once per face is
        // enough and gives flat shading.
        glNormal3fv(f.n);
        for (const auto &v : f.v)
            glVertex3fv(v);
    }
    glEnd();
}

TEST_F(EffectsTest, PseudoInstancedCubeIsLitByTheLightingFormula) {
    DefaultEffectTable table;
    table.Create();
    // Stops the test if the fallback effect was created, since the expected colours hold only for
    // the shader's formula.
    ASSERT_NE(dynamic_cast<CGLPseudoInstance *>(table.Get(2)), nullptr);

    // Light 0 from (0, 0.6, 0.8) in eye space, ambient 0.1, no specular.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The fourth component 0 makes the light directional. The vector has length 1, as 0.36 + 0.64
    // = 1, so the products with it need no scaling.
    const GLfloat position[4] = {0.0f, 0.6f, 0.8f, 0.0f};
    const GLfloat ambient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    const GLfloat black[4] = {0, 0, 0, 1};
    // GL transforms the position by the modelview matrix in force at this call. It is the identity
    // here, so the values are taken directly as eye space.
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Eight units across 64 pixels make 8 pixels a unit. The cube, scaled by 2, spans 4 units or
    // 32 pixels around the centre, so pixel (32, 32) lies on it.
    glOrtho(-4, 4, -4, 4, -20, 20);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Turned 90 degrees about y and scaled by 2: the face towards the eye is
    // the cube's -x face, whose normal only the rows bring to +z.
    const float model[16] = {0, 0, 2, 0, 0, 2, 0, 0, -2, 0, 0, 0, 0, 0, -5, 1};
    FixedView view(kmt::Vector3D(0, 0, 0), kIdentity);
    // The view is declared before the scope, so it is destroyed after the scope has cleared the
    // pointer to it.
    CurrentViewScope scope(&view);
    {
        EffectRun run(table);
        Effect *effect = run.Use(2);
        effect->PushMatrix();
        effect->SetTransform(model);
        glColor4f(0.5f, 0.25f, 0.125f, 1.0f);
        DrawCube();
        effect->PopMatrix();
    }
    // colour = c * (ambient.x + 0.2) + c * diffuse.x * (n . L), n = +z.
    const double factor = 0.1 + 0.2 + 0.8;
    // The diffuse term is 0.8, the z part of the light direction, as the light's diffuse colour
    // keeps GL's default of 1. The factor is 1.1, giving about 140, 70 and 35. None of them
    // reaches 255, where clamping would hide an error.
    const double expected[3] = {0.5 * factor * 255, 0.25 * factor * 255, 0.125 * factor * 255};
    const uint32_t pixel = m_target.PixelRGBA(32, 32);
    const int got[3] = {int(pixel >> 24), int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF)};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], expected[i], 2.0) << "channel " << i;
}

} // namespace
