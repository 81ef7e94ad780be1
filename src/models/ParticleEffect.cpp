/*
 * Advances and draws one particle effect, keeping its settings in step between the effect, its
 * emitter and its pool. A frame emits, ages and moves the particles, runs the affectors and then
 * draws, in that order. The effect keeps most emitter settings in its own fields and copies them
 * to the emitter, so resetEmitter can fill a new emitter after a change of type. Setters and the
 * frame share the object lock and call one another while holding it, so that lock has to be
 * reentrant.
 */
#include "models/ParticleEffect.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/BoundingSphere.h"
#include "core/FrameValues.h"
#include "render/CFileImage.h"
#include "render/CFileTexture.h"
#include "render/CImageLoader.h"
#include "render/TextureFormat.h"
#include "scene/NodeVisitor.h"
#include "scene/ResPacker.h"

using kmt::Vector3D;
using kmt::Vector4D;

namespace {

// The affectors work with the values as single precision gives them. Kept
// out of line: g++ 12 at -O2 dropped the rounding of two of three such
// conversions packed into one vector.
[[gnu::noinline]] double ThroughSingle(double value) {
    // 0.1 comes back as 0.10000000149011612: the nearest float, widened again without further
    // change.
    return static_cast<float>(value);
}

} // namespace

// Double dispatch: the static type of *this picks the ParticleEffect overload of apply.
long ParticleEffect::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(ParticleEffect &node) {
    // Without the cast the call would pick this same overload again and recurse without end.
    return apply(static_cast<CRenderable &>(node));
}

// Starts with a box emitter and three affector entries. The entries begin inactive, so update
// skips them until a parameter, a wind force or AffectorAll activates them. The force and wind
// entries both hold a ForceAffector and are told apart by id alone.
ParticleEffect::ParticleEffect() : m_emitter(std::make_unique<BoxEmitter>()) {
    for (AffectorID id : {AffectorForce, AffectorAcceleration, AffectorWind}) {
        ParticleAffector entry;
        entry.id = id;
        entry.affector = std::make_unique<ForceAffector>();
        if (id == AffectorAcceleration)
            entry.affector = std::make_unique<AccelAffector>();
        m_affectors.push_back(std::move(entry));
    }
    // The pool reaches back through this pointer for the attach parent and the emitter when it
    // draws.
    m_particleSystem.effect = this;
    // The emitter keeps its own defaults until resetEmitter or a setter
    // copies the effect's values into it.
    m_emitter->particleSystem = &m_particleSystem;
    m_emitter->emitting = 1;
    SetMaxVisibilityDistance(3000.0);
    SetMinVisibilityDistance(1.0);
}

// Defined here because the header only forward-declares CFileTexture, and the unique_ptr needs the
// full type to delete it.
ParticleEffect::~ParticleEffect() = default;

// The XOR gives the emitter's generator another seed than the pool's, so the two do not start
// alike. Equal seeds replay a run only if the frame times and the calls between them are equal
// too.
void ParticleEffect::SeedRandom(uint32_t seed) {
    ScopedLock lock(*this);
    m_particleSystem.random.Seed(seed);
    if (m_emitter)
        m_emitter->random.Seed(seed ^ 0x9E3779B9u);
}

// Frame.

void ParticleEffect::Draw() {
    Frame(g_frameTime());
}

void ParticleEffect::Frame(uint32_t frameClockMs) {
    ScopedLock lock(*this);
    // Returns before m_lastTime moves on, so the first frame after a restart sees the whole pause
    // as its gap. A pause above kMaxFrameStep then counts as a stall.
    if (m_stopped)
        return;
    // The unsigned difference stays right across the clock's wrap.
    double seconds = static_cast<double>(frameClockMs - m_lastTime) / 1000.0;
    // With the last clock at 0xFFFFFFF0 and the new one at 0x10, the difference is 32 ms, or 0.032
    // s. A gap of 100 ms is used as it is; 101 ms becomes kStallStep, 0.03 s.
    m_lastTime = frameClockMs;
    if (seconds > kMaxFrameStep)
        seconds = kStallStep;
    update(seconds);
    draw(seconds);
}

