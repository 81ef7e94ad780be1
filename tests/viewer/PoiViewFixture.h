#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/CCoordSystem.h"
#include "support/DDSFixture.h"
#include "support/PoiView.h"

namespace test {

constexpr double kEarthRadius = CCoordSystem::kEarthRadius;

// The POI view of 800 x 600 as a test fixture, looking down from 1000 m.
class PoiViewFixture : public ::testing::Test, protected PoiView {
protected:
    static constexpr int kWidth = 800, kHeight = 600;

    PoiViewFixture() : PoiView(kWidth, kHeight) {}
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        LookDownFrom(1000.0);
    }
    void TearDown() override { SetCurrentView(nullptr); }

    // The window pixel (y down) a world point projects to.
    void Screen(const kmt::Vector3D &world, int32_t &x, int32_t &y) const {
        int32_t gx = 0, gy = 0;
        EXPECT_TRUE(m_view.Project(world, gx, gy));
        x = gx;
        y = kHeight - gy;
    }
};

} // namespace test
