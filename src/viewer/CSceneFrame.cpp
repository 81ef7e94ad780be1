// One view's scene frame: the background chosen by the eye's altitude, the
// globe, and the passes that follow it (ScenePassPlan decides which run).
#include "viewer/CScene.h"

#include "render/FixedFunctionScope.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "core/FrameValues.h"
#include "core/Quaternion.h"
#include "labels/TextRenderActive.h"
#include "platform/time/Clock.h"
#include "render/Atmosphere.h"
#include "render/Effect.h"
#include "render/GLSLProgram.h"
#include "render/GLStar.h"
#include "render/SphereMesh.h"
#include "render/TightUnpackAlignment.h"
#include "render/Weather.h"
#include "scene/TerrainProjector.h"
#include "terrain/CTerrainLodEngine.h"
#include "terrain/CTerrainManager.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "viewer/RenderView.h"
#include "viewer/TerrainViewer.h"

namespace {

constexpr double R = CCoordSystem::kEarthRadius;
constexpr double kMegametre = 1000000.0;
// The sky dome switches between its coarse and fine mesh here (metres).
constexpr double kSkySphereFineBelow = 1594534.25;
// Radii of the horizon glow rings and the depth-only horizon cone.
constexpr double kGlowMiddle = 6458137.0;
constexpr double kGlowInner = kGlowMiddle - 180000.0;
constexpr double kGlowOuter = kGlowMiddle + 260000.0;

// The underground grid: a 64 x 64 texture with white lines along its first
// two rows and columns over the ground colour, repeated 200 times over a
// square of 240 km 1000 m under the sphere (cells of 1.2 km).
constexpr uint8_t kUndergroundGround[3] = {80, 90, 100};
constexpr int kUndergroundTextureSide = 64;
constexpr int kUndergroundLineTexels = 2;
constexpr double kUndergroundGridRadius = R - 1000.0;
constexpr double kUndergroundGridHalfSide = 120000.0;
constexpr double kUndergroundRepeats = 200.0;
constexpr double kUndergroundCellsPerRadian = 5000.0;

uint32_t MakeUndergroundGridTexture() {
    constexpr int side = kUndergroundTextureSide;
    std::vector<uint8_t> rgb(size_t(side) * side * 3);
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column) {
            const bool line = row < kUndergroundLineTexels || column < kUndergroundLineTexels;
            uint8_t *texel = &rgb[(size_t(row) * side + size_t(column)) * 3];
            for (int c = 0; c < 3; ++c)
                texel[c] = line ? 255 : kUndergroundGround[c];
        }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    {
        TightUnpackAlignment rows;
        gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, side, side, GL_RGB, GL_UNSIGNED_BYTE,
                          rgb.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// Restores the projection matrix and the model-view matrix on exit.
class MatrixScope {
public:
    MatrixScope() {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
    }
    ~MatrixScope() {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    MatrixScope(const MatrixScope &) = delete;
    MatrixScope &operator=(const MatrixScope &) = delete;
};

kmt::Vector3D RotateAboutAxis(const kmt::Vector3D &v, const kmt::Vector3D &axis, double angle) {
    return Quaternion::FromAngleAxis(angle, axis).Rotate(v);
}

// Up at the eye turned about the right vector down to the horizon.
kmt::Vector3D HorizonDirection(const kmt::Vector3D &upAtEye, const kmt::Vector3D &right,
                               double altitude) {
    const double angle = std::acos(R / (std::max(altitude, 0.0) + R));
    return RotateAboutAxis(upAtEye, right, angle);
}

} // namespace

const CaptureTiling *CScene::CaptureFrustum() const {
    if (!m_window)
        return nullptr;
    const CaptureTiling &capture = m_window->Capture().Tiling();
    return capture.tiling ? &capture : nullptr;
}

void CScene::ScenePerspective(const RenderView &view, double zNear, double zFar) const {
    // The reflection draws the whole mirrored view into its own corner of
    // the buffer, once per capture: it never takes a tile's share.
    const CaptureTiling *capture = m_reflectionPass ? nullptr : CaptureFrustum();
    double fovY = view.fovY;
    double aspect = view.aspect;
    // A perspective capture (kind 1) draws a picture of its own opening,
    // which a panorama's slices do not share with the view.
    const CaptureTiling *opening = capture && capture->kind == 1 ? capture : nullptr;
    if (m_reflectionPass && PanoramaCaptureRunning())
        opening = &m_window->Capture().Tiling();
    if (opening) {
        fovY = opening->fovY;
        aspect = opening->aspect;
    }
    if (m_reflectionPass) {
        // The mirrored scene is looked up with wobbles: it covers a little
        // more than the view.
        const double half = fovY * kmt::math::kPi / 360.0;
        fovY = 2.0 * std::atan(1.25 * std::tan(half)) * 180.0 / kmt::math::kPi;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (capture) {
        // A tiled capture draws the scene through the tile's share of the
        // picture's frustum; the sky, the stars and the sky sphere take the
        // same share of their own perspective, else every tile would show
        // the whole sky.
        CaptureTiling tile = *capture;
        tile.SetPerspective(float(fovY), float(aspect), float(zNear), float(zFar));
        tile.aspect = float(aspect);
        tile.ComputeTileFrustum();
        glFrustum(tile.tileLeft, tile.tileRight, tile.tileBottom, tile.tileTop, zNear, zFar);
    } else {
        gluPerspective(fovY, aspect, zNear, zFar);
    }
    glMatrixMode(GL_MODELVIEW);
}

namespace {

// Positions of scene texts are floats relative to the text origin, which
// follows the eye once it is more than about 316 m away.
constexpr double kTextOriginReach2 = 100000.0;

} // namespace

TextViewRecord CScene::MakeTextViewRecord(const RenderView &view,
                                          const kmt::Vector3D &previousOrigin) {
    TextViewRecord record;
    for (int i = 0; i < 4; ++i)
        record.viewport[i] = view.viewport[i];
    record.eye = view.pose.eye;
    record.forward = view.pose.forward;
    record.up = view.pose.up;
    record.right = view.pose.right;
    GetPerspectiveFrustum(view.projection, record.frustum[0], record.frustum[1],
                          record.frustum[2], record.frustum[3], record.frustum[4],
                          record.frustum[5]);
    record.textOrigin = (previousOrigin - record.eye).LengthSquared() > kTextOriginReach2
                            ? record.eye
                            : previousOrigin;
    record.renderOffset = -view.RenderOrigin();
    return record;
}

void CScene::BeginTextPass(RenderView &view) {
    TextViewRecord record = MakeTextViewRecord(view, view.textPass.GetViewOrigin());
    // The origin the drawing subtracts: the view being drawn's, or a capture
    // tile's.
    record.renderOffset = -CurrentRenderOrigin();
    // A tiled capture lays the texts out over the tile it draws.
    if (const CaptureTiling *capture = CaptureFrustum()) {
        record.viewport[0] = 0;
        record.viewport[1] = 0;
        record.viewport[2] = int32_t(capture->tileWidth);
        record.viewport[3] = int32_t(capture->tileHeight);
    }
    view.textPass.BeginFrame(record);
}

void CScene::DrawTextPass(RenderView &view) {
    MatrixScope matrices;
    FixedFunctionScope fixedFunction;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(view.projection);
    view.LoadModelview();
    view.textPass.Render(double(g_frameTime().load()));
    view.textPass.EndFrame();
}

SceneFrameConditions CScene::FrameConditions(const RenderView &view) const {
    SceneFrameConditions c;
    c.altitude = view.pose.eye.Length() - R;
    c.heightAboveGround = view.pose.heightAboveGround;
    c.atmosphereSetting = g_renderSettings.atmosphere;
    c.glslSupported = GLSLProgram::isSupported();
    c.terrainOpacity = terrainOpacity;
    c.weatherType = g_renderSettings.weatherType;
    c.waterVisible = m_waterVisible;
    c.hasPois = PoiCount() > 0;
    // Mode 6 clears its views to its own colour and draws no background.
    c.layoutMode6 = m_window && m_window->Views().GetLayoutMode() == 6;
    // A running capture draws on its own thread under the GL lock, the
    // frames of the window wait for it: the flags are the capture's.
    if (m_window) {
        const CaptureTiling &capture = m_window->Capture().Tiling();
        c.profileCapture = capture.profile;
        c.panoramaCapture = capture.panorama;
    }
    return c;
}

void CScene::RenderViewFrame(bool *cameraChanged) {
    CurrentFrame().viewChanging.store(cameraChanged && *cameraChanged);
    RenderView *view = g_currentView();
    if (!IsWindowRunning() || !view)
        return;
    m_triangleCount = 0;
    m_batchCount = 0;
    const kmt::Vector3D eyeWorld = view->pose.eye;
    m_horizonDistance = std::sqrt(std::max(0.0, eyeWorld.LengthSquared() - R * R));
    const SceneFrameConditions conditions = FrameConditions(*view);
    // Texts shown while this view draws join the view's own pass; a frame
    // without a text pass (mode 6, profile and panorama captures) takes
    // none, so nothing waits in the pass for a frame that never draws it.
    ActiveTextPassScope activeTexts(DrawsTextPass(conditions) ? &view->textPass : nullptr);
    const std::vector<ScenePass> passes = PlanScenePasses(conditions);
    if (m_passRecorder)
        m_passRecorder(passes);

    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glClearColor(0, 0, 0, 1);
    const bool atmosphere = UsesAtmosphere(conditions);
    if (atmosphere && m_atmosphere) {
        m_atmosphere->SetLightDirection({sunDirection[0], sunDirection[1], sunDirection[2]});
        m_atmosphere->AdvanceSun();
        m_atmosphere->SetCameraPosition(eyeWorld);
    }
    bool depthRestored = false;
    for (ScenePass pass : passes) {
        if (!depthRestored && pass >= ScenePass::Underground) {
            if (pass != ScenePass::Underground) {
                glEnable(GL_DEPTH_TEST);
                glDepthMask(GL_TRUE);
                depthRestored = true;
            }
        }
        DrawPass(pass, *view, conditions, atmosphere);
    }
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    m_lastEye = eyeWorld;
}

void CScene::DrawPass(ScenePass pass, RenderView &view, const SceneFrameConditions &c,
                      bool atmosphere) {
    switch (pass) {
    case ScenePass::Stars:
        DrawStars(view);
        break;
    case ScenePass::Sky:
        DrawSky(view, c.altitude);
        break;
    case ScenePass::SkySphere:
        DrawSkySphere(view, c.altitude);
        if (!atmosphere) {
            glDepthMask(GL_TRUE);
            glEnable(GL_TEXTURE_2D);
        }
        break;
    case ScenePass::SkyBand:
        DrawSkyBand(view, c.altitude);
        glDepthMask(GL_FALSE);
        break;
    case ScenePass::Terrain:
        glDepthMask(GL_TRUE);
        glColor4f(1, 1, 1, 1);
        DrawTerrain(view, c.altitude, atmosphere);
        if (!atmosphere) {
            glEnable(GL_CULL_FACE);
            glDepthMask(GL_FALSE);
            glDisable(GL_DEPTH_TEST);
        }
        break;
    case ScenePass::HorizonCone:
        DrawHorizonCone(view, c.altitude);
        break;
    case ScenePass::HorizonGlow:
        DrawHorizonGlow(view, c.altitude);
        break;
    case ScenePass::Underground:
        DrawUnderground(view);
        break;
    case ScenePass::TranslucentTerrain:
        DrawTranslucentTerrain(view, c, atmosphere);
        break;
    case ScenePass::Water:
        DrawWaterSurfaces(view);
        break;
    case ScenePass::RenderList0:
        if (DrawsTextPass(c))
            BeginTextPass(view);
        DrawRenderLists(view, 0, 0);
        break;
    case ScenePass::Focused:
        DrawFocusedObjects(view);
        DrawFocusedProxies(view);
        break;
    case ScenePass::ScreenTexts:
        DrawTexts(view);
        break;
    case ScenePass::OcclusionQueries:
        IssueOcclusionQueries(view.GetCullVisitor().GetOccluders(), 5.0, m_msPerTick);
        break;
    case ScenePass::RenderList1:
        DrawRenderLists(view, 1, 0);
        break;
    case ScenePass::SnapPoint:
        TerrainViewer::instance().render.DrawSnapPoint();
        break;
    case ScenePass::TextPass: {
        DrawTextPass(view);
        // The weather clock steps with every frame that reaches this pass.
        const uint32_t now = platform::timeGetTime();
        m_weatherElapsedMs = m_weatherClockStarted ? now - m_lastWeatherTime : 0;
        m_lastWeatherTime = now;
        m_weatherClockStarted = true;
        break;
    }
    case ScenePass::Weather:
        DrawWeather(view, c);
        break;
    case ScenePass::Pois:
        DrawPois();
        break;
    default:
        break;
    }
}

void CScene::DrawStars(RenderView &view) {
    if (!m_stars)
        return;
    MatrixScope matrices;
    ScenePerspective(view, 0.1, 2100.0);
    view.LoadModelview();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_MULTISAMPLE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_POINT_SMOOTH);
    glPointSize(1.0f);
    m_stars->starDraw();
    glPopAttrib();
}

void CScene::DrawSky(RenderView &view, double altitude) {
    if (!m_atmosphere)
        return;
    MatrixScope matrices;
    const kmt::Vector3D eye = view.pose.eye;
    ScenePerspective(view, view.zNear / kMegametre,
                     std::max(eye.Length() + R, 1000.0) / kMegametre);
    view.LoadModelview();
    glTranslated(-eye.x / kMegametre, -eye.y / kMegametre, -eye.z / kMegametre);
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    m_atmosphere->BeginSky(altitude, Atmosphere::kThickness);
    m_atmosphere->DrawSkyDome();
    m_atmosphere->EndSky();
    glPopAttrib();
}

void CScene::DrawSkySphere(RenderView &view, double altitude) {
    if (!m_skySphere)
        return;
    MatrixScope matrices;
    const kmt::Vector3D eye = view.pose.eye;
    if (CaptureFrustum()) {
        // The whole sphere lies within the far distance of a capture tile.
        ScenePerspective(view, view.zNear, std::max(eye.Length() + R, 1000.0));
    } else {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        view.ApplyProjection();
    }
    view.LoadModelview();
    glTranslated(-eye.x, -eye.y, -eye.z);
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glColor3f(0.58875f, 0.66125f, 0.735f);
    if (altitude < kSkySphereFineBelow)
        m_skySphere->DrawNear();
    else
        m_skySphere->DrawFar();
    glPopAttrib();
}

void CScene::DrawSkyBand(RenderView &view, double altitude) {
    const kmt::Vector3D eye = view.pose.eye;
    kmt::Vector3D down = eye * -1.0;
    down.Normalize();
    const double h = std::asin(R / (std::fabs(altitude) + R));
    const double dot = view.pose.forward.Dot(down);
    const double d = dot > 1.0 ? 0.0 : std::acos(std::max(-1.0, dot));
    const double a = h - d;
    // A tiled capture lays the band over the whole picture, of its own
    // opening, and draws the tile's share of it.
    const CaptureTiling *capture = CaptureFrustum();
    const double fovDegrees = capture && capture->kind == 1 ? capture->fovY : view.fovY;
    const double fov = fovDegrees * kmt::math::kPi / 180.0;
    if (fov / 2.0 < a)
        return;
    const double height = capture ? 1.0 : view.viewport[3];
    const double width = capture ? 1.0 : view.viewport[2];
    const double edge = (1.1 - (a / fov + 0.5)) * height;
    float alpha = 1.0f;
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    if (altitude > kHorizonAltitude) {
        alpha = static_cast<float>(1.0 - (altitude - kHorizonAltitude) * 0.00002);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    const float grey = static_cast<float>((1.0 - altitude * 0.000005) * 0.9);
    MatrixScope matrices;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (capture) {
        CaptureTiling tile = *capture;
        tile.SetTileOrtho(0.0, width, height, 0.0, -1.0, 1.0);
        tile.ApplyTileOrtho();
    } else {
        glOrtho(0, width, height, 0, -1, 1);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    // The top-down frame turns the quad clockwise.
    glDisable(GL_CULL_FACE);
    glBegin(GL_QUADS);
    glColor4f(0.35f, 0.53f, 0.8f, alpha);
    glVertex2d(0, 0);
    glVertex2d(width, 0);
    glColor4f(grey, grey, grey, alpha);
    glVertex2d(width, edge);
    glVertex2d(0, edge);
    glEnd();
    glPopAttrib();
}

void CScene::DrawTerrain(RenderView &view, double altitude, bool atmosphere) {
    if (!m_terrain || !m_terrainReady)
        return;
    CTerrainLodEngine &engine = m_terrain->GetLodEngine();
    // A reset (and a terrain manager made after the switch was set) builds
    // the engine flat: the terrain follows the host's relief switch.
    const bool relief = g_renderSettings.showDEM;
    if ((engine.GetShowDEM() != 0) != relief)
        m_terrain->SetShowDEM(relief);
    engine.SetViewpoint(view.pose.eye, 0);
    if (std::exchange(m_terrainViewMoved, false))
        engine.NoteViewMoved();
    double planes[6][4];
    for (unsigned i = 0; i < 6; ++i)
        std::copy_n(view.FrustumPlane(i), 4, planes[i]);
    engine.SetFrustumPlanes(planes);
    const bool withAtmosphere = atmosphere && m_atmosphere;
    engine.SetAtmosphere(withAtmosphere ? m_atmosphere.get() : nullptr);
    // The tiles bind the terrain videos this view's cull pass collected.
    TerrainProjectorScope projectors(view.GetCullVisitor());
    if (withAtmosphere) {
        m_atmosphere->SetFogOn(glIsEnabled(GL_FOG) == GL_TRUE);
        m_atmosphere->BeginGround(altitude, Atmosphere::kThickness);
    }
    engine.UpdateAndDraw();
    if (withAtmosphere)
        m_atmosphere->EndGround();
}

void CScene::DrawHorizonCone(RenderView &view, double altitude) {
    const kmt::Vector3D eye = view.pose.eye;
    kmt::Vector3D upAtEye = eye;
    upAtEye.Normalize();
    const kmt::Vector3D horizon = HorizonDirection(upAtEye, view.pose.right, altitude);
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_CULL_FACE);
    glBegin(GL_TRIANGLE_FAN);
    glVertex3d(-eye.x, -eye.y, -eye.z);
    for (int step = 0; step <= 36; ++step) {
        const kmt::Vector3D p =
            RotateAboutAxis(horizon, upAtEye, (step % 36) * 10.0 * kmt::math::kPi / 180.0) *
            kGlowOuter;
        glVertex3d(p.x - eye.x, p.y - eye.y, p.z - eye.z);
    }
    glEnd();
    glPopAttrib();
}

void CScene::DrawHorizonGlow(RenderView &view, double altitude) {
    const kmt::Vector3D eye = view.pose.eye;
    kmt::Vector3D upAtEye = eye;
    upAtEye.Normalize();
    const kmt::Vector3D horizon = HorizonDirection(upAtEye, view.pose.right, altitude);
    const float a = altitude > 2.0 * kHorizonAltitude
                        ? 1.0f
                        : static_cast<float>((altitude - kHorizonAltitude) / kHorizonAltitude);
    const auto ring = [&](int step, double radius) {
        const kmt::Vector3D p =
            RotateAboutAxis(horizon, upAtEye, (step % 72) * 5.0 * kmt::math::kPi / 180.0) * radius;
        glVertex3d(p.x - eye.x, p.y - eye.y, p.z - eye.z);
    };
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_TRIANGLE_STRIP);
    for (int step = 0; step <= 72; ++step) {
        glColor4f(0.4f, 0.3f, 0.9f, a);
        ring(step, kGlowMiddle);
        glColor4ub(0, 45, 228, 0);
        ring(step, kGlowOuter);
    }
    glEnd();
    glBegin(GL_TRIANGLE_STRIP);
    for (int step = 0; step <= 72; ++step) {
        glColor4f(0.35f, 0.53f, 0.7f, 0.0f);
        ring(step, kGlowInner);
        glColor4f(0.4f, 0.3f, 0.9f, a);
        ring(step, kGlowMiddle);
    }
    glEnd();
    // Depth only: the glow hides what lies behind the horizon.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glBegin(GL_TRIANGLE_FAN);
    glVertex3d(-eye.x, -eye.y, -eye.z);
    for (int step = 0; step <= 72; ++step)
        ring(step, kGlowOuter);
    glEnd();
    glPopAttrib();
    glDepthMask(GL_FALSE);
}

void CScene::DrawUnderground(RenderView &view) {
    // The grid's ground colour covers the screen first: the grid square
    // ends at the horizon of an eye under the ground.
    {
        MatrixScope matrices;
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, view.viewport[2], view.viewport[3], 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
        // The top-down frame turns the rectangle clockwise.
        glDisable(GL_CULL_FACE);
        glColor3ub(kUndergroundGround[0], kUndergroundGround[1], kUndergroundGround[2]);
        glRecti(0, 0, view.viewport[2], view.viewport[3]);
        glPopAttrib();
    }
    const kmt::Vector3D eye = view.pose.eye;
    const double r = eye.Length();
    if (r <= 0.0)
        return; // no way down from the earth's centre
    if (!m_undergroundTexture)
        m_undergroundTexture = MakeUndergroundGridTexture();

    // The grid's own frame at the point 1000 m under the sphere below the
    // eye: east and north along the ground, drawn relative to the eye.
    const kmt::Vector3D upAtEye = eye * (1.0 / r);
    kmt::Vector3D east(-upAtEye.y, upAtEye.x, 0.0);
    if (east.Length() < 1e-9)
        east = kmt::Vector3D(0.0, 1.0, 0.0); // over a pole: any east will do
    east.Normalize();
    const kmt::Vector3D north = upAtEye ^ east;
    const kmt::Vector3D centre = upAtEye * kUndergroundGridRadius - eye;
    const double longitude = std::atan2(eye.y, eye.x);
    const double latitude = std::asin(std::clamp(eye.z / r, -1.0, 1.0));
    // The grid's cells stay put on the ground as the eye moves: the texture
    // starts where the eye's longitude and latitude put it.
    const double u = std::fmod(longitude * kUndergroundCellsPerRadian, kUndergroundRepeats);
    const double v = std::fmod(latitude * kUndergroundCellsPerRadian, kUndergroundRepeats);

    MatrixScope matrices;
    view.LoadModelview();
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT | GL_POLYGON_BIT);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_undergroundTexture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glDisable(GL_BLEND);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    const double h = kUndergroundGridHalfSide;
    const auto corner = [&](double s, double t, double texS, double texT) {
        glTexCoord2d(texS, texT);
        const kmt::Vector3D p = centre + east * s + north * t;
        glVertex3d(p.x, p.y, p.z);
    };
    // Counter-clockwise seen from above: the face turns to the eye.
    glBegin(GL_QUADS);
    corner(-h, -h, u, v);
    corner(h, -h, u + kUndergroundRepeats, v);
    corner(h, h, u + kUndergroundRepeats, v + kUndergroundRepeats);
    corner(-h, h, u, v + kUndergroundRepeats);
    glEnd();
    glPopAttrib();
}

void CScene::DrawTranslucentTerrain(RenderView &view, const SceneFrameConditions &c,
                                    bool atmosphere) {
    double alpha = 1.0;
    if (c.altitude < kHorizonAltitude)
        alpha = c.terrainOpacity;
    else if (c.altitude < 120000.0)
        alpha = std::max((c.altitude - kHorizonAltitude) / 70000.0, c.terrainOpacity);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4d(1, 1, 1, alpha);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
    DrawTerrain(view, c.altitude, atmosphere);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPopAttrib();
}

void CScene::DrawWeather(RenderView &view, const SceneFrameConditions &c) {
    if (!m_weather)
        return;
    for (int i = 0; i < kWeatherTextureCount; ++i)
        m_weather->SetTexture(WeatherSlotOfTexture(i), weatherTextures[i]);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Precipitation falls between the eye and the scene.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    m_weather->Draw(c.weatherType, m_weatherElapsedMs / 1000.0, view.pose.eye, view.pose.forward,
                    view.pose.up, view.pose.tilt - kmt::math::kPi / 2.0, view.pose.heading, 0.0);
    glPopAttrib();
}
