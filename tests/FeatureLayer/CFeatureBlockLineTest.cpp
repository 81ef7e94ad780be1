/*
 * Turns small longitude/latitude lines into blocks and checks what comes out: vertex ranges,
 * detail levels, batches, re-placed heights, the block matrix and drawn pixels. Make wraps the
 * fixture's Build for blocks without terrain, while the altitude tests call Build directly because
 * they have to hand it a ground. A part record names a range of vertices, and its group number
 * picks the batch covering that range. Altitude tests call OnAltitudeUpdate until it returns true;
 * the vertex buffer takes on the new heights only then.
 */
#include "FeatureLayer/CFeatureBlockLine.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "FeatureLayer/CFeatureLayer.h"
#include "LineBlockFixture.h"
#include "core/FrameValues.h"
#include "support/OffscreenTarget.h"
#include "support/StubSceneWindow.h"

namespace {

using test::EastwardLine;
using test::LineFeature;

class LineBlockTest : public testing::Test, protected test::LineLayerFixture {
protected:
    // Build returns a raw pointer that the caller owns. Wrapping it here frees the block at the
    // end of the test, even when an ASSERT returns early.
    std::unique_ptr<CFeatureBlockLine> Make(const std::vector<LineFeature> &features) {
        return std::unique_ptr<CFeatureBlockLine>(Build(features, false));
    }
};

TEST_F(LineBlockTest, PartsBecomeSegmentsOrQuads) {
    struct Case {
        const char *name;
        int points;
        double width;
        int vertices;
    };
    // A thin line takes two vertices per segment, a wide one a quad of four. Three points make two
    // segments, so 2 * 2 = 4 or 2 * 4 = 8. A single point has no segment, yet it still gets a part
    // record, with a count of 0.
    const Case cases[] = {
        {"3 points, thin", 3, 0.0, 4},
        {"3 points 111 m apart, width 5", 3, 5.0, 8},
        {"1 point, thin", 1, 0.0, 0},
        {"1 point, width 5", 1, 5.0, 0},
    };
    for (const Case &c : cases) {
        LineFeature feature;
        feature.parts = {EastwardLine(8.0, 45.0, c.points, 0.001)};
        feature.width = c.width;
        auto block = Make({feature});
        ASSERT_TRUE(block) << c.name;
        ASSERT_EQ(block->GetLineParts().size(), 1u) << c.name;
        EXPECT_EQ(block->GetLineParts()[0].vertexCount, c.vertices) << c.name;
        // The buffer counts floats, three to a vertex, so 8 vertices make 24.
        EXPECT_EQ(block->GetVertexBuffer().GetCount(), 3 * c.vertices) << c.name;
    }
}

TEST_F(LineBlockTest, RibbonsDropPointsCloserThanAFifthOfTheirWidth) {
    // 0.00001 degrees is about 0.8 m here: with width 50 only every
    // thirteenth point or so is kept, and the last one always.
    LineFeature feature;
    feature.parts = {EastwardLine(8.0, 45.0, 101, 0.00001)};
    feature.width = 50.0;
    auto block = Make({feature});
    ASSERT_TRUE(block);
    const LinePartRecord &part = block->GetLineParts()[0];
    ASSERT_GE(part.keptPoints.size(), 2u);
    // A fifth of 50 m is 10 m, which takes 13 steps of about 0.79 m. Points 0, 13, 26 and so on up
    // to 91 make eight, and the last point brings the total to nine at most.
    EXPECT_LT(part.keptPoints.size(), 10u);
    // keptPoints holds indices into the source points, so 100 is the last of the 101.
    EXPECT_EQ(part.keptPoints.back(), 100u);
    EXPECT_EQ(part.vertexCount, int32_t(4 * (part.keptPoints.size() - 1)));
}

TEST_F(LineBlockTest, DistanceWindowsGiveLevelsAndTheBlocksWindow) {
    struct Case {
        double minimum, maximum;
        int nearLevel, farLevel;
    };
    // Levels fall as distance grows: the minimum distance sets nearLevel and the maximum sets
    // farLevel. A minimum of 5 still gives the top level 20 and 1000 gives 14; a maximum of 5000
    // gives 11, and 1e7 or more gives 0.
    const Case cases[] = {
        {0.0, 1e7, 20, 0}, {0.0, 2e7, 20, 0}, {5.0, 1e16, 20, 0}, {1000.0, 1e16, 14, 0},
        {0.0, 5000.0, 20, 11},
    };
    for (const Case &c : cases) {
        LineFeature feature;
        feature.parts = {EastwardLine(8.0, 45.0, 2, 0.001)};
        feature.minDistance = c.minimum;
        feature.maxDistance = c.maximum;
        auto block = Make({feature});
        ASSERT_TRUE(block);
        ASSERT_EQ(block->GetDrawRecords().size(), 1u);
        EXPECT_EQ(block->GetDrawRecords()[0].nearLevel, c.nearLevel) << c.minimum;
        EXPECT_EQ(block->GetDrawRecords()[0].farLevel, c.farLevel) << c.maximum;
    }
    // The two windows overlap between 1000 and 5000. The block reports that stretch, with its
    // minimum taken from far and its maximum from near.
    LineFeature near, far;
    near.parts = far.parts = {EastwardLine(8.0, 45.0, 2, 0.001)};
    far.id = 2;
    near.maxDistance = 5000.0;
    far.minDistance = 1000.0;
    auto block = Make({near, far});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->GetMinVisibleDistance(), 1000.0);
    EXPECT_EQ(block->GetMaxVisibleDistance(), 5000.0);
}

