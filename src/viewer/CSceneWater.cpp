// Water of the scene frame: the occlusion pass that measures how much water
// the view shows, the water state of the next frame, the mirrored scene in
// the reflection texture and the water surfaces themselves.
#include "viewer/CScene.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "core/MathConstants.h"
#include "platform/time/Clock.h"
#include "render/DefaultEffectTable.h"
#include "render/DynamicWater.h"
#include "render/GLCapabilities.h"
#include "scene/IDrawable.h"
#include "scenelayer/CSceneEntity.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "viewer/RenderView.h"
#include "viewer/ViewerGlobals.h"

using kmt::Vector3D;

namespace {

// Positions are measured from the centre of the sphere, so throughout these passes an altitude is
// a vector's length minus R.
constexpr double R = CCoordSystem::kEarthRadius;
// Sample counts of the most visible water surface: above the first the
// water is drawn, above the second it also reflects the scene.
constexpr uint32_t kWaterVisibleSamples = 100;
constexpr uint32_t kReflectionSamples = 1000;
// The occlusion pass never takes less than this (ms).
constexpr double kMinimumOcclusionBudget = 5.0;
// Occluders queried at most this long ago (ms) are water: they never stop
// the pass.
constexpr int32_t kWaterQueryTime = 2000;
// Reflections are drawn only below this eye altitude (metres).
constexpr double kReflectionCeiling = 100000.0;
constexpr int kReflectionSize = DynamicWater::kReflectionSize;

// The point with its altitude above the sphere mirrored at the water level.
Vector3D MirrorAtLevel(const Vector3D &p, double level) {
    // The point slides along its own radius, so only its altitude changes. With level 10, a point
    // at altitude 110 goes to 2 * 10 - 110 = -90, 100 below the level instead of 100 above. A
    // point at the centre has no radius to slide along and comes back unchanged.
    const double r = p.Length();
    if (r <= 0.0)
        return p;
    const double mirrored = R + 2.0 * level - (r - R);
    return p * (mirrored / r);
}

Vector3D Unit(Vector3D v) {
    v.Normalize();
    return v;
}

// out = a * b, 4 by 4 in GL column order.
void Multiply(const double *a, const double *b, double *out) {
    // The product applies b first, then a. Elements of out are written while a and b are still
    // being read, so out must not be the same array as either input.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[column * 4 + k];
            out[column * 4 + row] = sum;
        }
}

// The eye (the render origin) in the frame of a transform whose axes are
// orthonormal: the transposed rotation applied to the negated translation.
Vector3D EyeInFrame(const float *m) {
    // The axes are the columns m[0..2], m[4..6] and m[8..10]. With unrotated axes and a
    // translation of (0, 0, -5) the eye is at (0, 0, 5) in the frame.
    const Vector3D t(m[12], m[13], m[14]);
    return {-(m[0] * t.x + m[1] * t.y + m[2] * t.z), -(m[4] * t.x + m[5] * t.y + m[6] * t.z),
            -(m[8] * t.x + m[9] * t.y + m[10] * t.z)};
}

// Offers the view's water effect to the surfaces drawn in the scope.
class ActiveWaterScope {
public:
    // The previous pointer is taken before the new one is set, so scopes can nest and each puts
    // back what it found, on an early return as well.
    explicit ActiveWaterScope(DynamicWater *water) : m_previous(CurrentFrame().activeWater) {
        CurrentFrame().activeWater = water;
    }
    ~ActiveWaterScope() { CurrentFrame().activeWater = m_previous; }
    // A copy would restore the previous pointer a second time, at the end of its own life.
    ActiveWaterScope(const ActiveWaterScope &) = delete;
    ActiveWaterScope &operator=(const ActiveWaterScope &) = delete;

private:
    DynamicWater *m_previous;
};

} // namespace

// The view is recognised by its address, so a copy of a RenderView does not match and gets the
// shared m_water. A view whose own slot is empty gets it too. The result can be null, and callers
// check for it.
DynamicWater *CScene::ViewWater(const RenderView &view) const {
    if (m_window) {
        for (int i = 0; i < kViewWaterCount; ++i)
            if (&m_window->Views().GetView(i) == &view && m_viewWater[size_t(i)])
                return m_viewWater[size_t(i)].get();
    }
    return m_water.get();
}

bool CScene::PanoramaCaptureRunning() const {
    return m_window && m_window->Capture().Tiling().panorama;
}

