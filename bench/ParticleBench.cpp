// Particle updates with the force and acceleration affectors on, 100 effects
// of a full pool (4097 records) each, against the memory-bandwidth peer: a
// memcpy of the same records, the bytes one update reads and writes.
// Drawing a full pool as camera-facing billboards on llvmpipe (immediate
// mode, as the pool draws) against the same quads, worked out the same way
// each frame, handed over as vertex arrays in one glDrawArrays.
//
// Run: build-release/bench/orbelune_bench --benchmark_filter=Particle
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <GL/glu.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "models/ParticleEffect.h"
#include "render/Effect.h"
#include "support/OffscreenTarget.h"

namespace {

// One update iteration covers 100 x 4097 = 409,700 records. The memcpy peer uses the same counts,
// which keeps the two rates comparable.
constexpr int kEffects = 100;
constexpr int kRecords = 4097;
constexpr double kStep = 0.016;

std::vector<std::unique_ptr<ParticleEffect>> FullEffects() {
    std::vector<std::unique_ptr<ParticleEffect>> effects;
    for (int i = 0; i < kEffects; ++i) {
        auto effect = std::make_unique<ParticleEffect>();
        effect->SeedRandom(uint32_t(i + 1));
        // With no emission the pool holds just the records allocated below, so the work per update
        // stays constant.
        effect->setEmittionRate(0.0);
        effect->setForceAffectorParameter(0.0, 1.0, 0.5);
        effect->setAccelAffectorParameter(0.0, 0.0, -9.8);
        effect->enableAffector(AffectorForce);
        effect->enableAffector(AffectorAcceleration);
        ParticleSystem &system = effect->getParticleSystem();
        // Long lives: every record stays alive through the run.
        system.lifetimeMin = system.lifetimeMax = 1.0e9f;
        // Speeds along x run from 0 to 409.6, so the records don't all carry the same values. The
        // pointer is used unchecked, which relies on the pool having room for all 4097.
        for (int r = 0; r < kRecords; ++r)
            system.allocParticle()->velocity = kmt::Vector3D(0.1 * r, 1.0, 2.0);
        effects.push_back(std::move(effect));
    }
    return effects;
}

void BM_ParticleUpdateWithAffectors(benchmark::State &state) {
    auto effects = FullEffects();
    for (auto _ : state) {
        for (auto &effect : effects)
            effect->update(kStep);
        benchmark::DoNotOptimize(effects[0]->getParticleSystem().particles[0].position);
    }
    // Dead records would make the updates cheaper while the item count still assumed a full pool,
    // so the result is rejected if the first effect lost any.
    if (effects[0]->getParticleSystem().LiveCount() != size_t(kRecords))
        state.SkipWithError("particles died during the run");
    state.SetItemsProcessed(state.iterations() * kEffects * kRecords);
    // Each record's size counts once, though it is both read and written; the memcpy peer counts
    // the same way.
    state.SetBytesProcessed(state.iterations() * kEffects * kRecords * int64_t(sizeof(Particle)));
}
BENCHMARK(BM_ParticleUpdateWithAffectors)->Unit(benchmark::kMillisecond);

void BM_ParticleRecordsMemcpyPeer(benchmark::State &state) {
    const size_t bytes = size_t(kRecords) * sizeof(Particle);
    std::vector<std::vector<uint8_t>> from(kEffects, std::vector<uint8_t>(bytes, 1));
    std::vector<std::vector<uint8_t>> to(kEffects, std::vector<uint8_t>(bytes, 0));
    for (auto _ : state) {
        for (int i = 0; i < kEffects; ++i)
            std::memcpy(to[i].data(), from[i].data(), bytes);
        benchmark::DoNotOptimize(to[0].data());
        // Makes the compiler treat all the copied bytes as observed, since DoNotOptimize above
        // names just the first buffer.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEffects * kRecords);
    state.SetBytesProcessed(state.iterations() * kEffects * int64_t(bytes));
}
BENCHMARK(BM_ParticleRecordsMemcpyPeer)->Unit(benchmark::kMillisecond);

constexpr int kDrawSide = 256;
constexpr double kEarthRadius = 6378137.0;

// A full pool spread 40 m across around its effect, 200 m under the eye.
void FillPool(ParticleSystem &system) {
    system.origin[0] = kEarthRadius;
    system.lifetimeMin = system.lifetimeMax = 1.0e9f;
    uint32_t seed = 7;
    auto next = [&seed] {
        // A linear congruential step that wraps at 32 bits. The low 8 bits are dropped and the
        // other 24 divided by 2^24, giving values from 0 up to but not including 1: seed 7 becomes
        // 1,025,555,898 and yields about 0.2388. The fixed seed repeats the same pool in each run.
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    for (int r = 0; r < kRecords; ++r) {
        Particle *p = system.allocParticle();
        p->position = kmt::Vector3D(40.0 * next() - 20.0, 40.0 * next() - 20.0, 10.0 * next());
        p->width = p->height = 0.5;
        p->color = kmt::Vector4D(0.6, 0.6, 0.6, 0.25);
    }
}

void BeginParticleFrame() {
    glViewport(0, 0, kDrawSide, kDrawSide);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The pool's draw leaves the depth test on when it ends.
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // At a distance of 200 a 30-degree view spans about 107 units over 256 pixels, so the 40-unit
    // pool covers roughly 96 pixels.
    gluPerspective(30.0, 1.0, 1.0, 1000.0);
    // Modelview must stay the current matrix on return, because ArrayBillboards::Draw pushes and
    // multiplies whichever stack is current.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Relative to the render origin, as the views draw.
    const kmt::Vector3D eye = kmt::Vector3D(kEarthRadius + 200.0, 0.0, 0.0) - CurrentRenderOrigin();
    // Looks back along -x at the pool, with z as up; the target point sets only the direction.
    gluLookAt(eye.x, eye.y, eye.z, eye.x - 1.0, eye.y, eye.z, 0, 0, 1);
}

// The peer: the pool's own quads (the same corners, colours and texture
// coordinates, with the same state) from arrays.
class ArrayBillboards {
public:
    void Draw(const ParticleSystem &system) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GLenum(system.blendDestination));
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_CULL_FACE);
        glPushMatrix();
        kmt::Matrix4D frame = system.LocalFrame();
        const kmt::Vector3D shift =
            kmt::Vector3D(system.origin[0], system.origin[1], system.origin[2]) -
            CurrentRenderOrigin();
        // Elements 12 to 14 are the translation of a column-major matrix. Subtracting the render
        // origin in doubles first keeps earth-radius offsets out of the modelview matrix.
        frame.m[12] = shift.x;
        frame.m[13] = shift.y;
        frame.m[14] = shift.z;
        glMultMatrixd(frame.m);
        GLdouble m[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, m);
        // The first two rows of the modelview are the camera's right and up axes in the particles'
        // own frame, so quads spanned by them face the viewer. The matrix has to be read after the
        // local frame is multiplied in.
        const kmt::Vector3D right(m[0], m[4], m[8]), up(m[1], m[5], m[9]);
        // The factor 2 applies to half the quad: with both scales at 1, a width of 0.5 gives a
        // half-vector of length 1 and a quad 2 units across.
        const double scale = 2.0 * system.sizeScale * system.systemScale;
        // clear() keeps the capacity, so later frames refill the arrays without allocating again.
        m_vertices.clear();
        m_colours.clear();
        m_texture.clear();
        for (const Particle &p : system.particles) {
            if (!p.alive)
                continue;
            const kmt::Vector3D h = right * (scale * p.width), k = up * (scale * p.height);
            const kmt::Vector3D c = p.position * system.systemScale;
            // Corners run lower left, lower right, upper right, upper left, the order of the
            // texture pairs in kCorners; changing one order means changing the other.
            const kmt::Vector3D corners[4] = {c - (h + k), c + (h - k), c + (h + k), c - (h - k)};
            static const float kCorners[8] = {0, 0, 1, 0, 1, 1, 0, 1};
            for (const kmt::Vector3D &corner : corners) {
                m_vertices.insert(m_vertices.end(), {float(corner.x), float(corner.y), float(corner.z)});
                m_colours.insert(m_colours.end(), {float(p.color.x), float(p.color.y),
                                                   float(p.color.z), float(p.color.w)});
            }
            m_texture.insert(m_texture.end(), kCorners, kCorners + 8);
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, m_vertices.data());
        glColorPointer(4, GL_FLOAT, 0, m_colours.data());
        glTexCoordPointer(2, GL_FLOAT, 0, m_texture.data());
        // Three floats make a vertex, so a full pool draws 4097 x 4 = 16,388 of them. GL reads the
        // vectors during this call, so they must not change after the pointers are set.
        glDrawArrays(GL_QUADS, 0, GLsizei(m_vertices.size() / 3));
        // glPopAttrib restores server state only, so the client arrays have to be switched off by
        // hand.
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glPopMatrix();
        glPopAttrib();
    }

private:
    std::vector<float> m_vertices;
    std::vector<float> m_colours;
    std::vector<float> m_texture;
};

