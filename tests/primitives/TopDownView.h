#pragma once

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <GL/glu.h>

#include "primitives/CRenderablePrimitive.h"
#include "support/OffscreenTarget.h"

namespace test {

// Looks straight down at (R, 0, 0) from `height` metres: screen x runs east
// (world y), screen y north (world z), `across` metres across the target,
// which is cleared to opaque black. The depth test is left as `depthTest`.
inline void LoadTopDownView(double height, double across, bool depthTest) {
    constexpr double R = CRenderablePrimitive::kEarthRadius;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-across / 2, across / 2, -across / 2, across / 2, 1, 2 * height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(R + height, 0, 0, R, 0, 0, 0, 0, 1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (depthTest)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
}

// How many primitives a drawing issues.
template <class Drawing> GLuint CountPrimitives(Drawing &&draw) {
    GLuint query = 0, count = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    draw();
    glEndQuery(GL_PRIMITIVES_GENERATED);
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
    glDeleteQueries(1, &query);
    return count;
}

// A 64-pixel target that looks straight down at (R, 0, 0) from 10 m, 4 m
// across: screen x runs east (world y), screen y north (world z), 16 pixels a
// metre, no depth test.
class TopDownDrawing : public ::testing::Test {
protected:
    static constexpr int kSize = 64;
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        LoadTopDownView(10, 4, false);
    }

    OffscreenTarget m_target{kSize, kSize};
};

} // namespace test
