/*
 * Creates particles at a steady mean rate and gives each a start point and a random velocity. On
 * every update emit asks for a count, takes that many particles from the particle system and lets
 * the shape's initParticle pick the point, which Launch completes with colour hook and velocity.
 * Box and ellipsoid share half axes that RebuildRegion derives from the angles and sizes, so it
 * has to run after either changes.
 */
#include "models/Emitter.h"

#include <cmath>

#include "models/ParticleSystem.h"

using kmt::Vector3D;

namespace {

// An angle-axis turn about a direction of any length: the quaternion of a
// non-unit axis would scale what it turns.
Vector3D RotateAbout(const Vector3D &v, const Vector3D &axis, double angle) {
    Vector3D unit = axis;
    if (unit.Normalize() == 0.0)
        return v;
    return Quaternion::FromAngleAxis(angle, unit).Rotate(v);
}

} // namespace

void Emitter::ComputePerpendicular() {
    Vector3D p = direction ^ Vector3D(1.0, 0.0, 0.0);
    p.Normalize();
    // The direction lies along x: the cross product with x was zero.
    if (p.Length() < 0.2) {
        // A direction of (1, 0, 0) gives (0, -1, 0) here. After normalising, the first product has
        // a length of about 1 or 0, so the threshold only tells these two apart.
        p = direction ^ Vector3D(0.0, 0.0, 1.0);
        p.Normalize();
    }
    perpendicular = p;
}

void Emitter::setDirection(double x, double y, double z) {
    direction = Vector3D(x, y, z);
    ComputePerpendicular();
}

// Turns the perpendicular around the direction by the azimuth, then tilts the direction about that
// axis. With both draws at 0.5 and the default cone, the azimuth is half a turn and the tilt about
// 0.196 radians. The tilt is even in angle, so directions crowd towards the middle of the cone.
Vector3D Emitter::randomDirection() {
    const float azimuth = NextUnit() * 6.283185f;
    const Vector3D tiltAxis = RotateAbout(perpendicular, direction, azimuth);
    const float tilt = NextUnit() * coneAngle;
    return RotateAbout(direction, tiltAxis, tilt);
}

void Emitter::applyRandomSpeed(Vector3D &v) {
    const float speed = speedMin + static_cast<float>(random.Next()) * (speedMax - speedMin) /
                                       static_cast<float>(RandomSource::kMax);
    v *= speed;
}

int Emitter::computeEmitCount(float seconds) {
    // At a rate of 30 and steps of 0.125 seconds the first call gets 3.75 and returns 3; the next
    // gets 3.75 + 0.75 = 4.5 and returns 4.
    const float q = rate * seconds + emitCarry;
    const int n = static_cast<int>(q);
    emitCarry = q - static_cast<float>(n);
    return n;
}

void Emitter::start(double seconds) {
    emitting = 1;
    duration = seconds;
    elapsed = 0.0;
}

void Emitter::stop() {
    emitting = 0;
    elapsed = 0.0;
    // A negative duration means endless, so updateLifeTime does not report an end after a stop.
    duration = -1.0;
}

void Emitter::setOrientation(double yawAngle, double pitchAngle, double rollAngle) {
    yaw = yawAngle;
    pitch = pitchAngle;
    roll = rollAngle;
}

void Emitter::emit(double seconds) {
    if (!particleSystem || !emitting)
        return;
    const int count = getEmitCount(static_cast<float>(seconds));
    // When the system has no particle to give, that one is dropped and not carried over to a later
    // update.
    for (int i = 0; i < count; ++i)
        if (Particle *particle = particleSystem->allocParticle())
            initParticle(*particle);
}

bool Emitter::updateLifeTime(double seconds) {
    elapsed += seconds;
    // Only reports the end; the caller has to act on it. At exactly the duration the emitter still
    // counts as alive.
    return !(duration > 0.001 && elapsed > duration);
}

void Emitter::Launch(Particle &particle, const Vector3D &position) {
    particle.position = position;
    onEmit(particle.color);
    Vector3D velocity = randomDirection();
    applyRandomSpeed(velocity);
    particle.velocity = velocity;
}

void PointEmitter::initParticle(Particle &particle) {
    Launch(particle, Vector3D());
}

void AreaEmitter::RebuildRegion() {
    const Quaternion qYaw = Quaternion::FromAngleAxis(yaw, Vector3D(0.0, 0.0, 1.0));
    const Quaternion qPitch = Quaternion::FromAngleAxis(pitch, Vector3D(1.0, 0.0, 0.0));
    const Quaternion qRoll = Quaternion::FromAngleAxis(roll, Vector3D(0.0, 1.0, 0.0));
    orientation = qYaw * qPitch * qRoll;
    // The axes hold half the size, so factors from -1 to 1 span all of it: a size of 4 reaches 2
    // to either side.
    axisX = orientation.Rotate(Vector3D(1.0, 0.0, 0.0)) * (sizeX * 0.5);
    axisY = orientation.Rotate(Vector3D(0.0, 1.0, 0.0)) * (sizeY * 0.5);
    axisZ = orientation.Rotate(Vector3D(0.0, 0.0, 1.0)) * (sizeZ * 0.5);
    // The direction follows from the angles here, replacing whatever was set before.
    direction = orientation.Rotate(Vector3D(0.0, 0.0, 1.0));
}

void AreaEmitter::setOrientation(double yawAngle, double pitchAngle, double rollAngle) {
    Emitter::setOrientation(yawAngle, pitchAngle, rollAngle);
    RebuildRegion();
}

void AreaEmitter::setDirection(double x, double y, double z) {
    Emitter::setDirection(x, y, z);
    RebuildRegion();
}

void AreaEmitter::setSize(double x, double y, double z) {
    sizeX = static_cast<float>(x);
    sizeY = static_cast<float>(y);
    sizeZ = static_cast<float>(z);
    RebuildRegion();
}

void BoxEmitter::initParticle(Particle &particle) {
    const float u = NextSigned();
    const float v = NextSigned();
    const float w = NextSigned();
    Launch(particle, axisX * u + axisY * v + axisZ * w);
}

void EllipsoidEmitter::initParticle(Particle &particle) {
    float a, b, c;
    // Draws points in the cube until one lies inside the unit ball, then stretches it by the half
    // axes, which spreads particles evenly through the volume. About half the tries succeed, so
    // the number of random draws per particle varies.
    do {
        a = NextSigned();
        b = NextSigned();
        c = NextSigned();
    } while (a * a + b * b + c * c >= 1.0f);
    Launch(particle, axisX * a + axisY * b + axisZ * c);
}