// Arg 0: the pool's draw; 1: the arrays. Both must paint the same picture
// (at most one pixel in a thousand more than 2/255 apart).
void BM_ParticleDraw(benchmark::State &state) {
    test::OffscreenTarget target(kDrawSide, kDrawSide);
    if (!target.IsValid()) {
        state.SkipWithError("no GL context");
        return;
    }
    ParticleEffect effect;
    ParticleSystem &system = effect.getParticleSystem();
    FillPool(system);
    ArrayBillboards arrays;
    // A white puff texture, bound for both draws.
    GLuint puff = 0;
    glGenTextures(1, &puff);
    glBindTexture(GL_TEXTURE_2D, puff);
    const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                               255, 255, 255, 255, 255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // The default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete and not sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    auto paint = [&](bool bare) {
        BeginParticleFrame();
        if (bare)
            arrays.Draw(system);
        else
            system.draw(0);
        glFinish();
        return target.ReadRGBA();
    };
    // Both pictures are taken before timing and for either argument, so neither variant is
    // measured unless the two agree.
    const std::vector<uint8_t> ours = paint(false), bare = paint(true);
    int off = 0, painted = 0;
    for (size_t i = 0; i < ours.size(); i += 4) {
        painted += ours[i] > 0;
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(ours[i + c]) - int(bare[i + c])) > 2) {
                // A pixel counts once however many of its channels differ; alpha isn't compared.
                ++off;
                break;
            }
    }
    // In whole numbers, at least 3276 of the 65,536 pixels must be painted and at most 65 may
    // differ. The first limit stops two blank pictures from passing as equal.
    if (painted < kDrawSide * kDrawSide / 20 || off > kDrawSide * kDrawSide / 1000) {
        state.SkipWithError("the two draws paint different pictures");
        return;
    }
    const bool useArrays = state.range(0) == 1;
    for (auto _ : state) {
        BeginParticleFrame();
        if (useArrays)
            arrays.Draw(system);
        else
            system.draw(0);
        // Waits for the rendering to end, so the time covers the drawing and not just the handing
        // over of commands.
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error during the frames");
    glDeleteTextures(1, &puff);
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetLabel(useArrays ? "vertex arrays" : "immediate mode (ours)");
}
// Real time is used because llvmpipe rasterises on worker threads, whose work the main thread's
// CPU time would miss.
BENCHMARK(BM_ParticleDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
