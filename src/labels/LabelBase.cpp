/*
 * Ties a scene object to the text renderer that shows it. The constructors create the renderer
 * first, since placing, colouring and drawing all go through it. Look and drawn anchor are read
 * from and written to the renderer's info record, while position and orientation are stored in the
 * base and then handed on. Drawing normally just marks the renderer visible for the text pass; the
 * focus pass instead outlines the label from the matrices and corners of its last layout.
 */
#include "labels/LabelBase.h"

#include <GL/glew.h>

#include <cfloat>

#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "core/MathConstants.h"
#include "render/Effect.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;

namespace {

constexpr double kSphereRadius = 6378137.0;
// The pass in which focused objects are drawn again, for their frames.
constexpr uint8_t kFocusPass = 5;

// Runs `body` on the renderer's description under its lock.
template <class Body> auto WithInfo(DistanceScaledText &renderer, Body body) {
    renderer.Lock();
    LockerGuard guard(&renderer);
    // The body edits a copy, so a change takes effect only if the body hands it back, as
    // SetBasicData does with ApplyInfo.
    DistanceScaledTextInfo info = renderer.GetLabelInfo();
    return body(info);
}

} // namespace

bool IsElevationShown() {
    return CurrentFrame().terrainReliefShown.load();
}

LabelBase::LabelBase(const DistanceScaledTextInfo &info, bool iconSized, bool sharedIcons) {
    InitRenderer(info, iconSized, sharedIcons);
}

LabelBase::LabelBase(const DistanceScaledTextInfo &info, bool iconSized, bool sharedIcons,
                     const unsigned long &foreground, const unsigned long &background, double x,
                     double y, double z, HeightStyleCode style, const wchar_t *description,
                     bool sampleTerrain)
    : CRenderable(foreground, background, description) {
    InitRenderer(info, iconSized, sharedIcons);
    if (sampleTerrain) {
        // Without a current window there is no terrain to ask, and m_terrainAltitude stays as the
        // base left it.
        if (ISceneWindow *window = SceneWindows::Current()) {
            Vector3D point(x, y, z);
            CCoordSystem::SourceToWorld(point);
            WorldToGeodetic(point);
            // After the conversion z holds the longitude and y the latitude, the order
            // GetGroundHeight takes them in. With the relief hidden the ground counts as 0.
            m_terrainAltitude = IsElevationShown()
                                    ? window->GetGroundHeight(point.z, point.y, GroundHeightFinest)
                                    : 0.0;
        }
    }
    SetHeightStyle(style);
    // Inside this constructor the virtual call resolves to LabelBase::SetPosition, which uses
    // m_renderer, so InitRenderer has to come before it.
    SetPosition(x, y, z, 0.0, 0.0, 0.0, 0);
    SetMinVisibilityDistance(0.0);
    SetMaxVisibilityDistance(double(FLT_MAX));
}

void LabelBase::InitRenderer(const DistanceScaledTextInfo &info, bool iconSized,
                             bool sharedIcons) {
    m_renderer = new DistanceScaledText;
    m_renderer->InitLabel(info, iconSized, sharedIcons);
    m_renderer->MarkChanged();
    m_renderer->SetSampleGround(IsElevationShown());
    // Distance culling is left to the renderer's fade.
    SetMinVisibilityDistance(0.0);
    SetMaxVisibilityDistance(double(FLT_MAX));
}

LabelBase::~LabelBase() = default;

void LabelBase::ApplyInfo(const DistanceScaledTextInfo &info) {
    m_renderer->SetLabelInfo(info);
    m_renderer->MarkChanged();
    m_renderer->SetSampleGround(IsElevationShown());
}

void LabelBase::updateData() {
    m_renderer->Refresh();
}

void LabelBase::SetFgColor(uint32_t color) {
    m_renderer->EditInfo([&](DistanceScaledTextInfo &info) {
        // The top byte of the stored colour is kept and that of the argument dropped: a stored
        // 0x80FF0000 set to 0x1200FF00 becomes 0x8000FF00.
        info.textColor = (info.textColor & 0xFF000000u) | (color & 0xFFFFFFu);
    });
}

uint32_t LabelBase::GetFgColor() const {
    return m_renderer->GetLabelInfo().textColor & 0xFFFFFFu;
}

void LabelBase::SetBgColor(uint32_t color) {
    m_renderer->EditInfo([&](DistanceScaledTextInfo &info) {
        info.outlineColor = (info.outlineColor & 0xFF000000u) | (color & 0xFFFFFFu);
    });
}

uint32_t LabelBase::GetBgColor() const {
    return m_renderer->GetLabelInfo().outlineColor & 0xFFFFFFu;
}

void LabelBase::SetFgAlpha(double alpha) {
    // The alpha has a field of its own; the top bytes of the two colours are not touched.
    m_renderer->EditInfo([&](DistanceScaledTextInfo &info) { info.alpha = alpha; });
}

double LabelBase::GetFgAlpha() const {
    return m_renderer->GetLabelInfo().alpha;
}

