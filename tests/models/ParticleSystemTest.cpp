// The particle pool: ageing, recycling, its limit, the bounding box and the
// affectors.

#include <gtest/gtest.h>

#include <cmath>

#include "models/Affector.h"
#include "models/Emitter.h"
#include "models/ParticleSystem.h"

namespace {

using kmt::Vector3D;

// Pinning both ends of the lifetime range to 2.0 leaves one possible lifetime, so the ages below
// can be worked out in advance.
TEST(ParticleSystemTest, AParticleDiesInTheUpdateWhoseAgeFirstExceedsItsLifetime) {
    ParticleSystem system;
    system.lifetimeMin = system.lifetimeMax = 2.0f;
    Particle *p = system.allocParticle();
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->lifetime, 2.0);
    // Halves add up without rounding, so after the fourth step the age is exactly 2.0, equal to
    // the lifetime. The particle must still be alive there, because death needs an age strictly
    // above the lifetime.
    const double steps[] = {0.5, 0.5, 0.5, 0.5};
    for (double step : steps) {
        system.update(step);
        EXPECT_TRUE(system.particles[0].alive);
    }
    // The age would now be 2.25, past 2.0. The record dies in this same update, its age goes back
    // to 0 and its slot joins the free list.
    system.update(0.25);
    EXPECT_FALSE(system.particles[0].alive);
    EXPECT_EQ(system.particles[0].age, 0.0);
    ASSERT_EQ(system.freeList.size(), 1u);
    // The dead record is handed out again, reset from the template.
    Particle *again = system.allocParticle();
    // The same address and an unchanged pool size show that allocParticle takes a free slot before
    // it appends a new record.
    EXPECT_EQ(again, &system.particles[0]);
    EXPECT_EQ(system.particles.size(), 1u);
    EXPECT_TRUE(again->alive);
    EXPECT_EQ(again->age, 0.0);
}

TEST(ParticleSystemTest, ColoursAndSizesMoveFromBirthToDeath) {
    ParticleSystem system;
    system.lifetimeMin = system.lifetimeMax = 2.0f;
    // The template and the birth and death widths are set before allocParticle, since a new
    // particle takes its starting values from them.
    system.particleTemplate.colorBirth = kmt::Vector4D(1, 1, 1, 1);
    system.particleTemplate.colorDeath = kmt::Vector4D(0, 0, 0, 0);
    system.widthBirth = 1.0;
    system.widthDeath = 3.0;
    Particle *p = system.allocParticle();
    p->velocity = Vector3D(2, 0, 0);
    // One second of a two-second life is a fraction of 0.5. Each colour channel is then 1 + (0 -
    // 1) * 0.5 = 0.5, the width 1 + (3 - 1) * 0.5 = 2, and the position 0 + 2 * 1 = 2 on x. The
    // fraction uses the age after the step; the age before it would still give the birth values.
    system.update(1.0);
    const Particle &q = system.particles[0];
    EXPECT_EQ(q.color.x, 0.5);
    EXPECT_EQ(q.color.y, 0.5);
    EXPECT_EQ(q.color.z, 0.5);
    EXPECT_EQ(q.color.w, 0.5);
    EXPECT_EQ(q.width, 2.0);
    EXPECT_EQ(q.position, Vector3D(2, 0, 0));
}

TEST(ParticleSystemTest, MassFollowsSizeAndDensity) {
    ParticleSystem system;
    system.widthBirth = system.heightBirth = 1.0;
    system.density = 2.0f;
    Particle *p = system.allocParticle();
    // With a birth width and height of 1 the size factor is about 4.1886, and a density of 2
    // brings the mass to about 8.377. The inverse mass is stored beside it and has to agree with
    // it.
    EXPECT_FLOAT_EQ(p->mass, static_cast<float>(4.1885619326233865 * 2.0));
    EXPECT_FLOAT_EQ(p->inverseMass, 1.0f / p->mass);
    // The set-up does not fix the angular speed, so only its range is checked.
    EXPECT_GE(p->angularSpeed, -1.0f);
    EXPECT_LE(p->angularSpeed, 1.0f);
}

TEST(ParticleSystemTest, AFullPoolHandsOutNothingAndTheEmitterStops) {
    ParticleSystem system;
    // The limit is 4097 records: the call with i = 4096 still succeeds and the next one returns
    // null.
    for (int i = 0; i < 4097; ++i)
        ASSERT_NE(system.allocParticle(), nullptr) << i;
    EXPECT_EQ(system.allocParticle(), nullptr);
    PointEmitter emitter;
    emitter.particleSystem = &system;
    emitter.rate = 1000.0f;
    // A whole second at this rate asks for many particles while the pool is full. The emitter has
    // to accept the null from allocParticle and leave the pool's size alone.
    emitter.emit(1.0);
    EXPECT_EQ(system.particles.size(), 4097u);
}