// The pool moves its particles before the affectors run, so a velocity that an affector changes
// takes effect in the next step's movement.
void ParticleEffect::update(double seconds) {
    ScopedLock lock(*this);
    if (!m_emitter)
        return;
    m_emitter->emit(seconds);
    m_particleSystem.update(seconds);
    for (ParticleAffector &entry : m_affectors) {
        // Two switches must both be on: the entry's active flag, set when parameters arrive, and
        // the affector's own enabled flag, which enableAffector and disableAffector change by id.
        if (!entry.active || !entry.affector || !entry.affector->enabled)
            continue;
        entry.affector->begin();
        entry.affector->apply(m_particleSystem, seconds);
        entry.affector->end();
    }
}

// Without an emitter the answer is true; otherwise the emitter decides.
bool ParticleEffect::updateLifeTime(double seconds) {
    ScopedLock lock(*this);
    return !m_emitter || m_emitter->updateLifeTime(seconds);
}

void ParticleEffect::draw(double) {
    glEnable(GL_TEXTURE_2D);
    // Binds the sprite once it has been both decoded here and uploaded. Until then texture 0 is
    // bound, so a texture left over from another object does not show on the particles.
    if (m_texture) {
        constexpr int kEmpty = 1;
        constexpr int kUploaded = 5;
        if (m_texture->GetState() == kEmpty && m_texture->GetLoadState() == CFileTexture::NoFile)
            compileTexture();
        // Decoding goes to the loader: the frame never reads the file.
        m_texture->Update(true, true);
        if (m_textureReady && m_texture->GetState() == kUploaded)
            m_texture->Bind();
        else
            glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // The pool draws around the effect wherever it was placed from.
    const Vector3D world = GetPosition();
    // Refreshed each frame because the position can change without passing through this class's
    // SetPosition. The fourth element is left alone: it holds the terrain altitude.
    m_particleSystem.origin[0] = world.x;
    m_particleSystem.origin[1] = world.y;
    m_particleSystem.origin[2] = world.z;
    m_particleSystem.draw(GetPass());
}

// Looks the file up, prepares the texture that draw will upload, and picks the pool's blend mode.
// An empty name or one that cannot be located returns before anything changes, so the earlier
// texture stays in use.
void ParticleEffect::compileTexture() {
    ResPacker &packer = ResPacker::instance();
    const ResPacker::Location where =
        m_textureFileName.empty() ? ResPacker::Location{} : packer.Locate(m_textureFileName);
    if (where.resolved.empty())
        return;
    m_texture = std::make_unique<CFileTexture>();
    m_texture->SetFileName(where.located);
    // Cleared before decoding, so a file that fails to decode leaves the flag off and draw binds
    // no sprite.
    m_textureReady = 0;
    // The decoded layout, not the file's name, tells whether the sprite has
    // alpha: RGB images add their light (GL_ONE), so a black background
    // vanishes; the others blend over what lies behind them. The pixels
    // themselves reach the GPU through the file texture's loader.
    zktImage image = CImageLoader::loadImage(where.located);
    if (!image.valid)
        return;
    m_particleSystem.blendDestination = image.format == kTextureRGB ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA;
    CImageLoader::releaseImage(image);
    m_textureReady = 1;
}

bool ParticleEffect::IsTextureReady() const {
    return m_textureReady != 0;
}

void ParticleEffect::setTexID(uint32_t id) {
    ScopedLock lock(*this);
    m_texID = id;
}

// Placing and bounds.

Vector3D ParticleEffect::GetCenter() {
    ScopedLock lock(*this);
    // m_center is just a copy of the position, renewed by each call.
    m_center = GetPosition();
    return m_center;
}

float ParticleEffect::GetBSRadius() {
    ScopedLock lock(*this);
    // The sphere starts at the local origin with radius 1, so an effect with no live particle
    // still reports a radius of 1.
    BoundingSphere sphere(Vector3D(), 1.0f);
    for (const Particle &p : m_particleSystem.particles)
        if (p.alive)
            sphere.ExpandBy(p.position);
    return sphere.radius;
}

bool ParticleEffect::SetPosition(double x, double y, double z, double yaw, double pitch,
                                 double roll, uint32_t flags) {
    ScopedLock lock(*this);
    // The base class has to store the new place first: GetPosition and GetOritation below read it
    // back.
    CRenderable::SetPosition(x, y, z, yaw, pitch, roll, flags);
    // fmod keeps the sign of its first argument: a yaw of 370 is stored as 10 and one of -370 as
    // -10. These degrees are what resetEmitter uses to turn a later emitter.
    m_emitterYaw = std::fmod(yaw, 360.0);
    m_emitterPitch = std::fmod(pitch, 90.0);
    m_emitterRoll = std::fmod(roll, 180.0);
    const Vector3D world = GetPosition();
    m_particleSystem.origin[0] = world.x;
    m_particleSystem.origin[1] = world.y;
    m_particleSystem.origin[2] = world.z;
    if (m_emitter) {
        const Vector3D angles = GetOritation();
        // The first angle is negated here as in resetEmitter and setEmitterOrientation; the three
        // must agree, or the emitter would turn when its type changes.
        m_emitter->setOrientation(-angles.x, angles.y, angles.z);
    }
    return true;
}

void ParticleEffect::terrainAltitudeChanged() {
    ScopedLock lock(*this);
    m_particleSystem.origin[3] = GetTerrainAltitude();
}

// Emitter.

AreaEmitter *ParticleEffect::Area() {
    if (!m_emitter)
        return nullptr;
    // static_cast makes no check at run time, so this list may name just types whose class derives
    // from AreaEmitter. A point emitter has no size and gives null.
    const zkEmitterType type = m_emitter->getType();
    return type == EmitterBox || type == EmitterEllipsoid || type == EmitterArea
               ? static_cast<AreaEmitter *>(m_emitter.get())
               : nullptr;
}

// Builds the new emitter completely before the old one is dropped, so a refused type leaves the
// current emitter working.
void ParticleEffect::setEmitterType(int32_t type) {
    ScopedLock lock(*this);
    std::unique_ptr<Emitter> made;
    if (type == EmitterBox)
        made = std::make_unique<BoxEmitter>();
    else if (type == EmitterPoint)
        made = std::make_unique<PointEmitter>();
    else if (type == EmitterEllipsoid)
        made = std::make_unique<EllipsoidEmitter>();
    if (!made || (m_emitter && m_emitter->getType() == type))
        return;
    // The new emitter continues the old one's random sequence, so a seeded run stays repeatable
    // across the change. resetEmitter then supplies all other values, including the pointer to the
    // pool.
    if (m_emitter)
        made->random = m_emitter->random;
    m_emitter = std::move(made);
    m_emitterType = type;
    resetEmitter();
}

int32_t ParticleEffect::getEmitterType() {
    ScopedLock lock(*this);
    return m_emitter && m_emitter->emitting ? m_emitterType : 0;
}

// Copies the effect's stored values over whatever the emitter holds, converting degrees to radians
// and doubles to floats. A cone angle of 15 degrees arrives as about 0.2618. Values written
// straight to the emitter, such as a direction from setEmitterDirection, are lost.
void ParticleEffect::resetEmitter() {
    ScopedLock lock(*this);
    if (!m_emitter)
        return;
    Emitter &e = *m_emitter;
    e.coneAngle = static_cast<float>(angleToRadian(m_emittionAngle));
    e.rate = static_cast<float>(m_emittionRate);
    e.colorBirth = getVector4DColor(m_particleColorBirth);
    e.colorDeath = getVector4DColor(m_particleColorDeath);
    e.duration = m_emitterDuration;
    e.elapsed = m_emitterElapsed;
    e.speedMin = static_cast<float>(m_emittionVelocityMin);
    e.speedMax = static_cast<float>(m_emittionVelocityMax);
    if (AreaEmitter *area = Area())
        area->setSize(m_halfWidth, m_halfDepth, m_halfHeight);
    e.particleSystem = &m_particleSystem;
    // Emitting is switched on even after emitterStop, but m_stopped still holds Frame back until
    // emitterStart.
    e.emitting = 1;
    e.setOrientation(angleToRadian(-m_emitterYaw), angleToRadian(m_emitterPitch),
                     angleToRadian(m_emitterRoll));
}

// The effect keeps the double and the emitter gets a float. The getter reads the double, so a rate
// of 0.1 reads back as exactly the value set. The angle and velocity setters work the same way.
void ParticleEffect::setEmittionRate(double rate) {
    ScopedLock lock(*this);
    m_emittionRate = rate;
    if (m_emitter)
        m_emitter->rate = static_cast<float>(rate);
}

// Without an emitter the rate reads as 0, though the stored value is kept for a later one.
double ParticleEffect::getEmittionRate() {
    ScopedLock lock(*this);
    return m_emitter ? m_emittionRate : 0.0;
}

void ParticleEffect::setEmittionAngle(double degrees) {
    ScopedLock lock(*this);
    m_emittionAngle = degrees;
    if (m_emitter)
        m_emitter->coneAngle = static_cast<float>(angleToRadian(degrees));
}

double ParticleEffect::getEmittionAngle() {
    ScopedLock lock(*this);
    return m_emitter ? m_emittionAngle : 0.0;
}

void ParticleEffect::setEmittionVelocityMin(double value) {
    ScopedLock lock(*this);
    m_emittionVelocityMin = value;
    if (m_emitter)
        m_emitter->speedMin = static_cast<float>(value);
}

// Reads the stored value whether or not there is an emitter, unlike the rate and the angle.
double ParticleEffect::getEmittionVelocityMin() {
    ScopedLock lock(*this);
    return m_emittionVelocityMin;
}

void ParticleEffect::setEmittionVelocityMax(double value) {
    ScopedLock lock(*this);
    m_emittionVelocityMax = value;
    if (m_emitter)
        m_emitter->speedMax = static_cast<float>(value);
}

double ParticleEffect::getEmittionVelocityMax() {
    ScopedLock lock(*this);
    return m_emittionVelocityMax;
}

// Serves the three size setters: one member pointer names the effect's field, the other the
// matching axis of the pool's outline box.
void ParticleEffect::SetHalfSize(double ParticleEffect::*member, double kmt::Vector3D::*axis,
                                 double value) {
    ScopedLock lock(*this);
    this->*member = value;
    m_particleSystem.emitterBoxSize.*axis = value;
    // The area emitter takes its three sizes together, so the two unchanged ones are passed again.
    // With a point emitter the sizes just wait in the effect until resetEmitter fills a box or
    // ellipsoid.
    if (AreaEmitter *area = Area())
        area->setSize(m_halfWidth, m_halfDepth, m_halfHeight);
}

double ParticleEffect::HalfSize(double value) {
    ScopedLock lock(*this);
    return m_emitter ? value : 0.0;
}

void ParticleEffect::setEmitterHalfWidth(double value) {
    SetHalfSize(&ParticleEffect::m_halfWidth, &Vector3D::x, value);
}

double ParticleEffect::getEmitterHalfWidth() {
    return HalfSize(m_halfWidth);
}

void ParticleEffect::setEmitterHalfDepth(double value) {
    SetHalfSize(&ParticleEffect::m_halfDepth, &Vector3D::y, value);
}

double ParticleEffect::getEmitterHalfDepth() {
    return HalfSize(m_halfDepth);
}

void ParticleEffect::setEmitterHalfHeight(double value) {
    SetHalfSize(&ParticleEffect::m_halfHeight, &Vector3D::z, value);
}

double ParticleEffect::getEmitterHalfHeight() {
    return HalfSize(m_halfHeight);
}

// Turns the current emitter alone. The stored yaw, pitch and roll stay as they were, so the next
// resetEmitter turns the emitter back to them.
void ParticleEffect::setEmitterDirection(double a, double b, double c) {
    ScopedLock lock(*this);
    if (m_emitter)
        m_emitter->setOrientation(-a, b, c);
}

void ParticleEffect::getEmitterDirection(double &azimuth, double &polar) {
    ScopedLock lock(*this);
    if (!m_emitter)
        return;
    const Vector3D &d = m_emitter->direction;
    // Both results are radians, and both stay untouched without an emitter. Azimuth is 0 along y
    // and grows toward negative x; polar is measured from z. Direction (0, 1, 0) gives 0 and pi/2,
    // and (-1, 0, 0) gives pi/2 and pi/2.
    azimuth = std::atan2(-d.x, d.y);
    polar = std::atan2(std::sqrt(d.x * d.x + d.y * d.y), d.z);
}

Vector3D ParticleEffect::getEmitterOritationInRadian() {
    ScopedLock lock(*this);
    // Yaw keeps its stored sign here, while the emitter receives it negated: a stored yaw of 90
    // gives about 1.5708.
    return Vector3D(m_emitterYaw, m_emitterPitch, m_emitterRoll) * (M_PI / 180.0);
}

// Stores the angles without the wrapping that SetPosition applies, and leaves the effect's own
// place and roll unchanged.
void ParticleEffect::setEmitterOrientation(double yaw, double pitch) {
    ScopedLock lock(*this);
    m_emitterYaw = yaw;
    m_emitterPitch = pitch;
    if (m_emitter)
        m_emitter->setOrientation(angleToRadian(-yaw), angleToRadian(pitch),
                                  angleToRadian(m_emitterRoll));
}

double ParticleEffect::getEmitterYaw() {
    ScopedLock lock(*this);
    return m_emitterYaw;
}

double ParticleEffect::getEmitterPitch() {
    ScopedLock lock(*this);
    return m_emitterPitch;
}

// Particles.

Vector4D ParticleEffect::getVector4DColor(uint32_t c) {
    // Red sits in the lowest byte: 0x80FF0000 gives red 0, green 0, blue 1 and alpha 128/255,
    // about 0.502.
    return Vector4D(getRed(c), getGreen(c), getBlue(c), getAlpha(c));
}

uint32_t ParticleEffect::getNormalizedColor(double r, double g, double b, double a) {
    // Components are expected within 0 to 1. The product is cut, not rounded, so 0.5 becomes 127;
    // the mask keeps a larger value out of the neighbouring bytes, so 1.01 becomes 257 and then 1.
    auto byte = [](double component) { return static_cast<uint32_t>(component * 255.0) & 0xFFu; };
    return byte(r) | byte(g) << 8 | byte(b) << 16 | byte(a) << 24;
}

uint32_t ParticleEffect::getNormalizedColor(const Vector4D &c) {
    return getNormalizedColor(c.x, c.y, c.z, c.w);
}

// Keeps three copies: the packed one for the getter and resetEmitter, one in the template for
// slots allocated from now on, and one in the emitter. Live particles keep the colour they were
// given at birth.
void ParticleEffect::setParticleColorBirth(uint32_t color) {
    ScopedLock lock(*this);
    m_particleColorBirth = color;
    m_particleSystem.particleTemplate.colorBirth = getVector4DColor(color);
    if (m_emitter)
        m_emitter->colorBirth = getVector4DColor(color);
}

uint32_t ParticleEffect::getParticleColorBirth() {
    ScopedLock lock(*this);
    return m_particleColorBirth;
}

void ParticleEffect::setParticleColorDeath(uint32_t color) {
    ScopedLock lock(*this);
    m_particleColorDeath = color;
    m_particleSystem.particleTemplate.colorDeath = getVector4DColor(color);
    if (m_emitter)
        m_emitter->colorDeath = getVector4DColor(color);
}

uint32_t ParticleEffect::getParticleColorDeath() {
    ScopedLock lock(*this);
    return m_particleColorDeath;
}

// Changes the template alone: the packed colours that the getters return and the emitter's own
// colours stay as they were.
void ParticleEffect::setParticleColorRange(float birthR, float birthG, float birthB, float birthA,
                                           float deathR, float deathG, float deathB,
                                           float deathA) {
    ScopedLock lock(*this);
    m_particleSystem.particleTemplate.colorBirth = Vector4D(birthR, birthG, birthB, birthA);
    m_particleSystem.particleTemplate.colorDeath = Vector4D(deathR, deathG, deathB, deathA);
}

void ParticleEffect::setParticleLifeTimeMin(double seconds) {
    ScopedLock lock(*this);
    // The pool divides a particle's age by its lifetime, so the low end of the range is kept above
    // zero: 0 is stored as 0.1.
    m_particleSystem.lifetimeMin = static_cast<float>(std::max(seconds, 0.1));
}

void ParticleEffect::setParticleLifeTimeMax(double seconds) {
    ScopedLock lock(*this);
    m_particleSystem.lifetimeMax = static_cast<float>(std::min(seconds, 100.0));
}

void ParticleEffect::setParticleWidthMin(double value) {
    ScopedLock lock(*this);
    // The Min size is the size at birth and the Max size the one at death, so a Min above the Max
    // makes particles shrink. Sizes are copied when a particle is allocated and do not change for
    // live ones.
    m_particleSystem.widthBirth = value;
}

void ParticleEffect::setParticleHeightMin(double value) {
    ScopedLock lock(*this);
    m_particleSystem.heightBirth = value;
}

void ParticleEffect::setParticleWidthMax(double value) {
    ScopedLock lock(*this);
    m_particleSystem.widthDeath = value;
}

void ParticleEffect::setParticleHeightMax(double value) {
    ScopedLock lock(*this);
    m_particleSystem.heightDeath = value;
}

void ParticleEffect::setParticleDensity(double value) {
    ScopedLock lock(*this);
    // Enters the mass computed in allocParticle, so it affects particles allocated afterwards.
    m_particleSystem.density = static_cast<float>(value);
}

void ParticleEffect::setParticleSizeScale(double value) {
    ScopedLock lock(*this);
    // Read while drawing, so live particles change size at once.
    m_particleSystem.sizeScale = static_cast<float>(value);
}

void ParticleEffect::setParticleSystemScale(double value) {
    ScopedLock lock(*this);
    // Multiplies both the positions and the quad sizes when drawing, so the whole cloud grows or
    // shrinks together. A scale of 0 is stored as 0.1.
    m_particleSystem.systemScale = static_cast<float>(std::clamp(value, 0.1, 1000000.0));
}

void ParticleEffect::setBillboardType(int32_t type) {
    ScopedLock lock(*this);
    m_particleSystem.SetBillboardType(type);
}

int32_t ParticleEffect::getBillboardType() {
    ScopedLock lock(*this);
    return m_particleSystem.billboardType;
}

// The file is decoded on the calling thread with the lock held, so a frame has to wait until that
// is done.
void ParticleEffect::setTextureFileName(const std::wstring &name) {
    ScopedLock lock(*this);
    m_textureFileName = name;
    compileTexture();
}

std::wstring ParticleEffect::getTextureFileName() {
    ScopedLock lock(*this);
    return m_textureFileName;
}

// Clears m_stopped, without which Frame would return before reaching the emitter.
void ParticleEffect::emitterStart(double seconds) {
    ScopedLock lock(*this);
    m_emitterDuration = seconds;
    m_stopped = 0;
    m_emitterElapsed = 0.0;
    if (m_emitter)
        m_emitter->start(seconds);
}

// Freezes the effect: nothing ages or draws while it is stopped, but live particles stay in the
// pool and continue after emitterStart.
void ParticleEffect::emitterStop() {
    ScopedLock lock(*this);
    m_stopped = 1;
    if (m_emitter)
        m_emitter->stop();
}

double ParticleEffect::getEmitterDuration() {
    ScopedLock lock(*this);
    return m_emitterDuration;
}

double ParticleEffect::getEmitterElapsed() {
    ScopedLock lock(*this);
    return m_emitterElapsed;
}

// Wind and affectors.

void ParticleEffect::setWindDirection(double degrees) {
    ScopedLock lock(*this);
    m_windDirection = degrees;
    // Called with the unchanged force so that the vector and the affector are derived again from
    // the new direction.
    setWindForce(m_windForce);
}

double ParticleEffect::getWindDirection() {
    ScopedLock lock(*this);
    return m_windDirection;
}

void ParticleEffect::setWindForce(double force) {
    ScopedLock lock(*this);
    m_windForce = force;
    // (0, 1, 0) turned clockwise about z by the direction: 90 blows along x.
    const double angle = -(m_windDirection * M_PI / 180.0);
    // Direction 180 with force 2 gives an angle of -pi and so (0, -2, 0), apart from rounding.
    m_wind = Vector3D(-std::sin(angle), std::cos(angle), 0.0) * m_windForce;
    ParticleAffector *wind = FindAffector(AffectorWind);
    if (!wind)
        return;
    // The force and vector are stored before this test, so they read back even when the wind is
    // too weak to run its affector.
    if (m_windForce <= 0.01) {
        wind->active = false;
        return;
    }
    wind->active = true;
    // A wind above the threshold also switches the affector on again after an earlier
    // disableAffector.
    wind->affector->enabled = 1;
    if (ForceAffector *f = wind->affector->asForceAffector())
        f->force = f->activeForce = m_wind;
}

double ParticleEffect::getWindForce() {
    ScopedLock lock(*this);
    return m_windForce;
}

void ParticleEffect::setWind(double x, double y, double z) {
    ScopedLock lock(*this);
    // Lasts until the next setWindForce or setWindDirection, which computes the vector anew.
    m_wind = Vector3D(x, y, z);
}

void ParticleEffect::setWind(const Vector3D &wind) {
    setWind(wind.x, wind.y, wind.z);
}

Vector3D ParticleEffect::getWind() {
    ScopedLock lock(*this);
    return m_wind;
}

// The pointer leads into m_affectors, so it holds until that vector changes. Callers take the lock
// first and must expect null.
ParticleAffector *ParticleEffect::FindAffector(int32_t id) {
    for (ParticleAffector &entry : m_affectors)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

// AffectorAll sets the active flag of the entries but not their enabled flag; a single id does the
// reverse. Enabling one affector by id therefore does not start it if its entry is still inactive.
void ParticleEffect::enableAffector(int32_t id) {
    ScopedLock lock(*this);
    for (ParticleAffector &entry : m_affectors) {
        if (id == AffectorAll)
            entry.active = true;
        if (entry.id == id) {
            entry.affector->enabled = 1;
            entry.changed = true;
        }
    }
}

// Clears the enabled flag and keeps the parameters and the active flag, so enableAffector with the
// same id resumes where it was.
void ParticleEffect::disableAffector(int32_t id) {
    ScopedLock lock(*this);
    for (ParticleAffector &entry : m_affectors) {
        if (entry.id == id) {
            entry.affector->enabled = 0;
            entry.changed = true;
        }
    }
}

// The entry keeps the doubles for reading back, while the affector works with the values rounded
// to single precision. The entry becomes active, but the affector's enabled flag is left alone.
bool ParticleEffect::SetAffectorVector(int32_t id, double x, double y, double z) {
    ScopedLock lock(*this);
    ParticleAffector *entry = FindAffector(id);
    if (!entry)
        return false;
    entry->parameters[0] = x;
    entry->parameters[1] = y;
    entry->parameters[2] = z;
    entry->active = true;
    const Vector3D value(ThroughSingle(x), ThroughSingle(y), ThroughSingle(z));
    if (ForceAffector *force = entry->affector->asForceAffector())
        force->force = force->activeForce = value;
    else if (AccelAffector *accel = entry->affector->asAccelAffector())
        accel->acceleration = accel->activeAcceleration = value;
    return true;
}

// Returns the doubles as they were set, not the affector's rounded values. With an unknown id the
// outputs stay untouched.
bool ParticleEffect::GetAffectorParameters(int32_t id, double &x, double &y, double &z) {
    ScopedLock lock(*this);
    const ParticleAffector *entry = FindAffector(id);
    if (!entry)
        return false;
    x = entry->parameters[0];
    y = entry->parameters[1];
    z = entry->parameters[2];
    return true;
}

bool ParticleEffect::setForceAffectorParameter(double x, double y, double z) {
    return SetAffectorVector(AffectorForce, x, y, z);
}

bool ParticleEffect::setAccelAffectorParameter(double x, double y, double z) {
    return SetAffectorVector(AffectorAcceleration, x, y, z);
}

bool ParticleEffect::getForceAffectorParameter(double &x, double &y, double &z) {
    return GetAffectorParameters(AffectorForce, x, y, z);
}

bool ParticleEffect::getAccelAffectorParameter(double &x, double &y, double &z) {
    return GetAffectorParameters(AffectorAcceleration, x, y, z);
}

bool ParticleEffect::setFluidFrictionAffectorParameter(double a, double b) {
    ScopedLock lock(*this);
    ParticleAffector *entry = FindAffector(AffectorFluidFriction);
    if (!entry)
        return false;
    FluidFrictionAffector *friction = entry->affector->asFluidFrictionAffector();
    if (!friction)
        return false;
    friction->linearDrag = static_cast<float>(a);
    friction->quadraticDrag = static_cast<float>(b);
    return true;
}

bool ParticleEffect::getFluidFrictionAffectorParameter(double &a, double &b) {
    ScopedLock lock(*this);
    ParticleAffector *entry = FindAffector(AffectorFluidFriction);
    if (!entry)
        return false;
    FluidFrictionAffector *friction = entry->affector->asFluidFrictionAffector();
    if (!friction)
        return false;
    // Read from the affector itself, where the values are floats, so a drag set as 0.1 comes back
    // as 0.10000000149011612.
    a = friction->linearDrag;
    b = friction->quadraticDrag;
    return true;
}

// Records the link in the pool alone. The carrier whose rotation the particles follow comes from
// GetAttachParent, not from this id.
void ParticleEffect::attachToObject(const std::string &id, int32_t kind) {
    ScopedLock lock(*this);
    m_particleSystem.attachedKind = kind;
    m_particleSystem.attachedId = id;
}

void ParticleEffect::detachFromObject() {
    ScopedLock lock(*this);
    m_particleSystem.attachedKind = 0;
    m_particleSystem.attachedId.clear();
}

void ParticleEffect::setDrawEmitterBoundingBox(bool draw) {
    ScopedLock lock(*this);
    m_particleSystem.drawEmitterBox = draw ? 1 : 0;
}