TEST_F(LineBlockTest, EqualKeysShareOneBatch) {
    LineFeature a, b;
    a.parts = {EastwardLine(8.0, 45.0, 3, 0.001)};
    b.parts = {EastwardLine(8.0, 45.1, 2, 0.001)};
    b.id = 2;
    auto same = Make({a, b});
    ASSERT_TRUE(same);
    ASSERT_EQ(same->GetLineBatches().size(), 1u);
    // Three points give 4 vertices and two points give 2, so the shared batch holds 6.
    EXPECT_EQ(same->GetLineBatches()[0].vertexCount, 6);
    // Colour belongs to the grouping key, so changing it on one feature alone is enough to split
    // the batch.
    b.color = L"ff00ff00";
    auto two = Make({a, b});
    ASSERT_TRUE(two);
    ASSERT_EQ(two->GetLineBatches().size(), 2u);
    EXPECT_EQ(two->GetDrawRecords().size(), 2u);
    // Each batch covers its own group's parts.
    for (const LinePartRecord &part : two->GetLineParts()) {
        // A part's group is used directly as an index into the batches, so both lists have to keep
        // the same order.
        const LineBatch &batch = two->GetLineBatches()[size_t(part.group)];
        EXPECT_GE(part.firstVertex, batch.firstVertex);
        EXPECT_LE(part.firstVertex + part.vertexCount, batch.firstVertex + batch.vertexCount);
    }
}

TEST_F(LineBlockTest, OtherStylesAndNoLayerBuildNothing) {
    // Constructing a block on a null layer is allowed; it is OnCreate that reports the failure, by
    // returning false.
    CFeatureBlockLine orphan(nullptr, 0);
    FeatureGeometryMap none;
    EXPECT_FALSE(orphan.OnCreate(none));
    Layer().SetLayerStyle(std::make_unique<CFeatureStylePolygon2D>());
    CFeatureBlockLine wrongKind(&Layer(), 0);
    EXPECT_FALSE(wrongKind.OnCreate(none));
}

// The ground rises and falls by 40 m every 0.00002 degrees of longitude.
double Corrugated(double longitude, double) {
    // Longitude arrives in radians and is turned into degrees, then into strips 0.00002 degrees
    // wide that alternate between 0 and 40 m. 0.00001 degrees gives 0.5 and so 0 m, 0.00003 gives
    // 1.5 and so 40 m. Latitude plays no part.
    return std::fmod(std::fabs(longitude) * 180.0 / 3.14159265358979 / 0.00002, 2.0) < 1.0 ? 0.0
                                                                                          : 40.0;
}

