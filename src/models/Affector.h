#pragma once

#include <cstdint>

#include "core/Vector3D.h"
#include "core/Vector4D.h"

class ParticleSystem;
class ForceAffector;
class AccelAffector;
class FluidFrictionAffector;
class RotationAffector;
class ColorFadeAffector;

// Changes the velocity, colour or rotation of every live particle of a
// system once per update, after the system has moved them.
class Affector {
public:
    Affector() = default;
    virtual ~Affector() = default;
    virtual Affector *Clone() const = 0;

    // 1 force, 2 acceleration, 3 fluid friction, 4 colour fade, 5 rotation.
    virtual int32_t getType() const = 0;
    virtual ForceAffector *asForceAffector() { return nullptr; }
    virtual AccelAffector *asAccelAffector() { return nullptr; }
    virtual FluidFrictionAffector *asFluidFrictionAffector() { return nullptr; }
    virtual RotationAffector *asRotationAffector() { return nullptr; }
    virtual ColorFadeAffector *asColorFadeAffector() { return nullptr; }
    virtual void apply(ParticleSystem &system, double seconds) = 0;
    virtual void begin() {}
    virtual void end() {}

    uint8_t enabled = 0;

protected:
    Affector(const Affector &) = default;
    Affector &operator=(const Affector &) = default;
};

// A force on each particle's mass.
class ForceAffector : public Affector {
public:
    ForceAffector() = default;
    Affector *Clone() const override { return new ForceAffector(*this); }
    int32_t getType() const override { return 1; }
    ForceAffector *asForceAffector() override { return this; }
    // The force set from the host thread reaches the update whole.
    void begin() override { activeForce = force; }
    void apply(ParticleSystem &system, double seconds) override;

    kmt::Vector3D force;
    kmt::Vector3D activeForce;
};

// An acceleration of every particle regardless of mass.
class AccelAffector : public Affector {
public:
    AccelAffector() = default;
    Affector *Clone() const override { return new AccelAffector(*this); }
    int32_t getType() const override { return 2; }
    AccelAffector *asAccelAffector() override { return this; }
    void begin() override { activeAcceleration = acceleration; }
    void apply(ParticleSystem &system, double seconds) override;

    kmt::Vector3D acceleration;
    kmt::Vector3D activeAcceleration;
};

// Linear (Stokes) and quadratic drag of spheres moving through air.
class FluidFrictionAffector : public Affector {
public:
    FluidFrictionAffector() = default;
    Affector *Clone() const override { return new FluidFrictionAffector(*this); }
    int32_t getType() const override { return 3; }
    FluidFrictionAffector *asFluidFrictionAffector() override { return this; }
    void apply(ParticleSystem &system, double seconds) override;

    // 6 pi x viscosity of air, and 0.2 pi x its density.
    float linearDrag = 3.3929201e-4f;
    float quadraticDrag = 0.81234646f;
    float airDensity = 1.2929f;
    float airViscosity = 1.8e-5f;
    // Used instead of each particle's radius when above 0.
    float radiusOverride = 0.0f;
    kmt::Vector3D wind;
};

// Moves each colour component at its own rate per second, within [0, 1].
class ColorFadeAffector : public Affector {
public:
    ColorFadeAffector() = default;
    Affector *Clone() const override { return new ColorFadeAffector(*this); }
    int32_t getType() const override { return 4; }
    ColorFadeAffector *asColorFadeAffector() override { return this; }
    void apply(ParticleSystem &system, double seconds) override;

    kmt::Vector4D rate{0.0, 0.0, 0.0, 0.0};
};

// Turns each particle at its own angular speed.
class RotationAffector : public Affector {
public:
    RotationAffector() = default;
    Affector *Clone() const override { return new RotationAffector(*this); }
    int32_t getType() const override { return 5; }
    RotationAffector *asRotationAffector() override { return this; }
    void apply(ParticleSystem &system, double seconds) override;
};
