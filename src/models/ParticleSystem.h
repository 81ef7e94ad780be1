#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/Matrix4D.h"
#include "core/RandomSource.h"
#include "core/Vector3D.h"
#include "core/Vector4D.h"

class ParticleEffect;

// One particle; the pool keeps them by value and copies the system's template
// into each new one.
struct Particle {
    double widthBirth = 0.8, heightBirth = 0.8;
    double widthDeath = 1.6, heightDeath = 1.6;
    kmt::Vector4D colorBirth{1.0, 1.0, 1.0, 1.0};
    kmt::Vector4D colorDeath{1.0, 1.0, 1.0, 1.0};
    double width = 0.0, height = 0.0;
    kmt::Vector4D color{0.0, 0.0, 0.0, 0.0};
    // For the drag of a fluid friction affector.
    float radius = 0.4f;
    float mass = 0.2f;
    float inverseMass = 5.0f;
    kmt::Vector3D position;
    // Per second.
    kmt::Vector3D velocity{0.0, 1.0, 0.0};
    // Per-particle state of affectors; the sixth value is the rotation angle.
    double state[9] = {};
    // Radians per second.
    float angularSpeed = 0.0f;
    double lifetime = 4.0;
    double age = 0.0;
    uint8_t alive = 1;
    uint8_t killed = 0;
    int32_t tag = 1;

    double &rotation() { return state[5]; }
};

// The particle pool of one effect: hands out records, ages and moves the live
// ones, recycles the dead, keeps their bounding box and draws them as
// billboards in the effect's local frame. Members are public data.
class ParticleSystem {
public:
    enum DrawFunctorType : int32_t { CameraFacing = 0, VelocityAligned = 1 };
    // The pool never holds more than this plus one records.
    static constexpr int32_t kLimit = 4096;
    // Render pass that draws the emitter outline instead of the particles.
    static constexpr uint8_t kOutlinePass = 5;

    ParticleSystem();
    virtual ~ParticleSystem() = default;
    ParticleSystem(const ParticleSystem &) = default;
    ParticleSystem &operator=(const ParticleSystem &) = default;

    // A record reset from the template with a random lifetime and angular
    // speed, its sizes and its mass; null once the pool is full.
    virtual Particle *allocParticle();
    virtual void killParticle(size_t index);
    virtual void recycleParticle(size_t index);
    virtual void update(double seconds);
    // Render thread.
    virtual void draw(uint8_t pass);
    // The effect's frame: its rotation (east, north and up at the effect, or
    // the carrier's rotation and scale) with the world position as the
    // translation. The drawing and the picks place the effect by it.
    kmt::Matrix4D LocalFrame() const;
    // 0 camera-facing, 1 velocity-aligned; other values keep the routine.
    void SetBillboardType(int32_t type);
    size_t LiveCount() const;

    int32_t billboardType = CameraFacing;
    kmt::Vector3D boxMin{-0.5, -0.5, -0.5};
    kmt::Vector3D boxMax{0.5, 0.5, 0.5};
    int32_t boxState = 0;
    float density = 1.0f;
    float lifetimeMin = 1.8f;
    float lifetimeMax = 3.2f;
    float angularSpeedMin = -1.0f;
    float angularSpeedMax = 1.0f;
    double widthBirth = 0.8, heightBirth = 0.8;
    double widthDeath = 2.4, heightDeath = 2.4;
    float sizeScale = 1.0f;
    float systemScale = 1.0f;
    // Stored for the host only.
    int32_t attachedKind = 0;
    std::string attachedId;
    std::vector<Particle> particles;
    // Indices rather than addresses: the pool grows, which moves its records.
    std::deque<uint32_t> freeList;
    int32_t limit = kLimit;
    // World position of the effect; the fourth value is its terrain altitude.
    double origin[4] = {};
    kmt::Vector3D emitterBoxSize{1.0, 1.0, 1.0};
    kmt::Matrix4D modelMatrix;
    Particle particleTemplate;
    void (ParticleSystem::*drawFunctor)() = &ParticleSystem::DrawCameraFacing;
    // GL_ONE; textures with alpha blend with GL_ONE_MINUS_SRC_ALPHA (771).
    int32_t blendDestination = 1;
    uint8_t drawEmitterBox = 0;
    ParticleEffect *effect = nullptr;
    RandomSource::Generator random;

private:
    void DrawCameraFacing();
    void DrawVelocityAligned();
    void DrawQuads(bool velocityAligned);
    void DrawEmitterOutline();
    void RecomputeBox();
};
