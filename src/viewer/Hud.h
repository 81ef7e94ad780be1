#pragma once

#include <cstdint>
#include <string>

#include "platform/sync/CriticalSection.h"

// Layout and wording of the head-up display: the compass square in the
// upper right corner with its knobs, the scale bar, tooltips and help tips.
// Window points are client pixels, x from the left, y from the top.
namespace hud {

// Size of the compass square; its centre lies kCompassCentre pixels in from
// the right edge and down from the top.
inline constexpr int32_t kCompassSize = 128;
inline constexpr int32_t kCompassCentre = 64;

// The HUD elements under the mouse, in the order the tooltip looks for them.
enum class Element : int32_t { None, Ring, PanKnob, Altitude, Tilt, Down, Up, TiltUp, TiltDown };

bool HitCompassRing(int32_t width, int32_t x, int32_t y);
bool HitPanKnob(int32_t width, int32_t x, int32_t y);
// The knobs and buttons around the ring (rectangles in from the right edge).
bool HitButton(Element element, int32_t width, int32_t x, int32_t y);
// The whole compass square (the caller checks that the compass is shown).
bool HitCompassSquare(int32_t width, int32_t x, int32_t y);
// First element under the point, in tooltip order.
Element ElementAt(int32_t width, int32_t x, int32_t y);
// Navigation action of a press on the compass: 3 ring (turn), 4 centre
// (pan), 5 altitude knob, 6 tilt knob, 7 down, 8 up, 9 tilt up, 10 tilt
// down; 0 when no part lies under the point. Parts are tried in that order.
int32_t NavigationActionAt(int32_t width, int32_t x, int32_t y);

// Tooltip of an element in a language (0 simplified Chinese, 1 traditional
// Chinese, 2 English) and its width in pixels; null for None.
const wchar_t *TooltipText(Element element, uint8_t language, int32_t &widthPixels);
// Help tip of a hint code: wide for the Chinese languages, narrow for
// English; null when the code has no tip in that language (code 19 shows
// the progress text, which the caller supplies).
const wchar_t *HelpTipWide(int32_t code, uint8_t language);
const char *HelpTipNarrow(int32_t code);

// Ground length covered by 128 pixels at the eye's height above the ground
// (fov: vertical field of view in degrees).
double ScaleBarLength(double fovDegrees, double heightAboveGround, double aspect, int32_t width);
// "%.2fm" below 1000 m, else "%.2fkm".
std::string ScaleBarLabel(double length);

// Opacity of the full compass after the last HUD activity; a negative value
// means the compass has shrunk to its small form.
float CompassAlpha(bool active, uint32_t elapsedMs);

// Camera information: "Lon:..E", "Lat:..N" and "Alt:.." of a geodetic
// position (degrees, metres above the sphere).
std::string LongitudeText(double degrees);
std::string LatitudeText(double degrees);
std::string AltitudeText(double metres);
// Column of the degree sign after the degree digits of an angle's text that
// starts at x0: one digit further right once the whole degrees, as the text
// shows them after rounding, reach 100.
int32_t DegreeSignX(double degrees, double x0);

} // namespace hud

// The message box text next to the mouse. Written by the host thread,
// drawn by the render thread; the text and its width change together under
// the lock.
class HudMessage {
public:
    static constexpr size_t kMaxCharacters = 64;

    // Null does nothing. Longer texts are cut to kMaxCharacters plus "……".
    void Set(const wchar_t *text);
    // Sets the text and its width as given (tooltips know their width).
    void Set(const wchar_t *text, int32_t widthPixels);
    void Show(bool shown);
    bool IsShown() const;
    std::wstring Text() const;
    int32_t Width() const;

private:
    mutable platform::CriticalSection m_lock;
    std::wstring m_text;
    int32_t m_width = 0;
    bool m_shown = false;
};
