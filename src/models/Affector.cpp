/*
 * Advances the velocity, colour and rotation of live particles by one time step, in place. The
 * force and acceleration versions read the active copies that begin() takes from the public
 * values, so a new setting counts only after the next begin().
 */
#include "models/Affector.h"

#include <algorithm>
#include <cmath>

#include "models/ParticleSystem.h"

using kmt::Vector3D;

void ForceAffector::apply(ParticleSystem &system, double seconds) {
    for (Particle &p : system.particles)
        if (p.alive)
            p.velocity += activeForce * (seconds * p.inverseMass);
}

void AccelAffector::apply(ParticleSystem &system, double seconds) {
    const Vector3D step = activeAcceleration * seconds;
    for (Particle &p : system.particles)
        if (p.alive)
            p.velocity += step;
}

void FluidFrictionAffector::apply(ParticleSystem &system, double seconds) {
    for (Particle &p : system.particles) {
        if (!p.alive)
            continue;
        const double r = radiusOverride > 0.0f ? radiusOverride : p.radius;
        const Vector3D relative = p.velocity - wind;
        const double speed = relative.Length();
        // Both terms are negative, so the push along `unit` goes against the motion relative to
        // the wind.
        const double force = -(quadraticDrag * r * r * speed * speed + linearDrag * r * speed);
        // At zero speed the relative vector is itself zero and gives no push; dividing it would
        // give NaN.
        const Vector3D unit = speed > 0.0 ? relative / speed : relative;
        Vector3D dv = unit * (force * p.inverseMass * seconds);
        // Drag slows a particle down to the wind's speed, never past it.
        const double change = dv.Length();
        // With speed 2 and change 5, dv is scaled by 0.4 to length 2.
        if (change > speed)
            dv *= speed / change;
        p.velocity += dv;
    }
}

void ColorFadeAffector::apply(ParticleSystem &system, double seconds) {
    auto fade = [seconds](double &component, double perSecond) {
        component = std::clamp(component + seconds * perSecond, 0.0, 1.0);
    };
    for (Particle &p : system.particles) {
        if (!p.alive)
            continue;
        fade(p.color.x, rate.x);
        fade(p.color.y, rate.y);
        fade(p.color.z, rate.z);
        fade(p.color.w, rate.w);
    }
}

void RotationAffector::apply(ParticleSystem &system, double seconds) {
    for (Particle &p : system.particles)
        if (p.alive)
            p.rotation() += seconds * p.angularSpeed;
}
