#pragma once

#include "core/Export.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Vector4D.h"
#include "models/Affector.h"
#include "models/Emitter.h"
#include "models/ParticleSystem.h"
#include "scene/CRenderable.h"

class CFileTexture;

enum AffectorID : int32_t {
    AffectorForce = 42,
    AffectorAcceleration = 43,
    // Every affector at once.
    AffectorAll = 44,
    AffectorFluidFriction = 45,
    AffectorWind = 46,
};

// One affector of an effect with the parameters last set through the effect.
struct ParticleAffector {
    AffectorID id = AffectorForce;
    std::unique_ptr<Affector> affector;
    double parameters[3] = {};
    bool active = false;
    bool changed = false;
    // The two flags of the affector's project record, kept as read.
    bool firstFlag = false;
    bool secondFlag = false;
};

// A particle effect (smoke, fire, rain) at a place on the globe: one emitter,
// the force, acceleration and wind affectors, and the particle pool, advanced
// and drawn once per frame. Angles of the interface are degrees. Setters and
// the frame take the object lock: a setter replaces or deletes what a frame
// on the render thread uses.
class ORBELUNE_API ParticleEffect : public CRenderable {
public:
    static constexpr uint8_t kType = 35;
    static constexpr int32_t kVersion = 2;
    // A longer gap between frames (a stall, a hidden view) advances the
    // effect by one ordinary step instead of a jump.
    static constexpr double kMaxFrameStep = 0.1;
    static constexpr double kStallStep = 0.03;

    ParticleEffect();
    ~ParticleEffect() override;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;

    // One frame at the render clock: nothing while stopped; else the time since
    // the last frame advances the effect and it draws.
    void Draw() override;
    // The frame at a given clock (ms), for callers that own their clock.
    void Frame(uint32_t frameClockMs);
    virtual void update(double seconds);
    virtual bool updateLifeTime(double seconds);
    virtual void draw(double seconds);
    virtual void setTexID(uint32_t id);
    kmt::Vector3D GetCenter() override;
    // Of a sphere around the local origin holding every live particle.
    float GetBSRadius() override;
    using CRenderable::SetPosition;
    bool SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                     uint32_t flags) override;
    void terrainAltitudeChanged() override;

    // Seeds the emitter's and the pool's draws, so a run can be replayed.
    void SeedRandom(uint32_t seed);

    // 1 box, 2 point, 3 ellipsoid; other values and the current type change nothing.
    void setEmitterType(int32_t type);
    // 0 while the emitter is not emitting.
    int32_t getEmitterType();
    void resetEmitter();
    void setEmittionRate(double rate);
    double getEmittionRate();
    void setEmittionAngle(double degrees);
    double getEmittionAngle();
    void setEmittionVelocityMin(double value);
    double getEmittionVelocityMin();
    void setEmittionVelocityMax(double value);
    double getEmittionVelocityMax();
    void setEmitterHalfWidth(double value);
    double getEmitterHalfWidth();
    void setEmitterHalfDepth(double value);
    double getEmitterHalfDepth();
    void setEmitterHalfHeight(double value);
    double getEmitterHalfHeight();
    // Angles in radians, turned as (-a, b, c).
    void setEmitterDirection(double a, double b, double c);
    void getEmitterDirection(double &azimuth, double &polar);
    kmt::Vector3D getEmitterOritationInRadian();
    // The emitter's yaw and pitch in degrees, as a project record keeps them.
    void setEmitterOrientation(double yaw, double pitch);
    double getEmitterYaw();
    double getEmitterPitch();
    // 0xAABBGGRR.
    void setParticleColorBirth(uint32_t color);
    uint32_t getParticleColorBirth();
    void setParticleColorDeath(uint32_t color);
    uint32_t getParticleColorDeath();
    void setParticleColorRange(float birthR, float birthG, float birthB, float birthA,
                               float deathR, float deathG, float deathB, float deathA);
    // At least 0.1 s.
    void setParticleLifeTimeMin(double seconds);
    // At most 100 s.
    void setParticleLifeTimeMax(double seconds);
    void setParticleWidthMin(double value);
    void setParticleHeightMin(double value);
    void setParticleWidthMax(double value);
    void setParticleHeightMax(double value);
    void setParticleDensity(double value);
    void setParticleSizeScale(double value);
    // Within [0.1, 1000000].
    void setParticleSystemScale(double value);
    void setBillboardType(int32_t type);
    int32_t getBillboardType();
    void setTextureFileName(const std::wstring &name);
    std::wstring getTextureFileName();
    // Whether the last texture file set could be decoded.
    bool IsTextureReady() const;
    void emitterStart(double seconds);
    void emitterStop();
    double getEmitterDuration();
    double getEmitterElapsed();
    // Degrees clockwise from local north, toward which the wind blows.
    void setWindDirection(double degrees);
    double getWindDirection();
    // At most 0.01 leaves the wind affector inactive.
    void setWindForce(double force);
    double getWindForce();
    // The vector only; the wind affector is not touched.
    void setWind(double x, double y, double z);
    void setWind(const kmt::Vector3D &wind);
    kmt::Vector3D getWind();
    void enableAffector(int32_t id);
    void disableAffector(int32_t id);
    bool setForceAffectorParameter(double x, double y, double z);
    bool setAccelAffectorParameter(double x, double y, double z);
    bool getForceAffectorParameter(double &x, double &y, double &z);
    bool getAccelAffectorParameter(double &x, double &y, double &z);
    // The effect has no fluid friction entry: false.
    bool setFluidFrictionAffectorParameter(double a, double b);
    bool getFluidFrictionAffectorParameter(double &a, double &b);
    void attachToObject(const std::string &id, int32_t kind);
    void detachFromObject();
    void setDrawEmitterBoundingBox(bool draw);
    ParticleSystem &getParticleSystem() { return m_particleSystem; }
    Emitter *getEmitter() { return m_emitter.get(); }
    uint32_t getLastTime() const { return m_lastTime; }
    int32_t getVersion() const { return kVersion; }
    void notifyCallbackFuncChanged(int32_t) {}
    std::vector<ParticleAffector> &getAffectors() { return m_affectors; }
    const std::vector<ParticleAffector> &getAffectors() const { return m_affectors; }

    bool IsCulled() const { return m_culled; }
    void SetCulled(bool culled) { m_culled = culled; }
    bool IsExpired() const { return m_expired; }
    void SetExpired(bool expired) { m_expired = expired; }

    static double angleToRadian(double degrees) { return degrees * 0.017453291681077746; }
    static double radianToAngle(double radians) { return radians * 57.29578226691561; }
    static float getRed(uint32_t c) { return static_cast<float>(c & 0xFFu) / 255.0f; }
    static float getGreen(uint32_t c) { return static_cast<float>((c >> 8) & 0xFFu) / 255.0f; }
    static float getBlue(uint32_t c) { return static_cast<float>((c >> 16) & 0xFFu) / 255.0f; }
    static float getAlpha(uint32_t c) { return static_cast<float>(c >> 24) / 255.0f; }
    static kmt::Vector4D getVector4DColor(uint32_t c);
    static uint32_t getNormalizedColor(double r, double g, double b, double a);
    static uint32_t getNormalizedColor(const kmt::Vector4D &c);

