#include "models/ParticleEffect.h"

#include "scene/NodeVisitor.h"

long ParticleEffect::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(ParticleEffect &node) {
    return apply(static_cast<CRenderable &>(node));
}

ParticleEffect::ParticleEffect() {
    for (AffectorID id : {AffectorForce, AffectorAcceleration, AffectorWind}) {
        ParticleAffector affector;
        affector.id = id;
        m_affectors.push_back(affector);
    }
}

void ParticleEffect::emitterStart(double time) {
    ScopedLock lock(*this);
    m_emitterStartTime = time;
    m_emitterRunTime = 0.0;
}

void ParticleEffect::setEmitterOrientation(double heading, double pitch) {
    ScopedLock lock(*this);
    m_emitterHeading = heading;
    m_emitterPitch = pitch;
}

ParticleAffector *ParticleEffect::FindAffector(AffectorID id) {
    for (ParticleAffector &affector : m_affectors)
        if (affector.id == id)
            return &affector;
    return nullptr;
}

void ParticleEffect::enableAffector(AffectorID id) {
    ScopedLock lock(*this);
    for (ParticleAffector &affector : m_affectors)
        if (id == AffectorAll || affector.id == id)
            affector.active = true;
}

void ParticleEffect::setForceAffectorParameter(double x, double y, double z) {
    ScopedLock lock(*this);
    if (ParticleAffector *force = FindAffector(AffectorForce)) {
        force->parameters[0] = x;
        force->parameters[1] = y;
        force->parameters[2] = z;
    }
}

void ParticleEffect::setAccelAffectorParameter(double x, double y, double z) {
    ScopedLock lock(*this);
    if (ParticleAffector *accel = FindAffector(AffectorAcceleration)) {
        accel->parameters[0] = x;
        accel->parameters[1] = y;
        accel->parameters[2] = z;
    }
}
