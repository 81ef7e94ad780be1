#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>
#include <vector>

#include "scene/CRenderable.h"

// The effect's emitter shape.
enum zkEmitterType : int32_t {
    EmitterBox = 1,
    EmitterPoint = 2,
    EmitterEllipsoid = 3,
};

enum AffectorID : int32_t {
    AffectorForce = 42,
    AffectorAcceleration = 43,
    // Every affector at once.
    AffectorAll = 44,
    AffectorFluidFriction = 45,
    AffectorWind = 46,
};

// One affector of an effect with the values the project file carries.
struct ParticleAffector {
    AffectorID id = AffectorForce;
    bool active = false;
    bool firstFlag = false;
    bool secondFlag = false;
    double parameters[3] = {};
};

// The values of the embedded particle system the project file carries.
struct ParticleSystemValues {
    float density = 0.0f;
    float lifeTimeMin = 0.0f;
    float lifeTimeMax = 0.0f;
    float secondRangeMin = -1.0f;
    float secondRangeMax = 1.0f;
    double widthMin = 0.0;
    double heightMin = 0.0;
    double widthMax = 0.0;
    double heightMax = 0.0;
    float sizeScale = 1.0f;
    int32_t attachmentCode = 0;
    std::string attachedObjectId;
    kmt::Vector3D attachmentVector;
};

// A particle effect (smoke, fire, rain) at a place on the globe.
class ORBELUNE_API ParticleEffect : public CRenderable {
public:
    static constexpr uint8_t kType = 35;
    // Holds the force, acceleration and wind affectors, in that order.
    ParticleEffect();

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // Frame clock of the last update, milliseconds.
    uint32_t getLastTime() const { return m_lastTime; }
    // Declared: the effect does not age yet; always true (never run out).
    bool updateLifeTime(double) { return true; }
    bool IsCulled() const { return m_culled; }
    void SetCulled(bool culled) { m_culled = culled; }
    bool IsExpired() const { return m_expired; }
    void SetExpired(bool expired) { m_expired = expired; }

    void setTextureFileName(const std::wstring& path) { m_textureFileName = path; }
    std::wstring getTextureFileName() const { return m_textureFileName; }
    void setWindDirection(double degrees) { m_windDirection = degrees; }
    double getWindDirection() const { return m_windDirection; }
    void setWindForce(double force) { m_windForce = force; }
    double getWindForce() const { return m_windForce; }
    void setEmitterType(zkEmitterType type) { m_emitterType = type; }
    zkEmitterType getEmitterType() const { return m_emitterType; }
    void setEmitterHalfWidth(double value) { m_emitterHalfWidth = value; }
    double getEmitterHalfWidth() const { return m_emitterHalfWidth; }
    void setEmitterHalfDepth(double value) { m_emitterHalfDepth = value; }
    double getEmitterHalfDepth() const { return m_emitterHalfDepth; }
    void setEmitterHalfHeight(double value) { m_emitterHalfHeight = value; }
    double getEmitterHalfHeight() const { return m_emitterHalfHeight; }
    void setEmittionRate(double rate) { m_emissionRate = rate; }
    double getEmittionRate() const { return m_emissionRate; }
    void setEmittionAngle(double degrees) { m_emissionAngle = degrees; }
    double getEmittionAngle() const { return m_emissionAngle; }
    void setParticleColorBirth(uint32_t color) { m_colorBirth = color; }
    uint32_t getParticleColorBirth() const { return m_colorBirth; }
    void setParticleColorDeath(uint32_t color) { m_colorDeath = color; }
    uint32_t getParticleColorDeath() const { return m_colorDeath; }
    void setEmittionVelocityMin(double value) { m_velocityMin = value; }
    double getEmittionVelocityMin() const { return m_velocityMin; }
    void setEmittionVelocityMax(double value) { m_velocityMax = value; }
    double getEmittionVelocityMax() const { return m_velocityMax; }
    // Records the start time; the run time kept beside it starts again at 0.
    void emitterStart(double time);
    double getEmitterStartTime() const { return m_emitterStartTime; }
    double getEmitterRunTime() const { return m_emitterRunTime; }
    // The emitter's heading and pitch in degrees.
    void setEmitterOrientation(double heading, double pitch);
    double getEmitterHeading() const { return m_emitterHeading; }
    double getEmitterPitch() const { return m_emitterPitch; }
    // AffectorAll switches every affector on.
    void enableAffector(AffectorID id);
    void setForceAffectorParameter(double x, double y, double z);
    void setAccelAffectorParameter(double x, double y, double z);
    std::vector<ParticleAffector>& getAffectors() { return m_affectors; }
    const std::vector<ParticleAffector>& getAffectors() const { return m_affectors; }
    ParticleSystemValues& getParticleSystemValues() { return m_system; }
    const ParticleSystemValues& getParticleSystemValues() const { return m_system; }

protected:
    uint32_t m_lastTime = 0;
    bool m_culled = false;
    bool m_expired = false;
    std::wstring m_textureFileName;
    double m_windDirection = 0.0;
    double m_windForce = 0.0;
    zkEmitterType m_emitterType = EmitterBox;
    double m_emitterHalfWidth = 0.0;
    double m_emitterHalfDepth = 0.0;
    double m_emitterHalfHeight = 0.0;
    double m_emissionRate = 0.0;
    double m_emissionAngle = 0.0;
    uint32_t m_colorBirth = 0;
    uint32_t m_colorDeath = 0;
    double m_emitterStartTime = 0.0;
    double m_emitterRunTime = 0.0;
    double m_velocityMin = 0.0;
    double m_velocityMax = 0.0;
    double m_emitterHeading = 0.0;
    double m_emitterPitch = 0.0;
    std::vector<ParticleAffector> m_affectors;
    ParticleSystemValues m_system;

private:
    ParticleAffector* FindAffector(AffectorID id);
};
