/*
 * Checks how a pipe derives its length, axes, side count and bounds from two world-space ends and
 * two offsets. One helper builds the pipes, typically from (0, 0, R) to (0, 100, R), so that
 * expected vectors can be worked out by hand. Length, direction and axes take their values in
 * Rebuild, while side counts and the end position are checked without it.
 */
#include "primitives/CPipeLine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ClampedCircle.h"
#include "ShapeProbe.h"
#include "core/CCoordSystem.h"

namespace {

using kmt::Vector3D;
using Pipe = test::Probe<CPipeLine>;

const double R = test::R;

// The offsets come before the radius here but after the segment count in the constructor, so a
// case can set them and keep the other defaults.
Pipe MakePipe(const Vector3D &start, const Vector3D &end, double startOffset = 0.0,
              double endOffset = 0.0, double radius = 1.0, int segments = 16) {
    return Pipe(start, end, radius, segments, startOffset, endOffset, 1.0, 0x0000FF, HeightAbsolute,
                L"pipe");
}

TEST(CPipeLine, FrameLengthAndOffsets) {
    struct Case {
        double startOffset, endOffset, length;
        Vector3D startWithOffset;
    } cases[] = {{0.0, 0.0, 100.0, {0, 0, R}},
                 {5.0, 10.0, 115.0, {0, -5, R}},
                 {-20.0, 0.0, 80.0, {0, 20, R}}};
    // A positive offset lengthens the pipe: 100 + 5 + 10 = 115, with the start moved back to y =
    // -5. A negative one shortens it: 100 - 20 = 80, starting at y = 20.
    for (const Case &c : cases) {
        Pipe pipe = MakePipe({0, 0, R}, {0, 100, R}, c.startOffset, c.endOffset);
        // Before the first rebuild the computed members are zero.
        EXPECT_EQ(pipe.GetDirEP(), Vector3D());
        pipe.Rebuild();
        EXPECT_NEAR(pipe.GetLength(), c.length, 1e-9);
        EXPECT_NEAR((pipe.GetDirEP() - Vector3D(0, 1, 0)).Length(), 0.0, 1e-12);
        EXPECT_NEAR((pipe.GetStartEP() - c.startWithOffset).Length(), 0.0, 1e-9);
        // Matches the z axis crossed with the direction: (0, 0, 1) x (0, 1, 0) = (-1, 0, 0).
        EXPECT_NEAR((pipe.Axis(0) - Vector3D(-1, 0, 0)).Length(), 0.0, 1e-12);
        EXPECT_NEAR((pipe.Axis(2) - Vector3D(0, 1, 0)).Length(), 0.0, 1e-12);
        EXPECT_EQ(pipe.GetVertexCount(), 2);
        EXPECT_FLOAT_EQ(pipe.LocalBox().maxZ, float(c.length));
    }
}

TEST(CPipeLine, PipeAlongTheEarthsAxisKeepsAFrame) {
    // The direction is parallel to z, so a cross product of the two would vanish; the frame is
    // expected to match the world axes instead.
    Pipe pipe = MakePipe({0, 0, R}, {0, 0, R + 50.0});
    pipe.Rebuild();
    EXPECT_NEAR((pipe.Axis(0) - Vector3D(1, 0, 0)).Length(), 0.0, 1e-12);
    EXPECT_NEAR((pipe.Axis(1) - Vector3D(0, 1, 0)).Length(), 0.0, 1e-12);
    EXPECT_NEAR((pipe.Axis(2) - Vector3D(0, 0, 1)).Length(), 0.0, 1e-12);
    // Start and end in one place: no direction, the two offsets as length.
    Pipe point = MakePipe({0, 0, R}, {0, 0, R}, 2.0, 3.0);
    point.Rebuild();
    EXPECT_EQ(point.GetDirEP(), Vector3D());
    EXPECT_EQ(point.GetLength(), 5.0);
}

TEST(CPipeLine, SidesFallWithTheSortDistance) {
    struct Case {
        float distance;
        int sides;
    } cases[] = {{3000.0f, 1}, {100.0f, 16}, {0.5f, 16}, {1500.0f, 2}, {1e6f, 0}};
    // The counts fit 3000 * radius / distance, cut to a whole number and capped at 16 segments:
    // 3000 / 1500 = 2, while 3000 / 100 = 30 becomes 16.
    Pipe pipe = MakePipe({0, 0, R}, {0, 100, R});
    for (const Case &c : cases)
        EXPECT_EQ(pipe.SidesAt(c.distance), c.sides) << c.distance;
}

TEST(CPipeLine, DistancesBelowOneMetreCountAsOne) {
    // Radius 2.5 mm: 7.5 sides at 1 m, so 0.5 m would give 15 without the
    // floor at 1 m, below the cap of 16 segments.
    struct Case {
        float distance;
        int sides;
    } cases[] = {{0.5f, 7}, {0.1f, 7}, {1.0f, 7}, {2.0f, 3}};
    Pipe pipe = MakePipe({0, 0, R}, {0, 100, R}, 0.0, 0.0, 0.0025);
    for (const Case &c : cases)
        EXPECT_EQ(pipe.SidesAt(c.distance), c.sides) << c.distance;
}

TEST(CPipeLine, SettingThePositionMovesOnlyTheStart) {
    Pipe pipe = MakePipe({0, 0, R}, {0, 100, R});
    pipe.Rebuild();
    Vector3D start = test::OnGround(0.01, 0.0);
    // Converts in place, so the expected world point has to be computed afresh below.
    CCoordSystem::WorldToSource(start);
    // The three angles are dropped: the ends alone fix the direction, and the orientation stays
    // zero.
    pipe.SetPosition(start.x, start.y, start.z, 45.0, 10.0, 5.0, 0);
    EXPECT_TRUE(pipe.GetRenderDataDirty());
    EXPECT_EQ(pipe.GetOritation(), Vector3D());
    pipe.Rebuild();
    EXPECT_EQ(pipe.GetEndEP(), Vector3D(0, 100, R));
    EXPECT_NEAR((pipe.GetStartEP() - test::OnGround(0.01, 0.0)).Length(), 0.0, 1e-6);
}

TEST(CPipeLine, EndPositionInSourceCoordinates) {
    Pipe pipe = MakePipe({0, 0, R}, {0, 100, R});
    EXPECT_TRUE(pipe.SetEndPosition(0.5, 0.25, 30.0));
    double x = 0, y = 0, z = 0;
    EXPECT_TRUE(pipe.GetEndPosition(x, y, z));
    EXPECT_NEAR(x, 0.5, 1e-9);
    EXPECT_NEAR(y, 0.25, 1e-9);
    EXPECT_NEAR(z, 30.0, 1e-6);
    // A NaN coordinate is refused, and the end set before, 30 m up, must survive.
    EXPECT_FALSE(pipe.SetEndPosition(std::nan(""), 0.0, 0.0));
    EXPECT_NEAR(pipe.GetEndEP().Length(), R + 30.0, 1e-6);
}

TEST(CPipeLine, ConstructedAsASolidWithoutBorder) {
    Pipe pipe = MakePipe({0, 0, R}, {0, 100, R}, 1.0, 2.0, 1.0);
    EXPECT_EQ(pipe.GetAttribute(), CRenderablePrimitive::kSolid);
    EXPECT_EQ(pipe.GetWideBorder(), nullptr);
    EXPECT_EQ(pipe.GetFgAlpha(), 0.0);
    EXPECT_FLOAT_EQ(pipe.BoundRadius(), 103.0f);
    EXPECT_EQ(CPipeLine().GetAttribute(), CRenderablePrimitive::kSolid);
}

} // namespace
