// The scene's head-up display: compass with its knobs, logo, scale bar,
// selection frame, camera information, statistics, help tips and the
// message box. Drawn on the render thread after the views of a frame.
#include "viewer/CScene.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "platform/time/Clock.h"
#include "viewer/HudStatistics.h"
#include "viewer/RenderSettings.h"
#include "viewer/ScreenText.h"
#include "viewer/ViewerGlobals.h"

namespace {

constexpr double kDegreesPerRadian = 180.0 / kmt::math::kPi;
// Hint codes of the knob drags.
constexpr int32_t kHintPanDrag = 4;
constexpr int32_t kHintAltitudeDrag = 5;
constexpr int32_t kHintTiltDrag = 6;
constexpr int32_t kHintProgress = 19;
// The knobs turn at most this far either way (radians).
constexpr double kKnobLimit = 0.17 * kmt::math::kPi;

// A textured square of the given side centred on the origin; nothing for
// texture 0 (an image the data engine did not deliver).
void TexturedSquare(uint32_t texture, float side) {
    if (!texture)
        return;
    const float h = side / 2.0f;
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-h, -h);
    glTexCoord2f(1, 0);
    glVertex2f(h, -h);
    glTexCoord2f(1, 1);
    glVertex2f(h, h);
    glTexCoord2f(0, 1);
    glVertex2f(-h, h);
    glEnd();
}

// One unit is one pixel when the viewport has the same size. Top-down puts row 0 at the top edge,
// like the mouse coordinates. The identity modelview matrix is current on return, so callers can
// translate at once.
void Ortho(double width, double height, bool topDown) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (topDown)
        glOrtho(0, width, height, 0, -1, 1);
    else
        glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Angle of a slider knob dragged by the mouse offset (u, v) from the
// compass centre, each clamped to the knob's quadrant; NaN when the offset
// is too short to give a direction.
double KnobAngle(double u, double v, double lo, double hi, double quarterTurn) {
    // With the range -50 to 0 and a quarter turn of pi/4, the offset (-30, -30) gives asin(-0.707)
    // + pi/4 = 0, the knob's rest position; (-50, 0) gives pi/4, which is cut to 0.17 pi.
    u = std::clamp(u, lo, hi);
    v = std::clamp(v, lo, hi);
    const double length = std::sqrt(u * u + v * v);
    // A mouse in the opposite quadrant clamps to (0, 0) and ends here too, so the division below
    // never sees a zero length.
    if (length <= 1.0)
        return std::nan("");
    return std::clamp(std::asin(v / length) + quarterTurn, -kKnobLimit, kKnobLimit);
}

} // namespace

void CScene::DrawScreenOverlays(int32_t width, int32_t height) {
    // DrawHud, DrawInfo and the compass hit test read the size from these members, so they hold
    // the given size just while the overlays are drawn.
    const int32_t savedWidth = m_width, savedHeight = m_height;
    m_width = width;
    m_height = height;
    DrawHud(m_lastHudInput);
    DrawInfo(m_lastHudInput);
    m_width = savedWidth;
    m_height = savedHeight;
}

bool CScene::HitHudArea(int32_t x, int32_t y) const {
    return g_renderSettings.showCompass && hud::HitCompassSquare(m_width, x, y);
}

void CScene::UpdateHudTooltip(int32_t x, int32_t y) {
    const hud::Element element = hud::ElementAt(m_width, x, y);
    // Away from the HUD elements the previous message is left as it is.
    if (element == hud::Element::None)
        return;
    int32_t width = 0;
    const wchar_t *text = hud::TooltipText(element, m_language, width);
    m_message.Set(text, width);
    m_message.Show(true);
}

void CScene::SetMessageText(const wchar_t *text) {
    m_message.Set(text);
}

