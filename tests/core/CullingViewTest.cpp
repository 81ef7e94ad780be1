#include <gtest/gtest.h>

#include <cmath>

#include "core/CullingView.h"

namespace {

// An axis-aligned box frustum around the render origin: |x| <= 10, |y| <= 10,
// z <= -1 (looking down -z), with the far plane far away.
class BoxView : public CullingView {
public:
    explicit BoxView(const kmt::Vector3D &origin) {
        m_renderOrigin = origin;
        const double planes[kPlaneCount][4] = {
            {-1, 0, 0, 10}, {1, 0, 0, 10},  {0, 1, 0, 10},
            {0, -1, 0, 10}, {0, 0, -1, -1}, {0, 0, 1, 1000},
        };
        for (int i = 0; i < kPlaneCount; ++i)
            for (int k = 0; k < 4; ++k)
                m_frustumPlanes[i][k] = planes[i][k];
    }
};

struct Guard {
    ~Guard() { g_cullingView() = nullptr; }
};

} // namespace

TEST(ClassifySphereInView, AnswersZeroOutsideACullPass) {
    ASSERT_EQ(g_cullingView(), nullptr);
    EXPECT_EQ(ClassifySphereInView({0, 0, -5}, 1.0f), 0);
}

TEST(ClassifySphereInView, ClassifiesRelativeToTheRenderOrigin) {
    const kmt::Vector3D origin(6378137.0, 100.0, -50.0);
    BoxView view(origin);
    Guard guard;
    g_cullingView() = &view;
    struct Case {
        kmt::Vector3D local;
        float radius;
        int expected;
    };
    const Case cases[] = {
        {{0, 0, -5}, 1.0f, 2},     // well inside
        {{9, 0, -5}, 1.0f, 1},     // touching the right plane from inside
        {{9.5, 0, -5}, 1.0f, 1},   // across the right plane
        {{11, 0, -5}, 1.0f, 0},    // distance exactly -radius: outside
        {{0, 0, 0}, 0.5f, 0},      // behind the near plane
        {{0, 0, -1.5}, 1.0f, 1},   // across the near plane
        {{0, 0, -5000}, 1.0f, 2},  // beyond the far plane, which is not tested
        {{0, -30, -5}, 100.0f, 1}, // large sphere around the frustum
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.local.x << "," << c.local.y << "," << c.local.z);
        EXPECT_EQ(ClassifySphereInView(origin + c.local, c.radius), c.expected);
        EXPECT_EQ(view.ClassifySphere(origin + c.local, c.radius), c.expected);
    }
}