TEST_F(LineBlockTest, AnAltitudeUpdateKeepsEveryPartInItsRange) {
    // Built flat, the ribbon keeps one point in ten; on corrugated ground
    // thinning again would keep them all and overrun into the next part.
    Style().m_eAltitudeMode = AltitudeRelativeToGround;
    Layer().SetAltitudeMode(AltitudeRelativeToGround);
    Layer().SetDEMMode(true);
    StubSceneWindow ground(&Corrugated);
    LineFeature first, second;
    first.parts = {EastwardLine(8.0, 45.0, 50, 0.00001)};
    first.width = 40.0;
    second.id = 2;
    second.parts = {EastwardLine(8.0, 45.01, 50, 0.00001)};
    second.width = 40.0;
    // The ground is declared before the block, so it is destroyed after it and the pointer given
    // to Build stays valid throughout.
    std::unique_ptr<CFeatureBlockLine> block(Build({first, second}, false, &ground));
    ASSERT_TRUE(block);
    // These are copied because the update changes the heights in the block's own buffer; a bare
    // pointer would leave nothing to compare with.
    const std::vector<float> before(block->GetVertexBuffer().GetPointer(),
                                    block->GetVertexBuffer().GetPointer() +
                                        block->GetVertexBuffer().GetCount());
    EXPECT_TRUE(block->OnAltitudeUpdate());
    ASSERT_EQ(block->GetVertexBuffer().GetCount(), int(before.size()));
    const float *after = block->GetVertexBuffer().GetPointer();
    bool raised = false;
    for (const LinePartRecord &part : block->GetLineParts()) {
        ASSERT_EQ(part.vertexCount % 4, 0);
        for (int32_t i = 0; i < part.vertexCount; ++i) {
            // Each vertex is three floats: east at +0, north at +1 and height at +2. The second
            // line lies about 1.1 km north of the first, so a part that overran its range would
            // miss the 25 m tolerance by far.
            const size_t at = 3 * size_t(part.firstVertex + i);
            // Only heights change: the north component stays within the
            // ribbon's half width of where it was built.
            EXPECT_NEAR(after[at + 1], before[at + 1], 25.0f) << part.featureId << " " << i;
            // One vertex moved by more than 20 m, half the height of the corrugation, proves that
            // the update really ran. Without this the north check would also pass on an untouched
            // buffer.
            raised |= std::fabs(after[at + 2] - before[at + 2]) > 20.0f;
        }
    }
    EXPECT_TRUE(raised);
}

TEST_F(LineBlockTest, ALargeBlockIsPlacedOverSeveralCallsAndReplacedOnce) {
    Style().m_eAltitudeMode = AltitudeRelativeToGround;
    Layer().SetAltitudeMode(AltitudeRelativeToGround);
    Layer().SetDEMMode(true);
    StubSceneWindow ground([](double, double) { return 500.0; });
    // Three thin lines of 3,000 points: two parts fill one call's budget.
    std::vector<LineFeature> features(3);
    // Parts one and two use up the first call and the third needs a second one, hence the false
    // and then true expected below.
    for (uint32_t i = 0; i < 3; ++i) {
        features[i].id = i + 1;
        features[i].parts = {EastwardLine(8.0, 45.0 + 0.01 * i, 3000, 0.00001)};
    }
    std::unique_ptr<CFeatureBlockLine> block(Build(features, false, &ground));
    ASSERT_TRUE(block);
    const float *built = block->GetVertexBuffer().GetPointer();
    const std::vector<float> before(built, built + block->GetVertexBuffer().GetCount());
    // As the render thread's upload after the build leaves it.
    const_cast<CVertexBuffer &>(block->GetVertexBuffer()).SetNeedUpload(false);
    // The first call works on the heights without touching the buffer being drawn, so no upload is
    // asked for yet.
    EXPECT_FALSE(block->OnAltitudeUpdate());
    // Until the last part is placed the block draws at its old heights.
    EXPECT_FALSE(block->GetVertexBuffer().IsUploadPending());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), block->GetVertexBuffer().GetPointer()));
    EXPECT_TRUE(block->OnAltitudeUpdate());
    EXPECT_TRUE(block->GetVertexBuffer().IsUploadPending());
    const float *after = block->GetVertexBuffer().GetPointer();
    for (const LinePartRecord &part : block->GetLineParts()) {
        // The lines were built at height 0, so the base height equals the ground's 500 m.
        EXPECT_DOUBLE_EQ(part.baseHeight, 500.0) << part.featureId;
        const size_t at = 3 * size_t(part.firstVertex);
        EXPECT_NEAR(after[at + 2] - before[at + 2], 500.0f, 2.0f) << part.featureId;
    }
    // A new pass starts from the first part again.
    EXPECT_FALSE(block->OnAltitudeUpdate());
    EXPECT_TRUE(block->OnAltitudeUpdate());
}