private:
    ParticleAffector *FindAffector(int32_t id);
    bool SetAffectorVector(int32_t id, double x, double y, double z);
    bool GetAffectorParameters(int32_t id, double &x, double &y, double &z);
    void compileTexture();
    // One size of the area emitter along local x, y or z.
    void SetHalfSize(double ParticleEffect::*member, double kmt::Vector3D::*axis, double value);
    double HalfSize(double value);
    AreaEmitter *Area();

    ParticleSystem m_particleSystem;
    uint8_t m_stopped = 0;
    uint32_t m_lastTime = 0;
    uint32_t m_texID = 0;
    std::wstring m_textureFileName;
    std::unique_ptr<CFileTexture> m_texture;
    uint8_t m_textureReady = 0;
    kmt::Vector3D m_wind;
    double m_windDirection = 0.0;
    double m_windForce = 0.0;
    std::vector<ParticleAffector> m_affectors;
    std::unique_ptr<Emitter> m_emitter;
    int32_t m_emitterType = EmitterBox;
    double m_halfWidth = 1.0;
    double m_halfDepth = 1.0;
    double m_halfHeight = 1.0;
    double m_emittionRate = 30.0;
    double m_emittionAngle = 15.0;
    uint32_t m_particleColorBirth = 0xFFFFFFFFu;
    uint32_t m_particleColorDeath = 0xFFFFFFFFu;
    double m_emitterDuration = -1.0;
    double m_emitterElapsed = 0.0;
    double m_emittionVelocityMin = 4.0;
    double m_emittionVelocityMax = 8.0;
    double m_emitterYaw = 0.0;
    double m_emitterPitch = 0.0;
    double m_emitterRoll = 0.0;
    bool m_culled = false;
    bool m_expired = false;
    kmt::Vector3D m_center;
};
