// Emitters: how many particles a step makes, where they start and which way
// they fly, from seeded draws.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "models/Emitter.h"
#include "models/ParticleSystem.h"

namespace {

using kmt::Vector3D;

// Runs emitters step by step with fixed seeds and checks the counts, start positions, directions
// and lifetimes that come out. Counting is tested directly through getEmitCount and again through
// emit, which needs a ParticleSystem to put particles in. Placement and direction are tested by
// calling initParticle on loose particles, so no pool is involved. AngleBetween measures the
// directions; it clamps the cosine because rounding can push it just past 1, where acos returns
// NaN.
double AngleBetween(const Vector3D &a, const Vector3D &b) {
    const double c = a.Dot(b) / (a.Length() * b.Length());
    return std::acos(std::clamp(c, -1.0, 1.0));
}

TEST(EmitterTest, CountsCarryTheirFractionToTheNextStep) {
    struct Case {
        const char *what;
        float rate;
        float step;
        std::vector<int> counts;
    };
    // At 30 per second, 30 ms is worth 0.9 particles: the first step gives 0 and carries 0.9, the
    // second reaches 1.8 and gives 1, carrying 0.8. The negative rate mirrors this with 0 and then
    // -1, so the count is cut towards zero, not rounded down.
    const Case cases[] = {
        {"30 per second in 30 ms steps", 30.0f, 0.03f, {0, 1, 1, 1, 1, 1}},
        {"a whole particle each step", 100.0f, 0.01f, {1, 1, 1}},
        {"four and a half per step", 45.0f, 0.1f, {4, 5, 4, 5}},
        {"negative rate", -30.0f, 0.03f, {0, -1, -1}},
    };
    for (const Case &c : cases) {
        // A new emitter for each case, since a carry left from the case before would shift the
        // counts.
        PointEmitter emitter;
        emitter.rate = c.rate;
        std::vector<int> counts;
        for (size_t i = 0; i < c.counts.size(); ++i)
            counts.push_back(emitter.getEmitCount(c.step));
        EXPECT_EQ(counts, c.counts) << c.what;
    }
    PointEmitter emitter;
    emitter.getEmitCount(0.03f);
    EXPECT_NEAR(emitter.emitCarry, 0.9f, 1e-6f);
}

TEST(EmitterTest, ANegativeRateEmitsNothing) {
    ParticleSystem system;
    PointEmitter emitter;
    emitter.particleSystem = &system;
    emitter.rate = -30.0f;
    // getEmitCount does return -1 for such a rate, so emit has to treat a negative count as none.
    for (int i = 0; i < 100; ++i)
        emitter.emit(0.03);
    EXPECT_TRUE(system.particles.empty());
}

TEST(EmitterTest, EmitsOnlyWhileStartedAndWithAPool) {
    ParticleSystem system;
    PointEmitter emitter;
    emitter.rate = 100.0f;
    emitter.emit(0.1);
    EXPECT_TRUE(system.particles.empty());
    emitter.particleSystem = &system;
    emitter.stop();
    emitter.emit(0.1);
    EXPECT_TRUE(system.particles.empty());
    // Only this step's 100 * 0.1 = 10 particles may appear; the two steps that emitted nothing are
    // not made up for later.
    emitter.start(-1.0);
    emitter.emit(0.1);
    EXPECT_EQ(system.particles.size(), 10u);
}

TEST(EmitterTest, PerpendicularFollowsTheDirection) {
    struct Case {
        Vector3D direction;
        Vector3D perpendicular;
    };
    // The expected vector is the direction crossed with x, scaled to length 1: z cross x is y, and
    // a direction of length 5 gives the same result as one of length 1.
    const Case cases[] = {
        // Along x the cross product with x is zero: the fallback with z.
        {{1, 0, 0}, {0, -1, 0}},
        {{0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, -1}},
        {{0, 0, 5}, {0, 1, 0}},
    };
    for (const Case &c : cases) {
        PointEmitter emitter;
        emitter.setDirection(c.direction.x, c.direction.y, c.direction.z);
        EXPECT_NEAR(emitter.perpendicular.x, c.perpendicular.x, 1e-12);
        EXPECT_NEAR(emitter.perpendicular.y, c.perpendicular.y, 1e-12);
        EXPECT_NEAR(emitter.perpendicular.z, c.perpendicular.z, 1e-12);
    }
}

TEST(EmitterTest, DirectionsStayInsideTheConeAndSpeedsInTheirRange) {
    struct Case {
        Vector3D direction;
        float cone;
    };
    // The cone angle is measured from the axis to the edge, so 0.3926991, an eighth of pi, allows
    // 22.5 degrees to each side.
    const Case cases[] = {{{0, 0, 1}, 0.0f}, {{1, 0, 0}, 0.0f}, {{0, 0, 1}, 0.3926991f},
                          {{1, 2, 3}, 0.8f}, {{1, 0, 0}, 1.5f}};
    for (const Case &c : cases) {
        ParticleSystem system;
        PointEmitter emitter;
        emitter.random.Seed(7);
        emitter.coneAngle = c.cone;
        Vector3D unit = c.direction;
        unit.Normalize();
        emitter.setDirection(unit.x, unit.y, unit.z);
        double widest = 0.0;
        for (int i = 0; i < 500; ++i) {
            Particle p;
            emitter.initParticle(p);
            EXPECT_EQ(p.position, Vector3D());
            const double speed = p.velocity.Length();
            // The speed range of 4 to 8 is the emitter's default, as the test sets none. The small
            // margin absorbs rounding.
            EXPECT_GE(speed, 4.0 - 1e-5);
            EXPECT_LE(speed, 8.0 + 1e-5);
            const double angle = AngleBetween(p.velocity, unit);
            EXPECT_LE(angle, c.cone + 1e-5);
            // Keeping the widest angle lets the test also prove that the cone is filled; a
            // direction that never left the axis would pass the upper bound alone.
            widest = std::max(widest, angle);
        }
        // A cone of 0 emits exactly along the direction.
        if (c.cone == 0.0f)
            EXPECT_LT(widest, 1e-7);
        else
            EXPECT_GT(widest, 0.9 * c.cone);
    }
}

TEST(EmitterTest, BoxAndEllipsoidPlaceParticlesInsideTheirRotatedRegion) {
    const double yaw = 0.3, pitch = -0.2, roll = 0.7;
    // Quaternion products depend on their order, so this yaw, pitch, roll sequence must match the
    // one setOrientation uses or the axes below would not be the emitter's own.
    const Quaternion q = Quaternion::FromAngleAxis(yaw, Vector3D(0, 0, 1)) *
                         Quaternion::FromAngleAxis(pitch, Vector3D(1, 0, 0)) *
                         Quaternion::FromAngleAxis(roll, Vector3D(0, 1, 0));
    const Vector3D axes[3] = {q.Rotate(Vector3D(1, 0, 0)), q.Rotate(Vector3D(0, 1, 0)),
                              q.Rotate(Vector3D(0, 0, 1))};
    const double half[3] = {1, 2, 3};
    for (bool ellipsoid : {false, true}) {
        BoxEmitter box;
        EllipsoidEmitter ellipse;
        // The cast gives both branches the common type AreaEmitter; the two emitter types have
        // none by themselves. One loop can then check both shapes.
        AreaEmitter &area = ellipsoid ? static_cast<AreaEmitter &>(ellipse) : box;
        area.random.Seed(11);
        area.setSize(2, 4, 6);
        area.setOrientation(yaw, pitch, roll);
        EXPECT_NEAR(AngleBetween(area.direction, axes[2]), 0.0, 1e-9);
        double reach[3] = {};
        for (int i = 0; i < 2000; ++i) {
            Particle p;
            area.initParticle(p);
            double unitRadius = 0.0;
            for (int a = 0; a < 3; ++a) {
                // Projecting on a rotated axis gives the coordinate in the emitter's own frame,
                // where the limits are half of the size passed to setSize.
                const double along = p.position.Dot(axes[a]);
                EXPECT_LE(std::abs(along), half[a] + 1e-9) << "axis " << a;
                reach[a] = std::max(reach[a], std::abs(along));
                // The sum is 1 on the ellipsoid's surface. A point at 0.9 of the half size on two
                // axes gives 0.81 + 0.81 = 1.62: inside the box but outside the ellipsoid.
                unitRadius += (along / half[a]) * (along / half[a]);
            }
            if (ellipsoid) {
                EXPECT_LT(unitRadius, 1.0 + 1e-9);
            }
        }
        // Catches a region that is too small, or scaled by the wrong axis, which the upper bounds
        // alone would let through.
        for (int a = 0; a < 3; ++a)
            EXPECT_GT(reach[a], 0.9 * half[a]) << "axis " << a;
    }
}

TEST(EmitterTest, ADurationEndsTheLifetimeOnceItHasPassed) {
    struct Case {
        double duration;
        double step;
        int stepsAlive;
    };
    // -1 stands for never.
    const Case cases[] = {{5.0, 1.0, 5}, {5.0, 0.5, 10}, {0.0, 1.0, -1}, {-1.0, 1.0, -1},
                          {0.001, 1.0, -1}};
    for (const Case &c : cases) {
        PointEmitter emitter;
        emitter.start(c.duration);
        int alive = 0;
        // The cap of 1000 steps stands in for never, as the loop would not finish otherwise.
        while (alive < 1000 && emitter.updateLifeTime(c.step))
            ++alive;
        EXPECT_EQ(alive, c.stepsAlive < 0 ? 1000 : c.stepsAlive) << c.duration;
    }
}

TEST(EmitterTest, ASeedReplaysTheSameParticles) {
    auto run = [](uint32_t seed) {
        BoxEmitter emitter;
        emitter.random.Seed(seed);
        emitter.setSize(2, 2, 2);
        std::vector<double> values;
        for (int i = 0; i < 20; ++i) {
            Particle p;
            emitter.initParticle(p);
            // Adding a position and a velocity component makes the comparison depend on both kinds
            // of draw.
            values.push_back(p.position.x + p.velocity.y);
        }
        return values;
    };
    EXPECT_EQ(run(3), run(3));
    EXPECT_NE(run(3), run(4));
}

} // namespace
