#pragma once

#include <cstdint>

#include "core/Quaternion.h"
#include "core/RandomSource.h"
#include "core/Vector3D.h"
#include "core/Vector4D.h"

struct Particle;
class ParticleSystem;
class BoxEmitter;
class PointEmitter;
class EllipsoidEmitter;

// The effect's emitter shape.
enum zkEmitterType : int32_t {
    EmitterArea = 0,
    EmitterBox = 1,
    EmitterPoint = 2,
    EmitterEllipsoid = 3,
};

// Decides how many particles an effect creates per update and where and how
// fast they start, in the effect's local frame (z up). Members are public:
// the effect and its project record set them directly.
class Emitter {
public:
    Emitter() = default;
    virtual ~Emitter() = default;
    // The effect keeps one emitter of a kind and copies it with itself.
    virtual Emitter *Clone() const = 0;

    virtual void initParticle(Particle &particle) = 0;
    virtual zkEmitterType getType() const = 0;
    // The direction tilted by a random angle up to the cone angle, at a random
    // azimuth around it.
    virtual kmt::Vector3D randomDirection();
    // Scales v by a random speed between speedMin and speedMax.
    virtual void applyRandomSpeed(kmt::Vector3D &v);
    virtual void onEmit(kmt::Vector4D &) {}
    virtual int getEmitCount(float seconds) { return computeEmitCount(seconds); }
    virtual double getElapsedTime() const { return elapsed; }
    virtual void start(double seconds);
    virtual void stop();
    virtual BoxEmitter *asBoxEmitter() { return nullptr; }
    virtual PointEmitter *asPointEmitter() { return nullptr; }
    virtual EllipsoidEmitter *asEllipsoidEmitter() { return nullptr; }
    // Radians.
    virtual void setOrientation(double yawAngle, double pitchAngle, double rollAngle);
    // Draws the particles of dt seconds from the particle system.
    virtual void emit(double seconds);
    // False once a positive duration has run out.
    virtual bool updateLifeTime(double seconds);
    virtual void setDirection(double x, double y, double z);
    // rate x dt with the fraction carried to the next call, so the mean rate
    // holds at steps shorter than one particle.
    virtual int computeEmitCount(float seconds);

    ParticleSystem *particleSystem = nullptr;
    float rate = 30.0f;
    kmt::Vector3D direction{0.0, 0.0, 1.0};
    Quaternion orientation{1.0, 0.0, 0.0, 0.0};
    float speedMin = 4.0f;
    float speedMax = 8.0f;
    float coneAngle = 0.3926991f;
    kmt::Vector3D perpendicular{1.0, 0.0, 0.0};
    kmt::Vector4D colorBirth{1.0, 1.0, 1.0, 1.0};
    kmt::Vector4D colorDeath{1.0, 1.0, 1.0, 1.0};
    float emitCarry = 0.0f;
    uint8_t emitting = 1;
    double elapsed = 0.0;
    // Seconds; 0.001 or less means endless.
    double duration = -1.0;
    double yaw = 0.0;
    double pitch = 0.0;
    double roll = 0.0;
    // Draws of the range 0 ... 32767 that the formulas divide by.
    RandomSource::Generator random;

protected:
    Emitter(const Emitter &) = default;
    Emitter &operator=(const Emitter &) = default;
    // rand / 32767 in single precision.
    float NextUnit() { return static_cast<float>(random.Next()) * (1.0f / RandomSource::kMax); }
    float NextSigned() { return NextUnit() * 2.0f - 1.0f; }
    void ComputePerpendicular();
    // Position and velocity of a new particle from a start point.
    void Launch(Particle &particle, const kmt::Vector3D &position);
};

// Particles start at the effect's origin.
class PointEmitter : public Emitter {
public:
    PointEmitter() = default;
    Emitter *Clone() const override { return new PointEmitter(*this); }
    void initParticle(Particle &particle) override;
    zkEmitterType getType() const override { return EmitterPoint; }
    PointEmitter *asPointEmitter() override { return this; }
};

// An oriented region with half axes from its sizes; its direction is the
// region's rotated z axis.
class AreaEmitter : public Emitter {
public:
    AreaEmitter() = default;
    Emitter *Clone() const override { return new AreaEmitter(*this); }
    void initParticle(Particle &) override {}
    zkEmitterType getType() const override { return EmitterArea; }
    void setOrientation(double yawAngle, double pitchAngle, double rollAngle) override;
    void setDirection(double x, double y, double z) override;
    // Each size is kept in single precision; the region spans half of it to
    // either side.
    void setSize(double x, double y, double z);

    kmt::Vector3D axisX;
    kmt::Vector3D axisY;
    kmt::Vector3D axisZ;
    double sizeX = 0.0;
    double sizeY = 0.0;
    double sizeZ = 0.0;

protected:
    void RebuildRegion();
};

class BoxEmitter : public AreaEmitter {
public:
    BoxEmitter() = default;
    Emitter *Clone() const override { return new BoxEmitter(*this); }
    void initParticle(Particle &particle) override;
    zkEmitterType getType() const override { return EmitterBox; }
    BoxEmitter *asBoxEmitter() override { return this; }
};

class EllipsoidEmitter : public AreaEmitter {
public:
    EllipsoidEmitter() = default;
    Emitter *Clone() const override { return new EllipsoidEmitter(*this); }
    void initParticle(Particle &particle) override;
    zkEmitterType getType() const override { return EmitterEllipsoid; }
    EllipsoidEmitter *asEllipsoidEmitter() override { return this; }
};