// Queries the occluders in ascending order of their occlusion time until the time budget is spent.
// The list must hold no null pointers: the sort calls into its entries unchecked. msPerTick
// converts the performance counter's ticks to milliseconds.
void CScene::IssueOcclusionQueries(const std::vector<IDrawable *> &occluders, double budgetMs,
                                   double msPerTick) {
    FrameContext &frame = CurrentFrame();
    // Cleared ahead of the early returns, so that a pass that issues no queries does not leave an
    // older count for UpdateWaterState to read.
    frame.waterSamples = 0;
    if (!m_occlusionQueries || !glGenQueries || !glBeginQuery || !glEndQuery ||
        !glGetQueryObjectuiv || occluders.empty() || !m_effects)
        return;
    const double budget = std::max(budgetMs, kMinimumOcclusionBudget);
    int64_t start = 0;
    platform::QueryPerformanceCounter(&start);
    std::vector<IDrawable *> ordered(occluders);
    std::stable_sort(ordered.begin(), ordered.end(), [](IDrawable *a, IDrawable *b) {
        // Compared as unsigned, a negative time would become a huge value and sort last. The small
        // times that cannot stop the pass thus come first, and the stable sort keeps the caller's
        // order among equal times.
        return static_cast<uint32_t>(a->GetOcclusionTime()) <
               static_cast<uint32_t>(b->GetOcclusionTime());
    });
    // One query object is created on first use and kept for later passes; the frame context hands
    // its name to whoever draws the occluders.
    if (m_occlusionQuery == 0)
        glGenQueries(1, &m_occlusionQuery);
    frame.occlusionQuery = m_occlusionQuery;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_DEPTH_TEST);
    // Surfaces at exactly the depth already in the buffer still pass. With depth and colour writes
    // off, the occluders are measured without changing the picture.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    {
        EffectRun run(*m_effects);
        for (IDrawable *occluder : ordered) {
            Effect *effect = run.Use(occluder->GetEffectIndex());
            if (!effect)
                continue;
            effect->PushMatrix();
            occluder->OcclusionQuery();
            effect->PopMatrix();
            // The clock is read after the query, so the occluder that exceeds the budget has still
            // been measured. A budget of 3 is raised to 5 ms; at 0.0001 ms per tick, 60000 ticks
            // make 6 ms and end the loop.
            if (occluder->GetOcclusionTime() > kWaterQueryTime) {
                int64_t now = 0;
                platform::QueryPerformanceCounter(&now);
                if (double(now - start) * msPerTick > budget)
                    break;
            }
        }
    }
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPopAttrib();
}

void CScene::UpdateWaterState() {
    if (!waterSupported)
        return;
    // Both flags fall back to off before the setting is checked, so switching dynamic water off
    // also stops its reflections.
    m_waterVisible = false;
    m_reflectionOn = false;
    if (!g_renderSettings.dynamicWater)
        return;
    const uint32_t samples = CurrentFrame().waterSamples;
    // 100 samples are not enough and 101 are; the reflection likewise needs 1001. During a
    // panorama capture a single sample makes the water visible, but it does not switch on this
    // reflection flag.
    m_waterVisible = samples > kWaterVisibleSamples || (samples > 0 && PanoramaCaptureRunning());
    m_reflectionOn = m_waterVisible && samples > kReflectionSamples;
}

void CScene::ViewPrepass() {
    RenderView *view = g_currentView();
    if (!waterSupported || !view)
        return;
    DynamicWater *water = ViewWater(*view);
    // The order of the conditions matters: Update runs only for visible water, and the bump map is
    // rendered again only when Update returns true.
    if (water && m_waterVisible && water->Update(g_frameTime()))
        water->RenderBumpMap();
    if (m_reflectionOn)
        DrawReflection(*view);
}

void CScene::PrepareWater() {
    if (!waterSupported || !m_water)
        return;
    const bool panorama = PanoramaCaptureRunning();
    // A running panorama capture overrides both flags, so its tiles get the bump map and the
    // reflection even when the sample count is zero.
    if ((m_waterVisible || panorama) && m_water->Update(g_frameTime()))
        m_water->RenderBumpMap();
    RenderView *view = g_currentView();
    if (!view || !(m_reflectionOn || panorama))
        return;
    // Switched off before DrawReflection, which saves and restores the whole attribute state: on
    // return multisampling is still off and has to be enabled again here.
    const bool multisample = g_hardwareAntialiasMode != 0;
    if (multisample)
        glDisable(GL_MULTISAMPLE);
    DrawReflection(*view);
    if (multisample)
        glEnable(GL_MULTISAMPLE);
}