// Text and icon share one alpha.
void LabelBase::SetBgAlpha(double alpha) {
    SetFgAlpha(alpha);
}

double LabelBase::GetBgAlpha() const {
    return GetFgAlpha();
}

Vector3D LabelBase::GetCenter() {
    return m_renderer->GetPosition();
}

float LabelBase::GetBSRadius() {
    return m_renderer->GetBSRadius();
}

bool LabelBase::SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                            uint32_t flags) {
    ScopedLock lock(*this);
    // The base goes first because the renderer is then fed from the stored members, not from the
    // arguments.
    const bool placed = CRenderable::SetPosition(x, y, z, yaw, pitch, roll, flags);
    // The renderer follows the location even when it refused the values.
    using kmt::math::kRadToDeg;
    // The stored angles are radians and the renderer takes degrees: a yaw of pi/2 is passed on as
    // 90.
    m_renderer->SetPlacement(m_position.x, m_position.y, m_position.z, m_yaw * kRadToDeg,
                             m_pitch * kRadToDeg, m_roll * kRadToDeg, flags);
    return placed;
}

bool LabelBase::GetPosition(double &x, double &y, double &z, double &yaw, double &pitch,
                            double &roll) {
    ScopedLock lock(*this);
    return CRenderable::GetPosition(x, y, z, yaw, pitch, roll);
}

void LabelBase::terrainAltitudeChanged() {
    // The relief may have been switched on or off as well, so the sampling flag is set again along
    // with the change mark.
    m_renderer->MarkChanged();
    m_renderer->SetSampleGround(IsElevationShown());
}

void LabelBase::Release() {
    m_renderer->ReleaseGL();
}

bool LabelBase::GetBasicData(double &x, double &y, double &z, HeightStyleCode &style) const {
    // This is the anchor in the renderer's record, which can differ from the location GetPosition
    // answers once SetBasicData has moved it.
    const DistanceScaledTextInfo info = m_renderer->GetLabelInfo();
    x = info.placementPosition.x;
    y = info.placementPosition.y;
    z = info.placementPosition.z;
    style = static_cast<HeightStyleCode>(info.placementHeightStyle);
    return true;
}

bool LabelBase::SetBasicData(double x, double y, double z, HeightStyleCode style) {
    WithInfo(*m_renderer, [&](DistanceScaledTextInfo &info) {
        info.placementPosition = {x, y, z};
        info.placementHeightStyle = style;
        ApplyInfo(info);
        return 0;
    });
    return true;
}

bool LabelBase::getLabelMatrix(kmt::Matrix4D &matrix) const {
    return m_renderer->GetLabelMatrix(matrix);
}

bool LabelBase::getNoScaleLabelMatrix(kmt::Matrix4D &matrix) const {
    return m_renderer->GetNoScaleLabelMatrix(matrix);
}

bool LabelBase::getPoints(std::vector<Vector3D> &points) const {
    return m_renderer->GetPoints(points);
}

void LabelBase::Draw() {
    ScopedLock lock(*this);
    // The focus pass must return here, or the label would also be marked for the text pass.
    if (GetPass() == kFocusPass) {
        DrawSelectionFrames();
        return;
    }
    if (!SceneWindows::Current())
        return;
    // The height is the eye's distance from the world origin less the sphere's radius: an eye
    // 6379137 m out is at 1000 m, so a label with a minimum of 500 is shown and one with 2000 is
    // not.
    const double cameraAltitude = g_eyePosition()[1].Length() - kSphereRadius;
    if (m_renderer->GetLabelInfo().minViewAltitude <= cameraAltitude)
        m_renderer->MarkVisible();
}

void LabelBase::DrawSelectionFrames() {
    kmt::Matrix4D scaled, unscaled;
    std::vector<Vector3D> corners;
    // Leaving before glPushAttrib keeps the attribute stack balanced when there is no current
    // layout.
    if (!m_renderer->GetLabelMatrix(scaled) || !m_renderer->GetNoScaleLabelMatrix(unscaled) ||
        !m_renderer->GetPoints(corners))
        return;
    const Vector3D origin = CurrentRenderOrigin();
    // Saves the enable flags that the next lines switch off, for glPopAttrib to restore.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
    // Two outlines are drawn from the same corners, one at the current scale and one at natural
    // size.
    for (const kmt::Matrix4D *matrix : {&scaled, &unscaled}) {
        glBegin(GL_LINE_STRIP);
        // One step past the end wraps back to the first corner and closes the strip: four corners
        // are visited as 0, 1, 2, 3, 0.
        for (size_t i = 0; i <= corners.size(); ++i) {
            // Vertices are given relative to the render origin and subtracted in double, because
            // near 6378137 a float can only step by 0.5.
            const Vector3D p = matrix->TransformPoint(corners[i % corners.size()]) - origin;
            glVertex3d(p.x, p.y, p.z);
        }
        glEnd();
    }
    glPopAttrib();
}
