/*
 * Holds the particles of one effect in reusable slots, ages and moves them, and draws them as
 * blended quads. allocParticle fills a slot from the template, update interpolates its colour and
 * size until its lifetime ends, and the free list then offers the slot again. Positions are local
 * to the effect; draw places them with a frame of east, north and up, or with the rotation of the
 * object carrying the effect. Slots are known by index because growth of the vector can move them.
 */
#include "models/ParticleSystem.h"

#include <GL/glew.h>

#include <algorithm>

#include "models/Emitter.h"
#include "models/ParticleEffect.h"
#include "render/Effect.h"

using kmt::Vector3D;
using kmt::Vector4D;

namespace {

// birth + (death - birth) x t, each component in single precision.
double LerpF(double birth, double death, double t) {
    // From 1 to 0 at t = 0.25 this gives 0.75.
    return static_cast<float>(birth + (death - birth) * t);
}

// A range draw of the 15-bit generator in single precision.
float RandomInRange(RandomSource::Generator &random, float low, float high) {
    // A draw of 0 gives low and one of kMax gives high, so both ends can occur.
    return low + static_cast<float>(random.Next()) * (high - low) /
                     static_cast<float>(RandomSource::kMax);
}

} // namespace

ParticleSystem::ParticleSystem() = default;

// Returns null when no slot is free and the pool may not grow, so callers must check. The pointer
// holds until a later call makes the vector grow.
Particle *ParticleSystem::allocParticle() {
    Particle *particle;
    if (!freeList.empty()) {
        // The slot freed longest ago is used first. The template overwrites all of it, so no age
        // or flag of its former particle remains.
        particle = &particles[freeList.front()];
        freeList.pop_front();
        *particle = particleTemplate;
    } else {
        if (particles.size() > static_cast<size_t>(limit))
            return nullptr;
        particles.push_back(particleTemplate);
        particle = &particles.back();
    }
    // Two draws in a fixed order: swapping them would change every replay of a seed.
    particle->lifetime = RandomInRange(random, lifetimeMin, lifetimeMax);
    particle->angularSpeed = RandomInRange(random, angularSpeedMin, angularSpeedMax);
    particle->alive = 1;
    // Set after the template was copied, which would otherwise overwrite the pool's sizes.
    particle->widthBirth = widthBirth;
    particle->heightBirth = heightBirth;
    particle->widthDeath = widthDeath;
    particle->heightDeath = heightDeath;
    // The mean of the birth width and height serves as radius: width 1 and height 3 give 2, and
    // with density 1 a mass of about 33.5. Size and density have to be above zero, since the
    // inverse divides by the mass.
    const float r = static_cast<float>((widthBirth + heightBirth) / 2.0);
    // 4/3 pi r^3 of a sphere of that radius.
    particle->mass = static_cast<float>(r * r * r * 4.1885619326233865 * density);
    particle->inverseMass = 1.0f / particle->mass;
    return particle;
}

void ParticleSystem::killParticle(size_t index) {
    if (index < particles.size())
        particles[index].killed = 1;
}

// Does not look for duplicates: an index queued twice would give one slot to two particles. update
// clears alive first, so it queues a slot once per life.
void ParticleSystem::recycleParticle(size_t index) {
    if (index < particles.size())
        freeList.push_back(static_cast<uint32_t>(index));
}

void ParticleSystem::update(double seconds) {
    for (size_t i = 0; i < particles.size(); ++i) {
        Particle &p = particles[i];
        if (!p.alive)
            continue;
        p.age += seconds;
        const double t = p.age / p.lifetime;
        // At exactly 1 the particle still shows its death colour and size; past that its slot is
        // freed and it does not move again.
        if (t > 1.0) {
            p.alive = 0;
            p.age = 0.0;
            recycleParticle(i);
            continue;
        }
        p.color = Vector4D(LerpF(p.colorBirth.x, p.colorDeath.x, t),
                           LerpF(p.colorBirth.y, p.colorDeath.y, t),
                           LerpF(p.colorBirth.z, p.colorDeath.z, t),
                           LerpF(p.colorBirth.w, p.colorDeath.w, t));
        p.width = LerpF(p.widthBirth, p.widthDeath, t);
        p.height = LerpF(p.heightBirth, p.heightDeath, t);
        p.position += p.velocity * seconds;
    }
    RecomputeBox();
}

void ParticleSystem::RecomputeBox() {
    // Starts from a unit cube around the local origin, so an empty pool still has a box. Particle
    // positions extend it; their quad sizes do not count.
    boxMin = Vector3D(-0.5, -0.5, -0.5);
    boxMax = Vector3D(0.5, 0.5, 0.5);
    for (const Particle &p : particles) {
        if (!p.alive)
            continue;
        boxMin = Vector3D(std::min(boxMin.x, p.position.x), std::min(boxMin.y, p.position.y),
                          std::min(boxMin.z, p.position.z));
        boxMax = Vector3D(std::max(boxMax.x, p.position.x), std::max(boxMax.y, p.position.y),
                          std::max(boxMax.z, p.position.z));
    }
    boxState = 1;
}

size_t ParticleSystem::LiveCount() const {
    return static_cast<size_t>(
        std::count_if(particles.begin(), particles.end(), [](const Particle &p) { return p.alive; }));
}

void ParticleSystem::SetBillboardType(int32_t type) {
    // An unknown type is stored, but the previous draw function stays in use.
    billboardType = type;
    if (type == CameraFacing)
        drawFunctor = &ParticleSystem::DrawCameraFacing;
    else if (type == VelocityAligned)
        drawFunctor = &ParticleSystem::DrawVelocityAligned;
}