TEST_F(LineBlockTest, TheBlockMatrixCarriesVerticesBackToTheirPoints) {
    // A block spanning continents: its centre lies deep inside the Earth and
    // its frame is far from orthogonal.
    LineFeature feature;
    // Three points make two segments, stored as four vertices with the middle point repeated; the
    // expected list below repeats it too.
    feature.parts = {{{-10.0, 35.0, 300.0}, {30.0, 60.0, 300.0}, {60.0, 10.0, 300.0}}};
    auto block = Make({feature});
    ASSERT_TRUE(block);
    const float *m = block->GetBlockMatrix().m;
    const float *v = block->GetVertexBuffer().GetPointer();
    ASSERT_EQ(block->GetVertexBuffer().GetCount(), 12);
    const kmt::Vector3D expected[4] = {
        CFeatureBlockLine::PlacePoint(feature.parts[0][0], 0.0),
        CFeatureBlockLine::PlacePoint(feature.parts[0][1], 0.0),
        CFeatureBlockLine::PlacePoint(feature.parts[0][1], 0.0),
        CFeatureBlockLine::PlacePoint(feature.parts[0][2], 0.0)};
    for (int i = 0; i < 4; ++i) {
        // As GL applies the matrix: its columns carry x, y and z.
        const double x = v[3 * i], y = v[3 * i + 1], z = v[3 * i + 2];
        const kmt::Vector3D world =
            block->GetCenter() + kmt::Vector3D(m[0] * x + m[4] * y + m[8] * z,
                                               m[1] * x + m[5] * y + m[9] * z,
                                               m[2] * x + m[6] * y + m[10] * z);
        // Vertices lie thousands of kilometres from the centre and are stored as floats, which are
        // half a metre apart beyond about 4,194 km. The 5 m tolerance leaves room for that.
        EXPECT_LT(kmt::Distance(world, expected[i]), 5.0) << i;
    }
}

TEST_F(LineBlockTest, FeaturesArePlacedAtTheirPartsCentre) {
    LineFeature feature;
    feature.id = 9;
    feature.parts = {EastwardLine(8.0, 45.0, 3, 0.001, 300.0)};
    auto block = Make({feature});
    ASSERT_TRUE(block);
    const kmt::Vector3D at = block->GetGeometryPosEP(9);
    // Points at 8.000, 8.001 and 8.002 degrees have their middle at 8.001.
    const kmt::Vector3D middle = CFeatureBlockLine::PlacePoint({8.001, 45.0, 300.0}, 0.0);
    EXPECT_LT(kmt::Distance(at, middle), 1.0);
    // An unknown id yields a zero vector, not an error.
    EXPECT_EQ(block->GetGeometryPosEP(10), kmt::Vector3D());
}

// Drawing on llvmpipe: the block's local frame mapped onto a 64 x 64 target.
class LineDrawTest : public LineBlockTest {
protected:
    // Draws the block into a fresh target and counts the pixels that differ from the cleared 0.
    // The projection spans 200 m over 64 pixels, about 3.1 m each, so the test line of some 157 m
    // fits and a 20 m ribbon is about six pixels thick. The target lives only as long as this
    // call, so counting has to happen before it returns.
    int DrawnPixels(CFeatureBlockLine &block) {
        test::OffscreenTarget target(64, 64);
        // GoogleTest's ASSERT macros work only in functions returning void, so this helper has to
        // use EXPECT.
        EXPECT_TRUE(target.IsValid());
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-100.0, 100.0, -100.0, 100.0, -1000.0, 1000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        block.SetSortDistance(1000.0f);
        block.Draw();
        return target.CountPixelsOtherThan(0);
    }
};

TEST_F(LineDrawTest, AnAlpha00LineDrawsNothing) {
    struct Case {
        const wchar_t *color;
        double width;
        bool drawn;
    };
    // Colours are written alpha first. The two strings differ only in that pair, so nothing but
    // the alpha can decide the outcome.
    const Case cases[] = {
        {L"ff0000ff", 0.0, true}, {L"ff0000ff", 20.0, true},
        {L"000000ff", 0.0, false}, {L"000000ff", 20.0, false},
    };
    for (const Case &c : cases) {
        LineFeature feature;
        feature.parts = {EastwardLine(8.0, 45.0, 3, 0.001)};
        feature.color = c.color;
        feature.width = c.width;
        auto block = Make({feature});
        ASSERT_TRUE(block);
        const int pixels = DrawnPixels(*block);
        EXPECT_EQ(pixels > 0, c.drawn) << pixels;
        // A count of zero shows that the invisible line is skipped before drawing, not blended to
        // nothing.
        EXPECT_EQ(block->GetDrawnVertexCount() > 0, c.drawn);
    }
}

} // namespace
