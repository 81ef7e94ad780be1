// The particle effect as the host drives it: settings and their limits, the
// wind, the affector entries, the frame step, the factory and a draw read back.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>

#include "models/ParticleEffect.h"
#include "primitives/TopDownView.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "scene/SceneTestWindow.h"
#include "support/ImageFixture.h"
#include "support/OffscreenTarget.h"
#include "support/TempFolder.h"

namespace {

using kmt::Vector3D;

// Metres from the earth's centre, so (R, 0, 0) lies on the equator at longitude 0.
constexpr double R = 6378137.0;

// The lowest byte of the packed colour goes to x and the highest to w. In 0x80FF0000 the FF sits
// in bits 16 to 23 and so arrives in z, while 0x80 gives w = 128 / 255 = 0.50196.
TEST(ParticleEffectTest, ASetColourIsAnsweredUnchangedAndStartsParticlesInRGBAOrder) {
    ParticleEffect effect;
    effect.setParticleColorBirth(0x80FF0000u);
    EXPECT_EQ(effect.getParticleColorBirth(), 0x80FF0000u);
    EXPECT_EQ(effect.getParticleColorDeath(), 0xFFFFFFFFu);
    ParticleSystem &system = effect.getParticleSystem();
    system.allocParticle();
    // A step of zero seconds handles the new particle without ageing it, so its colour is still
    // the birth colour and has not moved towards the white of death.
    system.update(0.0);
    const kmt::Vector4D c = system.particles[0].color;
    EXPECT_EQ(c.x, 0.0);
    EXPECT_EQ(c.y, 0.0);
    EXPECT_EQ(c.z, 1.0);
    EXPECT_NEAR(c.w, 0.50196, 1e-5);
    EXPECT_NEAR(effect.getEmitter()->colorBirth.w, 0.50196, 1e-5);
}

// The round trip must be exact, since a host reads back the number it set. In 0x12345678 every
// byte differs, so a channel put back in the wrong place would show.
TEST(ParticleEffectTest, ColoursConvertBothWays) {
    const uint32_t colours[] = {0xFFFFFFFFu, 0x00000000u, 0x80FF0000u, 0x12345678u, 0xFF0000FFu};
    for (uint32_t c : colours)
        EXPECT_EQ(ParticleEffect::getNormalizedColor(ParticleEffect::getVector4DColor(c)), c)
            << std::hex << c;
    // A sum of exactly 4 means that 0xFF maps to 1.0 in each channel, with no rounding left over.
    const kmt::Vector4D white = ParticleEffect::getVector4DColor(0xFFFFFFFFu);
    EXPECT_EQ(white.x + white.y + white.z + white.w, 4.0);
}

// Each row names a setter, the value given and the value expected after limiting, with the member
// it lands in. The setters take doubles but the members are floats, so the expectation is narrowed
// before it is compared.
TEST(ParticleEffectTest, SettingsAreKeptWithinTheirLimits) {
    struct Case {
        const char *what;
        void (ParticleEffect::*set)(double);
        double given;
        double stored;
        float ParticleSystem::*member;
    };
    const Case cases[] = {
        {"lifetime min below 0.1", &ParticleEffect::setParticleLifeTimeMin, 0.05, 0.1,
         &ParticleSystem::lifetimeMin},
        {"lifetime min", &ParticleEffect::setParticleLifeTimeMin, 2.5, 2.5,
         &ParticleSystem::lifetimeMin},
        {"lifetime max above 100", &ParticleEffect::setParticleLifeTimeMax, 500.0, 100.0,
         &ParticleSystem::lifetimeMax},
        {"system scale 0", &ParticleEffect::setParticleSystemScale, 0.0, 0.1,
         &ParticleSystem::systemScale},
        {"system scale huge", &ParticleEffect::setParticleSystemScale, 1e9, 1e6,
         &ParticleSystem::systemScale},
        {"density", &ParticleEffect::setParticleDensity, 3.0, 3.0, &ParticleSystem::density},
    };
    for (const Case &c : cases) {
        // A new effect for each row keeps one setting from influencing the next, as a lifetime
        // minimum and maximum might.
        ParticleEffect effect;
        (effect.*c.set)(c.given);
        EXPECT_FLOAT_EQ(effect.getParticleSystem().*c.member, static_cast<float>(c.stored))
            << c.what;
    }
}

// The angle of the effect is 15 degrees, while its first emitter still has 0.3926991 radians,
// which is 22.5 degrees. The two agree only once a reset copies the settings over.
TEST(ParticleEffectTest, DefaultsOfANewEffect) {
    ParticleEffect effect;
    EXPECT_EQ(effect.GetType(), 35);
    EXPECT_EQ(effect.getVersion(), 2);
    EXPECT_EQ(effect.getEmitterType(), EmitterBox);
    EXPECT_EQ(effect.getEmittionRate(), 30.0);
    EXPECT_EQ(effect.getEmittionAngle(), 15.0);
    EXPECT_EQ(effect.getEmitterHalfWidth(), 1.0);
    EXPECT_EQ(effect.GetMaxVisibilityDistance(), 3000.0);
    EXPECT_EQ(effect.GetMinVisibilityDistance(), 1.0);
    // The emitter keeps its own defaults until reset.
    EXPECT_FLOAT_EQ(effect.getEmitter()->coneAngle, 0.3926991f);
    // The order of the entries matters: the tests below reach force, acceleration and wind by the
    // indices 0, 1 and 2.
    ASSERT_EQ(effect.getAffectors().size(), 3u);
    EXPECT_EQ(effect.getAffectors()[0].id, AffectorForce);
    EXPECT_EQ(effect.getAffectors()[1].id, AffectorAcceleration);
    EXPECT_EQ(effect.getAffectors()[2].id, AffectorWind);
    for (const ParticleAffector &entry : effect.getAffectors()) {
        // Two separate switches: active belongs to the entry, enabled to the affector itself. An
        // update applies the affector only when both are on.
        EXPECT_FALSE(entry.active);
        EXPECT_FALSE(entry.affector->enabled);
    }
}

// Comparing emitter pointers shows whether a new emitter was made. Setting the current type again,
// or the unknown type 7, has to leave the same object and type in place.
TEST(ParticleEffectTest, EmitterTypeChangesOnlyForANewKnownType) {
    ParticleEffect effect;
    effect.setEmittionAngle(30.0);
    effect.setEmitterType(EmitterPoint);
    Emitter *point = effect.getEmitter();
    ASSERT_NE(point->asPointEmitter(), nullptr);
    // The reset copied the effect's settings.
    EXPECT_FLOAT_EQ(point->coneAngle, static_cast<float>(30.0 * M_PI / 180.0));
    effect.setEmitterType(EmitterPoint);
    EXPECT_EQ(effect.getEmitter(), point);
    effect.setEmitterType(7);
    EXPECT_EQ(effect.getEmitter(), point);
    EXPECT_EQ(effect.getEmitterType(), EmitterPoint);
    effect.setEmitterType(EmitterEllipsoid);
    ASSERT_NE(effect.getEmitter()->asEllipsoidEmitter(), nullptr);
    auto *area = static_cast<AreaEmitter *>(effect.getEmitter());
    // The size matches the default half width of the effect, so the reset reaches the area
    // emitters too.
    EXPECT_EQ(area->sizeX, 1.0);
    // While stopped the type reads as 0, yet the effect remembers the ellipsoid: starting again
    // brings it back with the given duration.
    effect.emitterStop();
    EXPECT_EQ(effect.getEmitterType(), 0);
    effect.emitterStart(5.0);
    EXPECT_EQ(effect.getEmitterType(), EmitterEllipsoid);
    EXPECT_EQ(effect.getEmitter()->duration, 5.0);
}

TEST(ParticleEffectTest, WindBlowsTowardItsHeadingAboveTheThreshold) {
    struct Case {
        double direction;
        double force;
        bool active;
        Vector3D wind;
    };
    const Case cases[] = {
        {0.0, 0.01, false, {0, 0.01, 0}},
        {0.0, 0.02, true, {0, 0.02, 0}},
        {90.0, 1.0, true, {1, 0, 0}},
        {180.0, 2.0, true, {0, -2, 0}},
        {270.0, 1.0, true, {-1, 0, 0}},
    };
    for (const Case &c : cases) {
        ParticleEffect effect;
        effect.setWindDirection(c.direction);
        effect.setWindForce(c.force);
        const Vector3D wind = effect.getWind();
        // A tolerance is needed because the sine and cosine of these angles are not exact zeros in
        // floating point.
        EXPECT_NEAR(wind.x, c.wind.x, 1e-12) << c.direction << " " << c.force;
        EXPECT_NEAR(wind.y, c.wind.y, 1e-12) << c.direction << " " << c.force;
        EXPECT_NEAR(wind.z, c.wind.z, 1e-12);
        const ParticleAffector &entry = effect.getAffectors()[2];
        EXPECT_EQ(entry.active, c.active) << c.force;
        if (c.active) {
            EXPECT_TRUE(entry.affector->enabled);
            EXPECT_NEAR(entry.affector->asForceAffector()->force.x, c.wind.x, 1e-12);
        }
    }
    // The vector alone leaves the affector as it was.
    ParticleEffect effect;
    // The affector is switched by setWindForce, not by the vector, so even this strong wind leaves
    // it inactive.
    effect.setWind(5, 6, 7);
    EXPECT_EQ(effect.getWind(), Vector3D(5, 6, 7));
    EXPECT_FALSE(effect.getAffectors()[2].active);
}

// Setting a parameter makes its entry active but leaves the affector disabled; enableAffector is a
// call of its own.
TEST(ParticleEffectTest, AffectorParametersReachTheirAffectors) {
    ParticleEffect effect;
    EXPECT_TRUE(effect.setForceAffectorParameter(1.1, 2.0, 3.0));
    EXPECT_TRUE(effect.setAccelAffectorParameter(0.0, 0.0, -9.8));
    double x = 0, y = 0, z = 0;
    EXPECT_TRUE(effect.getForceAffectorParameter(x, y, z));
    // The effect answers the exact double it was given, while the copy in the affector went
    // through a float and reads about 1.10000002.
    EXPECT_EQ(x, 1.1);
    EXPECT_TRUE(effect.getAccelAffectorParameter(x, y, z));
    EXPECT_EQ(z, -9.8);
    // A reference, so the checks further down see what the enable and disable calls change in this
    // same entry.
    const ParticleAffector &force = effect.getAffectors()[0];
    EXPECT_TRUE(force.active);
    // Through single precision.
    EXPECT_EQ(force.affector->asForceAffector()->force.x, static_cast<double>(1.1f));
    EXPECT_EQ(effect.getAffectors()[1].affector->asAccelAffector()->acceleration.z,
              static_cast<double>(-9.8f));
    // The effect has no entry for fluid friction, so both the setter and the getter report false.
    EXPECT_FALSE(effect.setFluidFrictionAffectorParameter(1.0, 2.0));
    double a = 0, b = 0;
    EXPECT_FALSE(effect.getFluidFrictionAffectorParameter(a, b));
    effect.enableAffector(AffectorForce);
    EXPECT_TRUE(force.affector->enabled);
    EXPECT_TRUE(force.changed);
    effect.disableAffector(AffectorForce);
    EXPECT_FALSE(force.affector->enabled);
    effect.enableAffector(AffectorAll);
    for (const ParticleAffector &entry : effect.getAffectors())
        EXPECT_TRUE(entry.active);
}

// Particles start with no velocity, so whatever velocity shows up comes from the affector.
TEST(ParticleEffectTest, AnUpdateAppliesOnlyActiveEnabledAffectors) {
    ParticleEffect effect;
    effect.setEmitterType(EmitterPoint);
    // A fixed seed makes the random start values the same in every run.
    effect.SeedRandom(5);
    effect.setEmittionRate(100.0);
    effect.setEmittionVelocityMin(0.0);
    effect.setEmittionVelocityMax(0.0);
    effect.setAccelAffectorParameter(0.0, 0.0, -10.0);
    effect.update(0.1);
    // 100 particles a second for 0.1 s make 10.
    ASSERT_EQ(effect.getParticleSystem().LiveCount(), 10u);
    // Active but not enabled: the particles keep their start velocity.
    EXPECT_EQ(effect.getParticleSystem().particles[0].velocity, Vector3D());
    effect.enableAffector(AffectorAcceleration);
    effect.update(0.1);
    // One step under the affector: -10 x 0.1 s = -1. The first step left no trace because the
    // affector was not yet enabled.
    EXPECT_NEAR(effect.getParticleSystem().particles[0].velocity.z, -1.0, 1e-6);
}

TEST(ParticleEffectTest, DirectionsAndOrientationAreAnsweredInRadians) {
    ParticleEffect effect;
    effect.setEmitterDirection(0.0, M_PI / 2, 0.0);
    double azimuth = 0, polar = 0;
    effect.getEmitterDirection(azimuth, polar);
    EXPECT_NEAR(polar, M_PI / 2, 1e-9);
    // The heading is given in degrees and wraps at a full turn: 400 comes back as 40 degrees, in
    // radians.
    effect.SetPosition(0.0, 0.0, 0.0, 400.0, 30.0, 0.0, 0x7);
    const Vector3D angles = effect.getEmitterOritationInRadian();
    EXPECT_NEAR(angles.x, 40.0 * M_PI / 180.0, 1e-9);
    EXPECT_NEAR(angles.y, 30.0 * M_PI / 180.0, 1e-9);
}

// A texture decoded without alpha adds its light, whatever its file is
// called; one with alpha blends over what lies behind; a file that does not
// decode leaves the blending and is never bound.
TEST(ParticleEffectTest, ATexturesDecodedFormatChoosesHowParticlesBlend) {
    test::TempFolder folder;
    test::WriteFileBytes(folder.Path() / "rgb.png", test::EncodePNG(4, 4, 3));
    test::WriteFileBytes(folder.Path() / "rgba.png", test::EncodePNG(4, 4, 4));
    // Only the start of a PNG signature, so the file exists but holds no image to decode.
    test::WriteFileBytes(folder.Path() / "broken.png", std::vector<uint8_t>{0x89, 'P', 'N', 'G'});
    constexpr int32_t kAdd = 1, kOver = 0x0303;
    // Each case starts from the other blending so that a choice shows.
    const struct {
        const char *file;
        int32_t before;
        int32_t blend;
        bool ready;
    } cases[] = {
        {"rgb.png", kOver, kAdd, true},
        {"rgba.png", kAdd, kOver, true},
        {"broken.png", kOver, kOver, false},
    };
    for (const auto &c : cases) {
        ParticleEffect effect;
        // Set before the texture, because loading the texture is what may replace it.
        effect.getParticleSystem().blendDestination = c.before;
        const std::wstring name = (folder.Path() / c.file).wstring();
        effect.setTextureFileName(name);
        // The name is kept even for the file that does not decode; IsTextureReady tells the two
        // apart.
        EXPECT_EQ(effect.getTextureFileName(), name) << c.file;
        EXPECT_EQ(effect.getParticleSystem().blendDestination, c.blend) << c.file;
        EXPECT_EQ(effect.IsTextureReady(), c.ready) << c.file;
    }
}

// Frame makes OpenGL calls, so these tests need the offscreen target. It is built before SetUp
// runs, and a target that could not be made ends the test there.
class ParticleEffectDrawingTest : public ::testing::Test {
protected:
    static constexpr int kSize = 64;
    void SetUp() override { ASSERT_TRUE(m_target.IsValid()); }
    test::OffscreenTarget m_target{kSize, kSize};
};

TEST_F(ParticleEffectDrawingTest, ALongFrameGapAdvancesByOneOrdinaryStep) {
    ParticleEffect effect;
    effect.setEmitterType(EmitterPoint);
    effect.setEmittionRate(100.0);
    test::LoadTopDownView(1000, 400, false);
    // Two seconds have passed on the clock, but the step taken is 0.03 s: 100 particles a second x
    // 0.03 s = 3. The last time still becomes 2000, so the gap is not caught up later.
    effect.Frame(2000);
    EXPECT_EQ(effect.getLastTime(), 2000u);
    ParticleSystem &system = effect.getParticleSystem();
    ASSERT_EQ(system.LiveCount(), 3u);
    for (const Particle &p : system.particles)
        EXPECT_DOUBLE_EQ(p.age, 0.03);
    effect.Frame(2050);
    // A gap of 50 ms is taken as it is: 0.03 + 0.05 = 0.08 s.
    EXPECT_DOUBLE_EQ(system.particles[0].age, 0.08);
    // Stopped: neither advanced nor drawn.
    effect.emitterStop();
    effect.Frame(2100);
    EXPECT_DOUBLE_EQ(system.particles[0].age, 0.08);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Everything random or changing is pinned: no velocity keeps the particles on one spot, equal
// minimum and maximum sizes give equal quads, and equal birth and death colours do not fade. What
// is left can be predicted in pixels.
TEST_F(ParticleEffectDrawingTest, ParticlesDrawAsQuadsOfTheirColourAroundTheEffect) {
    ParticleEffect effect;
    effect.SetPosition(Vector3D(R, 0.0, 0.0));
    effect.setEmitterType(EmitterPoint);
    effect.setEmittionRate(1000.0);
    effect.setEmittionVelocityMin(0.0);
    effect.setEmittionVelocityMax(0.0);
    // Opaque red, since the lowest byte is the red one here. PixelRGBA puts red in its highest
    // byte instead, which is why the check below shifts by 24.
    effect.setParticleColorBirth(0xFF0000FFu);
    effect.setParticleColorDeath(0xFF0000FFu);
    effect.setParticleWidthMin(10.0);
    effect.setParticleHeightMin(10.0);
    effect.setParticleWidthMax(10.0);
    effect.setParticleHeightMax(10.0);
    test::LoadTopDownView(1000, 400, false);
    effect.Frame(30);
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Quads 40 m across at 400 m over 64 pixels: about 6 x 6 pixels.
    const uint32_t centre = m_target.PixelRGBA(kSize / 2, kSize / 2);
    EXPECT_GT(centre >> 24, 200u) << std::hex << centre;
    EXPECT_LT((centre >> 16) & 0xFF, 40u) << std::hex << centre;
    // Between 20 and 52 pixels pass, which leaves room for how the edges of the quad fall on the
    // pixel grid.
    EXPECT_NEAR(m_target.CountPixelsOtherThan(0x000000FFu), 36, 16);
    // Far from the effect the target keeps its opaque black background.
    EXPECT_EQ(m_target.PixelRGBA(4, 4), 0x000000FFu);
    // The outline pass draws the emitter box instead, in yellow.
    effect.setEmitterType(EmitterBox);
    effect.setEmitterHalfWidth(100.0);
    effect.setEmitterHalfDepth(100.0);
    // With this pass the particles are not drawn, so a yellow pixel can only come from the lines
    // of the box.
    effect.SetPass(ParticleSystem::kOutlinePass);
    test::LoadTopDownView(1000, 400, false);
    effect.Frame(60);
    glFinish();
    const uint32_t edge = m_target.PixelRGBA(kSize / 2 + 8, kSize / 2);
    EXPECT_EQ(edge, 0xFFFF00FFu) << std::hex << edge;
}

class ParticleEffectFactoryTest : public SceneTest {};

TEST_F(ParticleEffectFactoryTest, TheFactoryInsertsAnEffectKeepingTheOutlineFlag) {
    // The new effect goes under the named parent in the scene of the window, and the test does not
    // delete it.
    ParticleEffect *effect = ObjectManager::CreateParticleEffect(Window(), "__ROOT__", true);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->getParticleSystem().drawEmitterBox, 1);
    EXPECT_TRUE(CInformationTree::GetRoot().HasChild());
    // A parent name that is not in the tree gives null, and so does a window handle that belongs
    // to no scene, as 0x99 below.
    EXPECT_EQ(ObjectManager::CreateParticleEffect(Window(), "missing", false), nullptr);
    EXPECT_EQ(ObjectManager::CreateParticleEffect(reinterpret_cast<HWND>(0x99), "__ROOT__", false),
              nullptr);
}

} // namespace
