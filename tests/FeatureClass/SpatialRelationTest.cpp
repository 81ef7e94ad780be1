// The relation test a cursor prepares once per query answers as the plain
// relation does, feature by feature, for every relation and geometry kind.
#include <gtest/gtest.h>

#include <ogr_geometry.h>

#include <memory>
#include <string>

#include "FeatureClass/SpatialRelation.h"

namespace {

// Returns null for text OGR cannot parse; the callers that go through the tables assert on it, so
// a mistyped entry stops the test instead of comparing nothing.
std::unique_ptr<OGRGeometry> Parse(const char *wkt) {
    OGRGeometry *geometry = nullptr;
    OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry);
    return std::unique_ptr<OGRGeometry>(geometry);
}

// No expected answers are written down: FeatureRelates is the reference, and the prepared test
// must agree with it on each combination.
TEST(SpatialRelationTest, AnswersAsThePlainRelationForEveryRelationAndKind) {
    // In the second polygon the point (5 5) falls into the hole. For the last two, a box check
    // alone would be wrong: (9.999 0.001) is inside the diamond's box but far outside the diamond,
    // and (1 9) lies left of the slanted edge y = 2x.
    const char *filters[] = {
        "POLYGON ((0 0,10 0,10 10,0 10,0 0))",
        "POLYGON ((0 0,10 0,10 10,0 10,0 0),(4 4,6 4,6 6,4 6,4 4))",
        "LINESTRING (0 0,10 10)",
        "POINT (5 5)",
        // Upright rectangles, decided from boxes where they can be, and
        // shapes whose box is not the shape.
        "POLYGON ((10 10,10 0,0 0,0 10,10 10))",
        "POLYGON ((-2 -1,3 -1,3 11,-2 11,-2 -1))",
        "POLYGON ((5 0,10 5,5 10,0 5,5 0))",
        "POLYGON ((0 0,10 0,10 10,5 10,0 0))",
    };
    // Many features sit on a border, where the relations part: (0 5) lies on the square's edge, so
    // it intersects the square without being within it.
    const char *features[] = {
        "POINT (5 5)",          "POINT (1 1)",
        "POINT (0 5)",          "POINT (20 20)",
        "POINT (5 4.5)",        "LINESTRING (1 1,2 2)",
        "LINESTRING (-5 5,15 5)", "LINESTRING (0 0,10 10)",
        "POLYGON ((1 1,2 1,2 2,1 2,1 1))", "POLYGON ((-1 -1,11 -1,11 11,-1 11,-1 -1))",
        "POLYGON ((8 8,12 8,12 12,8 12,8 8))", "POLYGON ((0 0,10 0,10 10,0 10,0 0))",
        "POLYGON ((20 20,21 20,21 21,20 20))", "MULTIPOINT ((1 1),(20 20))",
        "POLYGON EMPTY",
        "POINT (10 10)",        "POINT (9.999 0.001)",
        "POINT (3 11)",         "POINT (-2 5)",
        "POINT (1 9)",          "LINESTRING (0 5,5 5)",
        "LINESTRING (1 1,9 9)", "MULTIPOINT ((1 1),(3 3))",
        "POLYGON ((2.5 2.5,3 2.5,3 3,2.5 2.5))",
    };
    for (const char *filterText : filters) {
        const std::unique_ptr<OGRGeometry> filter = Parse(filterText);
        ASSERT_TRUE(filter) << filterText;
        for (int relation = 0; relation <= 9; ++relation) {
            // One prepared test serves all the features, so an answer must not depend on the
            // feature asked about before.
            const SpatialRelationTest test(filter.get(), SpatialRelType(relation));
            for (const char *featureText : features) {
                const std::unique_ptr<OGRGeometry> feature = Parse(featureText);
                ASSERT_TRUE(feature) << featureText;
                // The feature comes first and the filter second; the order matters because a
                // relation such as within is not symmetric.
                EXPECT_EQ(FeatureRelates(feature.get(), filter.get(), SpatialRelType(relation)),
                          test.Passes(feature.get()))
                    << "relation " << relation << ": " << featureText << " against "
                    << filterText;
            }
            EXPECT_FALSE(test.Passes(nullptr));
        }
    }
}

// A null filter is a valid argument and gives false for each relation code.
TEST(SpatialRelationTest, WithoutAFilterNothingPasses) {
    const std::unique_ptr<OGRGeometry> feature = Parse("POINT (1 1)");
    for (int relation = 0; relation <= 9; ++relation)
        EXPECT_FALSE(SpatialRelationTest(nullptr, SpatialRelType(relation)).Passes(feature.get()));
}

} // namespace