TEST(ParticleSystemTest, TheBoxHoldsTheLiveParticlesAndIsTheUnitCubeWithoutThem) {
    ParticleSystem system;
    // An update of an empty pool still writes the box, as the unit cube about the origin, and sets
    // boxState to 1.
    system.update(0.1);
    EXPECT_EQ(system.boxMin, Vector3D(-0.5, -0.5, -0.5));
    EXPECT_EQ(system.boxMax, Vector3D(0.5, 0.5, 0.5));
    EXPECT_EQ(system.boxState, 1);
    system.lifetimeMin = system.lifetimeMax = 10.0f;
    system.allocParticle()->velocity = Vector3D(30, 0, 0);
    system.allocParticle()->velocity = Vector3D(0, -20, 10);
    // The particles move to (3, 0, 0) and (0, -2, 1). The expected minimum x is -0.5 although no
    // particle lies below 0, so the box is the unit cube widened to take in the particles, not a
    // tight fit around them.
    system.update(0.1);
    EXPECT_EQ(system.boxMin, Vector3D(-0.5, -2.0, -0.5));
    EXPECT_EQ(system.boxMax, Vector3D(3.0, 0.5, 1.0));
}

TEST(ParticleSystemTest, AffectorsChangeEveryLiveParticle) {
    struct Case {
        const char *what;
        // Each row holds a heap object that the loop deletes at the end of its turn, so a row can
        // be used only once.
        Affector *affector;
        Vector3D velocity;
        kmt::Vector4D colour;
        double rotation;
    };
    auto *force = new ForceAffector;
    // Over the 0.1 s step this adds 10 * 5 * 0.1 = 5 to the z velocity, 5 being the inverse mass
    // set in the loop. The acceleration below adds -10 * 0.1 = -1 whatever the mass.
    force->force = Vector3D(0, 0, 10);
    auto *accel = new AccelAffector;
    accel->acceleration = Vector3D(0, -10, 0);
    auto *fade = new ColorFadeAffector;
    // Each channel moves from 0.5 by its rate times 0.1, so x ends at 0.4, y at 0.6, z at 0.55 and
    // w at 0.2.
    fade->rate = kmt::Vector4D(-1, 1, 0.5, -3);
    auto *friction = new FluidFrictionAffector;
    friction->radiusOverride = 100.0f;
    // (1, 0, 0) at rest in 1 s: inverse mass 5, mass 0.2.
    const Case cases[] = {
        {"force over mass", force, {1, 0, 5}, {0.5, 0.5, 0.5, 0.5}, 0},
        {"acceleration", accel, {1, -1, 0}, {0.5, 0.5, 0.5, 0.5}, 0},
        {"colour fade, clamped", fade, {1, 0, 0}, {0.4, 0.6, 0.55, 0.2}, 0},
        // Strong drag stops a particle; it never turns it round.
        {"friction", friction, {0, 0, 0}, {0.5, 0.5, 0.5, 0.5}, 0},
        {"rotation", new RotationAffector, {1, 0, 0}, {0.5, 0.5, 0.5, 0.5}, 0.05},
    };
    for (const Case &c : cases) {
        ParticleSystem system;
        // p is written before the second allocation, and the results are read through
        // system.particles afterwards, so nothing depends on the pointer staying valid while the
        // pool grows.
        Particle *p = system.allocParticle();
        p->velocity = Vector3D(1, 0, 0);
        p->inverseMass = 5.0f;
        p->color = kmt::Vector4D(0.5, 0.5, 0.5, 0.5);
        p->angularSpeed = 0.5f;
        // Clearing the flag directly makes a dead record that is not on the free list, so the
        // affector has to go by the flag to skip it.
        system.allocParticle()->alive = 0;
        c.affector->begin();
        c.affector->apply(system, 0.1);
        const Particle &q = system.particles[0];
        EXPECT_NEAR(q.velocity.x, c.velocity.x, 1e-9) << c.what;
        EXPECT_NEAR(q.velocity.y, c.velocity.y, 1e-9) << c.what;
        EXPECT_NEAR(q.velocity.z, c.velocity.z, 1e-9) << c.what;
        EXPECT_NEAR(q.color.x, c.colour.x, 1e-9) << c.what;
        EXPECT_NEAR(q.color.y, c.colour.y, 1e-9) << c.what;
        EXPECT_NEAR(q.color.z, c.colour.z, 1e-9) << c.what;
        EXPECT_NEAR(q.color.w, c.colour.w, 1e-9) << c.what;
        // The rotation angle is kept in state[5]: 0.5 * 0.1 = 0.05 for the rotation affector, and
        // 0 for the others.
        EXPECT_NEAR(system.particles[0].state[5], c.rotation, 1e-9) << c.what;
        // The dead record is left alone.
        EXPECT_EQ(system.particles[1].velocity, Vector3D(0, 1, 0)) << c.what;
        delete c.affector;
    }
}

TEST(ParticleSystemTest, TheBillboardChoiceKeepsTheRoutineForUnknownTypes) {
    ParticleSystem system;
    system.SetBillboardType(ParticleSystem::VelocityAligned);
    const auto velocityRoutine = system.drawFunctor;
    // The unknown value is stored as the type, but drawFunctor keeps the routine chosen by the
    // last known type.
    system.SetBillboardType(7);
    EXPECT_EQ(system.billboardType, 7);
    EXPECT_EQ(system.drawFunctor, velocityRoutine);
}

} // namespace