void CScene::DrawHud(const HudInput &input) {
    OverlayStateGuard guard;
    glDisable(GL_DEPTH_TEST);
    // The top-down frames turn the quads' winding over.
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    const int32_t w = m_width, h = m_height;

    if (g_renderSettings.showLogo && hudTextures[kLogo]) {
        glViewport(w - 128, 0, 128, 64);
        Ortho(128, 64, true);
        glTranslatef(64, 32, 0);
        // Halves the 128 pixel square to 128 by 64, the size of the viewport. Scaling after the
        // translation keeps the centre at (64, 32).
        glScalef(1.0f, 0.5f, 1.0f);
        TexturedSquare(hudTextures[kLogo], 128);
    }

    if (g_renderSettings.showCompass)
        DrawCompass(input);

    if (g_renderSettings.showScaleBar && input.heightAboveGround > 0.00001) {
        const double length =
            hud::ScaleBarLength(input.fovY, input.heightAboveGround, input.aspect, w);
        glViewport(0, 0, w, h);
        Ortho(w, h, false);
        // Texturing stays off after this block, so the textured logo and compass have to be drawn
        // before it.
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glLineWidth(1.5f);
        glColor3f(1, 1, 1);
        glBegin(GL_LINE_STRIP);
        // The bar spans 128 pixels at any zoom, with ticks every 32; what changes is the length in
        // its label.
        glVertex2f(10, 15);
        glVertex2f(10, 5);
        glVertex2f(138, 5);
        glVertex2f(138, 15);
        glEnd();
        glBegin(GL_LINES);
        for (float x : {42.0f, 74.0f, 106.0f}) {
            glVertex2f(x, 5);
            glVertex2f(x, 11);
        }
        glEnd();
        ScreenTextScope text(w, h);
        DrawNarrowText(148, h - 5, hud::ScaleBarLabel(length));
    }

    if (input.interactionMode == 2) {
        glViewport(0, 0, w, h);
        Ortho(w, h, false);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glLineWidth(2.0f);
        // glColor3f also sets alpha to 1, replacing a faded alpha the compass may have left, so
        // the blended frame is opaque.
        glColor3f(1, 1, 1);
        glBegin(GL_LINE_LOOP);
        glVertex3f(0.05f * w, 0.05f * h, -0.1f);
        glVertex3f(0.95f * w, 0.05f * h, -0.1f);
        glVertex3f(0.95f * w, 0.95f * h, -0.1f);
        glVertex3f(0.05f * w, 0.95f * h, -0.1f);
        glEnd();
        // glClear skips the depth buffer while the depth mask is off.
        glDepthMask(GL_TRUE);
    }
    glViewport(0, 0, w, h);
}

void CScene::DrawCompass(const HudInput &input) {
    const int32_t w = m_width, h = m_height;
    const uint32_t now = platform::timeGetTime();
    // A drag keeps the compass active even when the mouse has left its square. The time stamp is
    // renewed before the alpha is computed, so the elapsed time is 0 while active.
    const bool active = input.hudDrag || HitHudArea(input.mouseX, input.mouseY);
    if (active)
        lastHudActivity = now;
    const float alpha = hud::CompassAlpha(active, now - lastHudActivity);
    const double headingDegrees = input.heading * kDegreesPerRadian;
    // A negative alpha is no opacity but the signal to draw the small compass alone, without
    // knobs.
    if (alpha < 0.0f) {
        glViewport(w - 64, h - 64, 64, 64);
        Ortho(64, 64, true);
        glTranslatef(32, 32, 0);
        // Positive angles turn clockwise in a top-down frame, so the card turns against the
        // heading: at 90 degrees the image's right edge comes to the top.
        glRotated(-headingDegrees, 0, 0, 1);
        TexturedSquare(hudTextures[kSmallCompass], 64);
        return;
    }
    glColor4f(1, 1, 1, alpha);
    glViewport(w - 128, h - 128, 128, 128);
    Ortho(128, 128, true);
    glTranslatef(64, 64, 0);
    TexturedSquare(hudTextures[kCompassBase], 128);
    glPushMatrix();
    glRotated(-headingDegrees, 0, 0, 1);
    TexturedSquare(hudTextures[kCompassRose], 128);
    glPopMatrix();

    // Mouse offset from the compass centre in pixels, v growing downwards as in the frame above,
    // so it can serve directly as a translation.
    double u = input.mouseX - w + hud::kCompassCentre;
    double v = input.mouseY - hud::kCompassCentre;
    glPushMatrix();
    if (input.hint == kHintPanDrag && input.hudDrag) {
        const double length = std::sqrt(u * u + v * v);
        // The knob follows the mouse up to 25 pixels out: the offset (30, 40) has length 50, is
        // halved and draws the knob at (15, 20).
        const double scale = length > 25.0 ? 25.0 / length : 1.0;
        glTranslated(u * scale, v * scale, 0);
    }
    TexturedSquare(hudTextures[kPanKnob], 32);
    glPopMatrix();

    double altitudeAngle = 0.0, tiltAngle = 0.0;
    if (input.hudDrag && input.hint == kHintAltitudeDrag) {
        const double a = KnobAngle(u, v, -50.0, 0.0, kmt::math::kPi / 4.0);
        // Without a direction the knob is drawn at rest, while the deflection keeps its last
        // value.
        if (!std::isnan(a)) {
            // In the upper left quadrant a grows as the mouse moves anticlockwise, against the
            // sense of glRotated, hence the minus. The tilt knob lies opposite, where both run
            // clockwise.
            altitudeAngle = -a;
            zoomSliderDeflection = static_cast<float>(a * 0.1);
        }
    }
    if (input.hudDrag && input.hint == kHintTiltDrag) {
        const double a = KnobAngle(u, v, 0.0, 50.0, -kmt::math::kPi / 4.0);
        if (!std::isnan(a)) {
            tiltAngle = a;
            tiltSliderDeflection = static_cast<float>(a * 0.1);
        }
    }
    // Each offset serves for x and y, placing the knobs on the diagonal. The rotation is issued
    // before the translation, so a knob circles the compass centre instead of spinning in place.
    for (const auto &[offset, angle] : {std::pair{-36.0, altitudeAngle}, {36.0, tiltAngle}}) {
        glPushMatrix();
        glRotated(angle * kDegreesPerRadian, 0, 0, 1);
        glTranslated(offset, offset, 0);
        TexturedSquare(hudTextures[kSliderKnob], 16);
        glPopMatrix();
    }
}

