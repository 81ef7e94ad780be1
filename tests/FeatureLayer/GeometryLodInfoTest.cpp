#include "FeatureLayer/GeometryLodInfo.h"

#include <gtest/gtest.h>

#include <set>

TEST(GeometryLodInfo, WindowEdgesMapToPyramidLevels) {
    struct Case {
        double minDistance, maxDistance;
        int nearLevel, farLevel;
    } cases[] = {
        {0.0, 1e16, 20, 0},         // no window: the near edge is below 16 m, the far one out of range
        {5.0, 1e7, 20, 0},          // 10,000 km is already out of range
        {1000.0, 5000.0, 14, 11},   // 23 - floor(log2 1000) = 14, 23 - floor(log2 5000) = 11
        {16.0, 9999999.0, 19, 0},   // log2 16 = 4 exactly; just below 1e7 is level 0 (log2 > 23)
        {1e7, 15.0, 23, 20},
    };
    for (const Case &c : cases) {
        const GeometryLodInfo info = GeometryLodInfo::ForWindow(c.minDistance, c.maxDistance);
        EXPECT_EQ(info.nearLevel, c.nearLevel) << c.minDistance;
        EXPECT_EQ(info.farLevel, c.farLevel) << c.maxDistance;
    }
}

TEST(GeometryLodInfo, EqualKeysShareAGroupAndAnyFieldSeparatesThem) {
    GeometryLodInfo base = GeometryLodInfo::ForWindow(0.0, 5000.0);
    GeometryLodInfo otherColor = base;
    otherColor.lineColor = 0xFF0000FF;
    GeometryLodInfo otherWidth = base;
    otherWidth.lineWidth = 5.0f;
    GeometryLodInfo otherTexture = base;
    otherTexture.textured = 1;
    const std::set<GeometryLodInfo> groups{base, base, otherColor, otherWidth, otherTexture};
    EXPECT_EQ(groups.size(), 4u);
    EXPECT_TRUE(base == GeometryLodInfo::ForWindow(0.0, 5000.0));
}
