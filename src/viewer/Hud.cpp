/*
 * Answers which compass part lies under a client point, supplies the texts and widths of tooltips
 * and help tips, and formats the scale bar and camera position. The functions in the hud namespace
 * are stateless: hit tests work from the window width and the point, and the wording comes from
 * constant tables. ElementAt and NavigationActionAt share the same hit tests, so hover and press
 * agree on the geometry. HudMessage is the stateful part, and it guards its fields with its own
 * lock.
 */
#include "viewer/Hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/CLockable.h"
#include "core/MathConstants.h"

namespace hud {
namespace {

// Measured from the right edge so that the boxes follow the compass when the window is resized.
// Each box stays clear of the ring: the nearest corners, Altitude's and Tilt's, lie 29 pixels off
// the centre on both axes, about 41 away, just beyond the ring's limit of 40.
struct Box {
    Element element;
    int32_t minDx, maxDx, minY, maxY; // dx = width - x; inclusive
};

// Knobs and buttons around the compass ring.
constexpr Box kButtons[] = {
    {Element::Altitude, 93, 107, 23, 35}, {Element::Down, 56, 71, 7, 21},
    {Element::Up, 106, 121, 59, 70},      {Element::Tilt, 21, 35, 93, 105},
    {Element::TiltUp, 7, 22, 57, 71},     {Element::TiltDown, 57, 71, 106, 120},
};

// Distance from the compass centre, in single precision as the cursor
// choice has always measured it.
float CentreDistance(int32_t width, int32_t x, int32_t y) {
    // In a window 800 pixels wide the centre is at x 736, y 64.
    const float dx = static_cast<float>(x - (width - kCompassCentre));
    const float dy = static_cast<float>(y - kCompassCentre);
    return std::sqrt(dx * dx + dy * dy);
}

// Both arrays are in language order: simplified Chinese, traditional Chinese, English. Each width
// belongs to the text in the same column, so change the two together.
struct Tooltip {
    const wchar_t *text[3];
    int32_t width[3];
};

// Indexed by Element.
constexpr Tooltip kTooltips[] = {
    {{nullptr, nullptr, nullptr}, {0, 0, 0}},
    {{L"方向", L"方向", L"Direction"}, {24, 24, 50}},
    {{L"平移", L"平移", L"Pan"}, {24, 24, 22}},
    {{L"高度", L"高度", L"Altitude"}, {24, 24, 42}},
    {{L"俯仰角", L"俯仰角", L"Tilt"}, {36, 36, 20}},
    {{L"下降", L"下降", L"Down"}, {24, 24, 33}},
    {{L"上升", L"上升", L"Up"}, {24, 24, 18}},
    {{L"抬头", L"擡頭", L"Tilt Up"}, {24, 24, 37}},
    {{L"低头", L"低頭", L"Tilt Down"}, {24, 24, 52}},
};

// A null english text means the tip exists in the Chinese languages alone.
struct HelpTip {
    int32_t code;
    const wchar_t *simplified;
    const wchar_t *traditional;
    const char *english;
};

// Codes 16, 19 and 20 have no row, so rows are found by code and not by position.
constexpr HelpTip kHelpTips[] = {
    {1, L"提示: 单击鼠标左键停止飞行", L"提示: 單擊鼠標左鍵停止飛行",
     "Tips: Click the left mouse button to stop the motion."},
    {2, L"提示: 按住左键拖动鼠标进行平移", L"提示: 按住左鍵拖動鼠標進行平移",
     "Tips: Hold the left mouse button down and drag the cursor to drag the view."},
    {3, L"提示: 拖动罗盘改变朝向", L"提示: 拖動羅盤改變朝向",
     "Tips: Drag compass to change direction."},
    {4, L"提示: 拖动按钮进行平移", L"提示: 拖動按鈕進行平移", "Tips: Drag button to pan."},
    {5, L"提示: 拖动按钮改变相机高度", L"提示: 拖動按鈕改變相機高度",
     "Tips: Drag button to change camera altitude."},
    {6, L"提示: 拖动按钮改变俯仰角", L"提示: 拖動按鈕改變俯仰角",
     "Tips: Drag button to change pitch angle."},
    {7, L"提示: 下降", L"提示: 下降", "Tips: Down."},
    {8, L"提示: 上升", L"提示: 上升", "Tip: Up."},
    {9, L"提示: 抬头", L"提示: 擡頭", "Tip: Tilt up."},
    {10, L"提示: 低头", L"提示: 低頭", "Tip: Tilt down."},
    {11, L"提示: 双击左键可以快速到达鼠标位置", L"提示: 雙擊左鍵可以快速到達鼠標位置",
     "Tips: Double click the left mouse button to zoom in."},
    {12, L"提示: 按住右键拖动鼠标可以旋转相机", L"提示: 按住右鍵拖動鼠標可以旋轉相機",
     "Tips: Hold the right mouse button down and drag the cursor to rotate or tilt the view."},
    {13, L"提示: 双击右键可以环绕鼠标位置飞行一周", L"提示: 雙擊右鍵可以環繞鼠標位置飛行一周",
     "Tips: Double click the right mouse button to rotate the view."},
    {14, L"提示: 按住中键拖动鼠标可以调整相机高度", L"提示: 按住中鍵拖動鼠標可以調整相機高度",
     "Tips: Hold the middle mouse button down and drag the cursor to adjust camera altitude."},
    {15, L"提示: 鼠标滚轮可以放大缩小画面", L"提示: 鼠標滾輪可以放大縮小畫面",
     "Tips: If your mouse has a mouse scroll, scroll it to zoom in or out."},
    {17, L"提示: 在三维场景中点击鼠标左键添加标签", L"提示: 在三維場景中點擊鼠標左鍵添加標簽",
     "Tips: Click the left mouse button to add a tag."},
    {18, L"提示: 点击信息框查看详细信息", L"提示: 點擊信息框查看詳細信息", nullptr},
    {21, L"提示: 单击鼠标左键拾取", L"提示: 單擊鼠標左鍵拾取", nullptr},
};

// The result points into the constant table, so it stays valid and needs no release.
const HelpTip *FindHelpTip(int32_t code) {
    for (const HelpTip &tip : kHelpTips)
        if (tip.code == code)
            return &tip;
    return nullptr;
}

// Whole degrees, minutes and seconds of an absolute angle, rounded to the
// hundredth of a second the text shows first: rounding the seconds alone
// would print 59'60.00" for a value a hair below a whole minute.
void SplitDegrees(double degrees, int &whole, int &minutes, double &seconds) {
    constexpr long long kHundredthsPerMinute = 60 * 100;
    constexpr long long kHundredthsPerDegree = 60 * kHundredthsPerMinute;
    // Everything is split from one rounded integer, so a carry reaches the minutes and degrees:
    // 12.9999999 becomes 4680000 hundredths, which is 13 degrees, 0 minutes, 0 seconds. The input
    // must not be negative; callers pass the absolute value.
    const long long hundredths = std::llround(degrees * static_cast<double>(kHundredthsPerDegree));
    whole = static_cast<int>(hundredths / kHundredthsPerDegree);
    minutes = static_cast<int>(hundredths / kHundredthsPerMinute % 60);
    seconds = static_cast<double>(hundredths % kHundredthsPerMinute) / 100.0;
}

std::string AngleText(const char *prefix, double degrees, char positive, char negative) {
    int whole = 0, minutes = 0;
    double seconds = 0.0;
    SplitDegrees(std::fabs(degrees), whole, minutes, seconds);
    // An angle that rounds to zero has no hemisphere: it takes the positive one.
    const bool zero = whole == 0 && minutes == 0 && seconds == 0.0;
    char text[64];
    // Degrees and minutes are padded to two digits: longitude -8.5 gives Lon:08 30'00.00"W. A
    // value such as -0.000001 rounds to zero and ends in E.
    std::snprintf(text, sizeof text, "%s%.2d %.2d'%05.2f\"%c", prefix, whole, minutes, seconds,
                  degrees < 0.0 && !zero ? negative : positive);
    return text;
}

} // namespace

// Both limits are exclusive. Distances from 11 up to 30 belong to neither the pan knob nor the
// ring.
bool HitCompassRing(int32_t width, int32_t x, int32_t y) {
    const float d = CentreDistance(width, x, y);
    return d > 30.0f && d < 40.0f;
}

bool HitPanKnob(int32_t width, int32_t x, int32_t y) {
    return CentreDistance(width, x, y) < 11.0f;
}

// With a width of 800, Altitude covers x 693 to 707, edges included. Elements without a box (None,
// Ring, PanKnob) give false.
bool HitButton(Element element, int32_t width, int32_t x, int32_t y) {
    const int32_t dx = width - x;
    for (const Box &box : kButtons)
        if (box.element == element)
            return dx >= box.minDx && dx <= box.maxDx && y >= box.minY && y <= box.maxY;
    return false;
}

// The borders are excluded: at width 800 this accepts x 673 to 799 and y 1 to 127.
bool HitCompassSquare(int32_t width, int32_t x, int32_t y) {
    return x > width - kCompassSize && x < width && y > 0 && y < kCompassSize;
}

Element ElementAt(int32_t width, int32_t x, int32_t y) {
    if (HitCompassRing(width, x, y))
        return Element::Ring;
    if (HitPanKnob(width, x, y))
        return Element::PanKnob;
    for (Element e : {Element::Altitude, Element::Tilt, Element::Down, Element::Up, Element::TiltUp,
                      Element::TiltDown})
        if (HitButton(e, width, x, y))
            return e;
    return Element::None;
}

// The codes coincide with the help tip codes 3 to 10 for the same parts, and each is the Element
// value plus 2.
int32_t NavigationActionAt(int32_t width, int32_t x, int32_t y) {
    if (HitCompassRing(width, x, y))
        return 3;
    if (HitPanKnob(width, x, y))
        return 4;
    struct Part {
        Element element;
        int32_t action;
    };
    constexpr Part kParts[] = {
        {Element::Altitude, 5}, {Element::Tilt, 6},   {Element::Down, 7},
        {Element::Up, 8},       {Element::TiltUp, 9}, {Element::TiltDown, 10},
    };
    for (const Part &part : kParts)
        if (HitButton(part.element, width, x, y))
            return part.action;
    return 0;
}

// The element indexes the table unchecked, so it must be a declared enumerator and a new one needs
// its own row. Languages above 2 fall back to English.
const wchar_t *TooltipText(Element element, uint8_t language, int32_t &widthPixels) {
    const Tooltip &tip = kTooltips[static_cast<int32_t>(element)];
    const int i = std::min<int>(language, 2);
    widthPixels = tip.width[i];
    return tip.text[i];
}

const wchar_t *HelpTipWide(int32_t code, uint8_t language) {
    const HelpTip *tip = FindHelpTip(code);
    if (!tip || language > 1)
        return nullptr;
    return language == 0 ? tip->simplified : tip->traditional;
}

const char *HelpTipNarrow(int32_t code) {
    const HelpTip *tip = FindHelpTip(code);
    return tip ? tip->english : nullptr;
}

// Half the view height at that distance is tan(half fov) * height; doubling it and multiplying by
// the aspect gives the view width, and 128 / width of that is the bar, hence 256. A 90 degree view
// from 1000 m with aspect 2 and width 1024 spans 4000 m, so the bar is 500 m.
double ScaleBarLength(double fovDegrees, double heightAboveGround, double aspect, int32_t width) {
    if (width <= 0)
        return 0.0;
    const double halfFov = fovDegrees * kmt::math::kPi / 360.0;
    return std::tan(halfFov) * heightAboveGround * 256.0 * aspect / width;
}

std::string ScaleBarLabel(double length) {
    char text[64];
    // The unit is chosen before rounding: 999.999 prints 1000.00m, while 1000 prints 1.00km.
    if (length < 1000.0)
        std::snprintf(text, sizeof text, "%.2fm", length);
    else
        std::snprintf(text, sizeof text, "%.2fkm", length / 1000.0);
    return text;
}

// Fades from 1.0 to 0.3 over three seconds (0.65 after 1500 ms), holds 0.3 through 30000 ms, then
// returns -1. Activity gives 1.0 whatever the elapsed time.
float CompassAlpha(bool active, uint32_t elapsedMs) {
    if (active || elapsedMs <= 2999)
        return active ? 1.0f : 1.0f - static_cast<float>(elapsedMs) * 0.7f / 3000.0f;
    if (elapsedMs <= 30000)
        return 0.3f;
    return -1.0f;
}

int32_t DegreeSignX(double degrees, double x0) {
    int whole = 0, minutes = 0;
    double seconds = 0.0;
    SplitDegrees(std::fabs(degrees), whole, minutes, seconds);
    // Counts the four-character prefix plus two or three degree digits, each taken as 6.5 pixels
    // wide. For 179.5 and x0 10 that is 7 * 6.5 + 10 = 55.5, cut to 55.
    const int digits = whole < 100 ? 6 : 7;
    return static_cast<int32_t>(digits * 6.5 + x0);
}

std::string LongitudeText(double degrees) {
    return AngleText("Lon:", degrees, 'E', 'W');
}

std::string LatitudeText(double degrees) {
    return AngleText("Lat:", degrees, 'N', 'S');
}

std::string AltitudeText(double metres) {
    char text[64];
    // Exactly 1000 still prints in metres here, unlike in ScaleBarLabel.
    if (metres > 1000.0)
        std::snprintf(text, sizeof text, "Alt:%.2fkm", metres / 1000.0);
    else
        std::snprintf(text, sizeof text, "Alt:%.2fm", metres);
    return text;
}

} // namespace hud