void CScene::DrawInfo(const HudInput &input) {
    const int32_t w = m_width, h = m_height;
    OverlayStateGuard guard;
    glViewport(0, 0, w, h);
    ScreenTextScope frame(w, h);
    if (g_renderSettings.showCameraInfo) {
        // Converted in place on a copy: afterwards x holds the altitude, y the latitude and z the
        // longitude, both angles in radians.
        kmt::Vector3D g = input.eye;
        WorldToGeodetic(g);
        const double latitude = g.y * kDegreesPerRadian, longitude = g.z * kDegreesPerRadian;
        glColor3f(1.0f, 1.0f, 0.8f);
        DrawNarrowText(16, 14, hud::LongitudeText(longitude));
        DrawNarrowText(140, 14, hud::LatitudeText(latitude));
        DrawNarrowText(260, 14, hud::AltitudeText(g.x));
        glColor3f(1, 1, 1);
        for (const auto &[degrees, x0] : {std::pair{longitude, 15.0}, {latitude, 135.0}})
            DrawWideText(hud::DegreeSignX(degrees, x0), 14, L"\u00B0");
        if (g_renderSettings.showStatistics)
            DrawStatistics();
    }
    if (g_renderSettings.showHelpInfo)
        DrawHelpTip(input.hint);
    if (m_message.IsShown() && !input.poiPicked) {
        const std::wstring text = m_message.Text();
        const int32_t mw = m_message.Width();
        int32_t x = input.mouseX + 12;
        // With w = 800, a message 200 wide and the mouse at 700, 712 + 200 overflows and x becomes
        // 595. The left limit is applied last, so it wins when the message is wider than the
        // window.
        if (x + mw > w)
            x = w - mw - 5;
        if (x < 5)
            x = 5;
        // Near the top edge the row stays at 20, which keeps the box's upper edge, y - 13, inside
        // the window.
        const int32_t y = input.mouseY >= 24 ? std::min(input.mouseY - 4, h) : 20;
        glColor3f(0, 0, 0);
        // The black rectangle is one pixel larger on each side and shows as a border around the
        // pale one.
        glRecti(x - 4, y + 5, x + mw + 3, y - 13);
        glColor3f(1.0f, 1.0f, 0.8f);
        glRecti(x - 3, y + 4, x + mw + 2, y - 12);
        glColor3f(0, 0, 0);
        DrawWideText(x, y, text);
    }
}

void CScene::DrawStatistics() const {
    static constexpr int32_t kLineY[] = {34, 64, 84, 104, 124, 144, 164};
    const std::vector<std::string> lines =
        HudStatistics::Gather(m_triangleCount, m_batchCount).Lines();
    // Lines beyond the seven rows are dropped.
    for (size_t i = 0; i < lines.size() && i < std::size(kLineY); ++i)
        DrawNarrowText(10, kLineY[i], lines[i]);
}

void CScene::DrawHelpTip(int32_t code) {
    const int32_t w = m_width, h = m_height;
    std::wstring wide;
    std::string narrow;
    if (code == kHintProgress) {
        wide = StatusText();
        narrow = StatusTextA();
    } else if (const wchar_t *tip = hud::HelpTipWide(code, m_language)) {
        wide = tip;
    } else if (const char *tipNarrow = m_language > 1 ? hud::HelpTipNarrow(code) : nullptr) {
        narrow = tipNarrow;
    }
    const bool english = m_language > 1;
    if (!english && !wide.empty()) {
        // Centred on an estimate of 12 pixels per character: 20 characters in a window of 800
        // start at 280. The cast keeps the subtraction signed, as a text wider than the window
        // would otherwise wrap around.
        const int32_t x = (w - static_cast<int32_t>(wide.size()) * 12) / 2;
        glColor3f(0.1f, 0.1f, 0.1f);
        // The dark copy, one pixel right and down, goes first so that the white text covers all
        // but its shadow.
        DrawWideText(x + 1, h - 12, wide);
        glColor3f(1, 1, 1);
        DrawWideText(x, h - 13, wide);
    } else if (english && !narrow.empty()) {
        const int32_t x = static_cast<int32_t>((w - narrow.size() * 6.2) / 2);
        glColor3f(0.1f, 0.1f, 0.1f);
        DrawNarrowText(x + 1, h - 12, narrow);
        glColor3f(1, 1, 1);
        DrawNarrowText(x, h - 13, narrow);
    }
}