// Renders the scene as seen from below the water level by changing the view in place, because the
// drawing methods called here take their camera from it. The pose, render origin, modelview and
// published eye must all be put back at the end, so a new early return must not skip that part.
void CScene::DrawReflection(RenderView &view) {
    DynamicWater *water = ViewWater(view);
    if (!water || !water->GetReflectionTexture())
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Into the reflection texture's own frame buffer: the window's (or the
    // capture's) stays as it was.
    water->BeginReflection();
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);

    // The camera mirrored at the water level.
    const double level = CurrentFrame().waterLevel;
    const CameraPose saved = view.pose;
    const Vector3D savedOrigin = view.RenderOrigin();
    double savedModelview[16];
    std::copy_n(view.modelview, 16, savedModelview);
    const Vector3D savedEye = g_eyePosition()[0];
    const double eyeAltitude = saved.eye.Length() - R;
    const double d = level - eyeAltitude;
    const Vector3D mirroredEye = MirrorAtLevel(saved.eye, level);
    // The view direction is mirrored through two points, the eye and a point one unit ahead of it.
    // Looking straight down from altitude 100 at level 0, they land at -100 and -99, so the
    // mirrored camera looks straight up.
    const Vector3D mirroredTarget = MirrorAtLevel(saved.eye + saved.forward, level);
    CameraPose mirrored = saved;
    mirrored.eye = mirroredEye;
    mirrored.forward = Unit(mirroredTarget - mirroredEye);
    // Both axes are rebuilt by cross products, right first because up needs it. The three stay
    // orthonormal, as the rotation below requires.
    mirrored.right = Unit(mirrored.forward ^ saved.up);
    mirrored.up = Unit(mirrored.right ^ mirrored.forward);
    view.pose = mirrored;
    // With the render origin at the mirrored eye, the modelview needs no translation and the
    // rotation alone is loaded.
    view.SetRenderOrigin(mirroredEye);
    PublishEyePosition(mirroredEye);
    // Written column by column: the rows of the matrix are right, up and minus forward, since
    // OpenGL looks along negative z.
    const double rotation[16] = {mirrored.right.x,
                                 mirrored.up.x,
                                 -mirrored.forward.x,
                                 0.0,
                                 mirrored.right.y,
                                 mirrored.up.y,
                                 -mirrored.forward.y,
                                 0.0,
                                 mirrored.right.z,
                                 mirrored.up.z,
                                 -mirrored.forward.z,
                                 0.0,
                                 0.0,
                                 0.0,
                                 0.0,
                                 1.0};
    std::copy_n(rotation, 16, view.modelview);
    glMatrixMode(GL_MODELVIEW);
    // The attribute stack does not hold matrices, so both matrix stacks are pushed separately.
    glPushMatrix();
    glLoadMatrixd(rotation);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();

    const double farDistance = 2.0 * GetGLCapabilities().farDistance;
    // Sets the projection and the depth and culling state for drawing into the reflection. It runs
    // again before the lists, so they do not depend on what DrawSky left behind. The stored
    // projection is read later by DrawWaterSurfaces.
    const auto widenedPerspective = [&] {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        m_reflectionPass = true;
        ScenePerspective(view, 1.0, farDistance);
        m_reflectionPass = false;
        glGetDoublev(GL_PROJECTION_MATRIX, m_reflectionProjection);
        glMatrixMode(GL_MODELVIEW);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
    };
    bool drawLists = false;
    if (eyeAltitude < kReflectionCeiling) {
        if (g_renderSettings.atmosphere) {
            widenedPerspective();
            m_reflectionPass = true;
            DrawSky(view, eyeAltitude);
            m_reflectionPass = false;
            // The lists are skipped only when transparent drawables are all there is: no opaque
            // ones and no water surface queued.
            const bool nothingToMirror = RenderList(view, 0).empty() &&
                                         !RenderList(view, 1).empty() &&
                                         view.GetCullVisitor().GetWaterQueue().empty();
            drawLists = !nothingToMirror;
        } else {
            // Without the atmosphere the reflection shows the sky band alone.
            DrawReflectionSkyBand(view, eyeAltitude);
        }
    }
    if (drawLists) {
        widenedPerspective();
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(rotation);
        // Keeps what lies above the water level, in the eye-centred frame.
        const Vector3D upAtEye = Unit(mirroredEye);
        // The mirrored eye lies as far below the level as the real eye lies above it. For an eye
        // at 100 and level 0, d is -100, so only points at least 100 above the mirrored eye are
        // kept.
        const double plane[4] = {upAtEye.x, upAtEye.y, upAtEye.z, d};
        // OpenGL transforms the plane by the modelview current at this call, so the rotation must
        // already be loaded.
        glClipPlane(GL_CLIP_PLANE0, plane);
        glEnable(GL_CLIP_PLANE0);
        DrawRenderLists(view, 0, 1);
        DrawRenderLists(view, 1, 1);
        glDisable(GL_CLIP_PLANE0);
        glCullFace(GL_BACK);
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    water->EndReflection();
    glPopAttrib();

    std::copy_n(savedModelview, 16, view.modelview);
    view.pose = saved;
    view.SetRenderOrigin(savedOrigin);
    PublishEyePosition(savedEye);
    glViewport(view.viewport[0], view.viewport[1], view.viewport[2], view.viewport[3]);
}

void CScene::DrawReflectionSkyBand(const RenderView &view, double altitude) {
    const Vector3D down = Unit(view.pose.eye * -1.0);
    // h is the angle between straight down and the horizon, 90 degrees at altitude 0. Subtracting
    // the angle between straight down and the view direction leaves a, how far the horizon lies
    // above the view axis.
    const double h = std::asin(R / (std::fabs(altitude) + R));
    const double dot = view.pose.forward.Dot(down);
    // Rounding can push the dot product slightly outside -1 to 1, where acos would give NaN.
    const double d = dot > 1.0 ? 0.0 : std::acos(std::max(-1.0, dot));
    const double a = h - d;
    const double q = kmt::math::kPi / 4.0;
    if (a < -kmt::math::kPi / 8.0)
        return;
    const double size = kReflectionSize;
    // The texture's height stands for 45 degrees. With the horizon on the view axis, a is 0 and
    // the edge lies at 0.4 of the size; at 22.5 degrees it reaches -0.1, past the border, and the
    // band covers everything.
    const double edge = (0.9 - (a / q + 0.5)) * size;
    float alpha = 1.0f;
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    if (altitude > kHorizonAltitude || altitude < 0.0) {
        // The band fades out over the 50000 metres above kHorizonAltitude. Below altitude 0 alpha
        // stays 1.
        if (altitude > kHorizonAltitude)
            alpha = static_cast<float>(1.0 - (altitude - kHorizonAltitude) * 0.00002);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    // The grey falls from 0.9 at altitude 0 to 0.45 at 100000, the ceiling DrawReflection sets.
    const float grey = static_cast<float>((1.0 - altitude * 0.000005) * 0.9);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // y runs downwards from 0 at the top, so the blue vertices lie at the bottom border and the
    // grey ones at the horizon edge.
    glOrtho(0, size, size, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glBegin(GL_QUADS);
    glColor4f(0.35f, 0.53f, 0.8f, alpha);
    glVertex2d(0, size);
    glVertex2d(size, size);
    glColor4f(grey, grey, grey, alpha);
    glVertex2d(size, edge);
    glVertex2d(0, edge);
    glEnd();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void CScene::DrawWaterSurfaces(RenderView &view) {
    DynamicWater *water = ViewWater(view);
    if (!water || !m_effects)
        return;
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    water->BeginWater();
    // Unit 0 carries the bump map and unit 1 the reflection. Unit 0 is made active again before
    // the surfaces draw.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, water->GetBumpTexture());
    glEnable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, water->GetReflectionTexture());
    glEnable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    water->SetDefaultWaterColor();
    const std::vector<IDrawable *> &surfaces = view.GetCullVisitor().GetWaterQueue();
    // Surfaces set their own colour and eye on the view's effect.
    ActiveWaterScope active(water);
    if (!surfaces.empty()) {
        water->SetNormal(0.0f, 0.0f, 1.0f);
        for (IDrawable *surface : surfaces) {
            // The surface's default effect is fetched only for its matrix push and pop; a null
            // surface or one without an effect is skipped.
            Effect *effect = surface ? m_effects->Get(surface->GetEffectIndex()) : nullptr;
            if (!effect)
                continue;
            const kmt::Matrix4F transform = surface->GetRSMatrixEP();
            // A scene entity's frame may be scaled by its proxy: its own
            // inverse takes the eye there, where the transposed rotation
            // alone would not.
            auto *entity = dynamic_cast<CSceneEntity *>(surface);
            const Vector3D eye =
                entity ? entity->World2Local(view.pose.eye) : EyeInFrame(transform.m);
            // The eye and the matrix below are in the surface's own frame, so both must be set
            // anew before each Draw.
            water->SetEye(float(eye.x), float(eye.y), float(eye.z));
            double model[16], modelview[16], mvp[16];
            for (int i = 0; i < 16; ++i)
                model[i] = transform.m[i];
            // The products are formed in double and narrowed to float only at the end. The
            // projection is the one DrawReflection stored last, not the view's current one.
            Multiply(view.modelview, model, modelview);
            Multiply(m_reflectionProjection, modelview, mvp);
            float mvpF[16];
            for (int i = 0; i < 16; ++i)
                mvpF[i] = float(mvp[i]);
            water->SetModelViewProjection(mvpF);
            effect->PushMatrix();
            surface->SetPass(0);
            surface->Draw();
            effect->PopMatrix();
        }
    }
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    water->EndWater();
    glPopAttrib();
}