void HudMessage::Set(const wchar_t *text) {
    if (!text)
        return;
    std::wstring message(text);
    // A cut message ends up 66 characters long, as the two ellipsis characters come on top of the
    // limit. They count as wide, so 64 ideographs plus the ellipses measure 792 pixels.
    if (message.size() > kMaxCharacters) {
        message.resize(kMaxCharacters);
        message += L"\u2026\u2026";
    }
    // Narrow-font characters are half as wide as the ideographs.
    int32_t width = 0;
    for (wchar_t c : message)
        width += static_cast<uint32_t>(c) < 256 ? 6 : 12;
    // Measuring is done on a local copy; the lock is taken only in the overload that stores the
    // result.
    Set(message.c_str(), width);
}

void HudMessage::Set(const wchar_t *text, int32_t widthPixels) {
    if (!text)
        return;
    ScopedLock lock(&m_lock);
    m_text = text;
    m_width = widthPixels;
}

// Visibility is independent of the text: Set does not show a message, and hiding one keeps its
// text.
void HudMessage::Show(bool shown) {
    ScopedLock lock(&m_lock);
    m_shown = shown;
}

bool HudMessage::IsShown() const {
    ScopedLock lock(&m_lock);
    return m_shown;
}

// Returns a copy made under the lock, so a later Set cannot alter the string the caller is using.
std::wstring HudMessage::Text() const {
    ScopedLock lock(&m_lock);
    return m_text;
}

int32_t HudMessage::Width() const {
    ScopedLock lock(&m_lock);
    return m_width;
}