kmt::Matrix4D ParticleSystem::LocalFrame() const {
    // East, north and up at the effect: z of the local frame is the local
    // vertical.
    Vector3D world(origin[0], origin[1], origin[2]);
    Vector3D up = world;
    up.Normalize();
    // At (1, 0, 0) up is x, the globe's axis crossed with it gives y as east, and up crossed with
    // east gives z as north.
    Vector3D east = Vector3D(0.0, 0.0, 1.0) ^ up;
    east.Normalize();
    Vector3D north = up ^ east;
    north.Normalize();
    kmt::Matrix4D frame;
    frame.Set(east.x, east.y, east.z, 0.0, north.x, north.y, north.z, 0.0, up.x, up.y, up.z, 0.0,
              world.x, world.y, world.z, 1.0);
    if (effect) {
        if (CRenderable *carrier = effect->GetAttachParent()) {
            // Takes the carrier's three axes and keeps the translation, so the particles turn with
            // the carrier but stay at the effect's own position.
            const kmt::Matrix4F carried = carrier->GetRSMatrixEP();
            for (int column = 0; column < 3; ++column)
                for (int row = 0; row < 3; ++row)
                    frame.m[column * 4 + row] = carried.m[column * 4 + row];
        }
    }
    return frame;
}

void ParticleSystem::draw(uint8_t pass) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Particles are still tested against the scene's depth but do not write it, so overlapping
    // quads do not cut holes in one another.
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, static_cast<GLenum>(blendDestination));
    glEnable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glPushMatrix();

    kmt::Matrix4D frame = LocalFrame();
    // Subtracted in doubles before the matrix goes to GL: around 6,378,137 a float has steps of
    // 0.5, which would make the particles jitter.
    const Vector3D eyeRelative = Vector3D(origin[0], origin[1], origin[2]) - CurrentRenderOrigin();
    frame.m[12] = eyeRelative.x;
    frame.m[13] = eyeRelative.y;
    frame.m[14] = eyeRelative.z;
    modelMatrix = frame;
    glMultMatrixd(frame.m);

    if (pass == kOutlinePass)
        DrawEmitterOutline();
    else
        (this->*drawFunctor)();

    glPopMatrix();
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPopAttrib();
    // Set after the pop, so depth writing and testing are on afterwards, whatever the caller had
    // before.
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

void ParticleSystem::DrawCameraFacing() {
    DrawQuads(false);
}

void ParticleSystem::DrawVelocityAligned() {
    DrawQuads(true);
}

void ParticleSystem::DrawQuads(bool velocityAligned) {
    GLdouble m[16];
    // Has to follow glMultMatrixd. The first two rows of the matrix are the screen's right and up
    // axes in local coordinates, and the negated third is the direction of view, so camera-facing
    // quads need no further rotation.
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    const Vector3D right(m[0], m[4], m[8]);
    const Vector3D upAxis(m[1], m[5], m[9]);
    const Vector3D towardEye(-m[2], -m[6], -m[10]);
    const double scale = 2.0 * sizeScale * systemScale;
    glBegin(GL_QUADS);
    for (const Particle &p : particles) {
        if (!p.alive)
            continue;
        Vector3D r = right;
        Vector3D u = upAxis;
        if (velocityAligned) {
            // A particle at rest keeps the zero axis: its quad is degenerate.
            Vector3D v = p.velocity;
            v.Normalize();
            r = v ^ towardEye;
            u = v;
        }
        // h and k reach from the centre to the edges: with both scales 1 and width 1, h is 2 long
        // and the quad 4 wide.
        const Vector3D h = r * (scale * p.width);
        const Vector3D k = u * (scale * p.height);
        const Vector3D c = p.position * systemScale;
        glColor4d(p.color.x, p.color.y, p.color.z, p.color.w);
        // The corners run once round the quad in the same order as the texture coordinates below;
        // changing one list alone would twist the image.
        const Vector3D corners[4] = {c - (h + k), c + (h - k), c + (h + k), c - (h - k)};
        const double texture[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) {
            glTexCoord2dv(texture[i]);
            glVertex3d(corners[i].x, corners[i].y, corners[i].z);
        }
    }
    glEnd();
}

void ParticleSystem::DrawEmitterOutline() {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glLineWidth(2.0f);
    glColor4d(1.0, 1.0, 0.0, 1.0);
    // The identity rotation stands in when there is no emitter to ask.
    Quaternion orientation{1.0, 0.0, 0.0, 0.0};
    if (effect && effect->getEmitter())
        orientation = effect->getEmitter()->orientation;
    const Vector3D half = emitterBoxSize * 0.5;
    // Signs of -1 and 1 select a corner, which is then rotated: a box of (2, 4, 6) has its corner
    // (1, 1, 1) at (1, 2, 3) before the rotation.
    auto corner = [&](double sx, double sy, double sz) {
        const Vector3D p =
            orientation.Rotate(Vector3D(sx * half.x, sy * half.y, sz * half.z));
        glVertex3d(p.x, p.y, p.z);
    };
    const double ring[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // Two loops draw the faces at the ends of z, and the four lines after them join the loops,
    // twelve edges in all.
    for (double sz : {-1.0, 1.0}) {
        glBegin(GL_LINE_LOOP);
        for (const auto &xy : ring)
            corner(xy[0], xy[1], sz);
        glEnd();
    }
    glBegin(GL_LINES);
    for (const auto &xy : ring) {
        corner(xy[0], xy[1], -1.0);
        corner(xy[0], xy[1], 1.0);
    }
    glEnd();
}
