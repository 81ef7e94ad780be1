/*
 * Lays out a text in a rotated screen-space box and draws it with an optional background image and
 * focus frame. Setters store a value under the lock and raise a flag; Prepare later rebuilds font,
 * box, layout, positions and texture coordinates from the settings and the cached viewport.
 * MarkVisible must be called again for every frame in which the text is to show, since Update
 * consumes the mark. DrawInOverlay only uses what Prepare built, and glyphs are left out while
 * their texture coordinates are pending. Textures of replaced images wait in a list until Prepare
 * or releaseGLData frees them.
 */
#include "labels/OverlayText.h"

#include <GL/glew.h>

#include <cmath>

#include "core/MathConstants.h"
#include "core/Matrix3D.h"
#include "labels/CharTextureManager.h"
#include "labels/GlyphLayout.h"
#include "labels/OverlayGlyphBatch.h"

using kmt::Matrix4D;
using kmt::Vector3D;

namespace {

// Elements 3 and 7 end the first two rows, the translation column of a row-major matrix applied to
// column vectors.
Matrix4D Translation(double x, double y) {
    Matrix4D m;
    m.m[3] = x;
    m.m[7] = y;
    return m;
}

} // namespace

// The strip returns to corner 0 to close the box. Texturing stays off and the colour stays yellow
// afterwards, so callers that draw more must set or restore both.
void DrawFocusFrame(const Vector3D corners[4]) {
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    glColor3f(1.0f, 1.0f, 0.0f);
    glBegin(GL_LINE_STRIP);
    for (int i : {0, 1, 2, 3, 0})
        glVertex3d(corners[i].x, corners[i].y, corners[i].z);
    glEnd();
}

OverlayText::OverlayText() = default;

// Gives back the font reference held since the last ResolveFont; id 0 means none is held.
OverlayText::~OverlayText() {
    if (m_fontId != 0)
        CharTextureManager::instance().ReleaseFontId(m_fontId);
}

// The flag is raised even when the new value equals the old, so every accepted set costs a rebuild
// in the next Prepare.
template <class T> bool OverlayText::Set(T &field, const T &value) {
    Lock();
    LockerGuard guard(this);
    field = value;
    m_changed = true;
    return true;
}

bool OverlayText::setText(const std::wstring &text) {
    return Set(m_text, text);
}

bool OverlayText::setFontName(const std::wstring &name) {
    return Set(m_fontName, name);
}

// The range check comes first and short-circuits: a refused size neither takes the lock nor raises
// the changed flag. The same pattern serves the other checked setters.
bool OverlayText::setFontSize(int32_t pixelsPerEm) {
    return pixelsPerEm >= 1 && Set(m_fontSize, pixelsPerEm);
}

bool OverlayText::setTextLayout(uint32_t code) {
    return code <= kLayoutCodeLimit && Set(m_textLayout, code);
}

// The name must be stored before LoadImage, which compares it with the loaded image's. Loading
// here rather than in Prepare makes the new image available at once; the old one is only retired,
// because this may not be the render thread.
bool OverlayText::setImageFileName(const std::wstring &fileName) {
    Lock();
    LockerGuard guard(this);
    m_imageFileName = fileName;
    m_changed = true;
    LoadImage();
    return true;
}

bool OverlayText::setColor(uint32_t colour) {
    return Set(m_colour, colour);
}

// NaN fails both comparisons and is refused like any value outside 0 to 1.
bool OverlayText::setAlpha(float alpha) {
    return alpha >= 0.0f && alpha <= 1.0f && Set(m_alpha, alpha);
}

// Any mode is accepted, but one that ComputeEffectiveSize does not know leaves the effective size
// as it was.
bool OverlayText::setSizeMode(uint32_t mode) {
    return Set(m_sizeMode, mode);
}

bool OverlayText::setWidth(float width) {
    return Set(m_width, width);
}

bool OverlayText::setHeight(float height) {
    return Set(m_height, height);
}

// A fraction of the viewport width, to which setX adds pixels: 0.5 in a 1920-pixel viewport with x
// = 10 puts the box centre at 970.
bool OverlayText::setScreenOrgPtX(float x) {
    return Set(m_screenOrgPtX, x);
}

bool OverlayText::setScreenOrgPtY(float y) {
    return Set(m_screenOrgPtY, y);
}

bool OverlayText::setX(float x) {
    return Set(m_x, x);
}

bool OverlayText::setY(float y) {
    return Set(m_y, y);
}

bool OverlayText::setRealDepth(float depth) {
    return Set(m_realDepth, depth);
}

// Both ends are accepted, so 360 is stored as given and turns the box like 0. Negative angles are
// refused.
bool OverlayText::setRotation(float degrees) {
    return degrees >= 0.0f && degrees <= 360.0f && Set(m_rotation, degrees);
}

// The getters read under the lock: a host thread may be setting the
// values, the render thread rebuilding the derived ones.
template <class T> T OverlayText::Read(const T &field) {
    Lock();
    LockerGuard guard(this);
    // The return value is copied before the guard is destroyed, so callers get their own copy,
    // even of strings and whole vertex arrays.
    return field;
}

std::wstring OverlayText::getText() {
    return Read(m_text);
}
std::wstring OverlayText::getFontName() {
    return Read(m_fontName);
}
int32_t OverlayText::getFontSize() {
    return Read(m_fontSize);
}
uint32_t OverlayText::getTextLayout() {
    return Read(m_textLayout);
}
std::wstring OverlayText::getImageFileName() {
    return Read(m_imageFileName);
}
uint32_t OverlayText::getColor() {
    return Read(m_colour);
}
float OverlayText::getAlpha() {
    return Read(m_alpha);
}
uint32_t OverlayText::getSizeMode() {
    return Read(m_sizeMode);
}
float OverlayText::getWidth() {
    return Read(m_width);
}
float OverlayText::getHeight() {
    return Read(m_height);
}
float OverlayText::getScreenOrgPtX() {
    return Read(m_screenOrgPtX);
}
float OverlayText::getScreenOrgPtY() {
    return Read(m_screenOrgPtY);
}
float OverlayText::getX() {
    return Read(m_x);
}
float OverlayText::getY() {
    return Read(m_y);
}
float OverlayText::getRealDepth() {
    return Read(m_realDepth);
}
float OverlayText::getRotation() {
    return Read(m_rotation);
}
bool OverlayText::isFocused() {
    return Read(m_focused);
}
TextVertexArrays OverlayText::GetGeometry() {
    return Read(m_geometry);
}
bool OverlayText::TexCoordsPending() {
    return Read(m_texCoordsPending);
}
float OverlayText::GetEffectiveWidth() {
    return Read(m_effectiveWidth);
}
float OverlayText::GetEffectiveHeight() {
    return Read(m_effectiveHeight);
}
std::wstring OverlayText::GetLaidOutText() {
    return Read(m_laidOut);
}
int32_t OverlayText::GetFontId() {
    return Read(m_fontId);
}
TextImage *OverlayText::GetBackgroundImage() {
    Lock();
    LockerGuard guard(this);
    return m_backgroundImage.get();
}
size_t OverlayText::RetiredImageCount() {
    Lock();
    LockerGuard guard(this);
    return m_retiredImages.size();
}

// Bypasses Set because focus changes no geometry: the frame uses corners that Prepare builds in
// any case.
void OverlayText::setFocused(bool focused) {
    Lock();
    LockerGuard guard(this);
    m_focused = focused;
}

void OverlayText::MarkVisible() {
    {
        Lock();
        LockerGuard guard(this);
        m_visibleThisFrame = true;
    }
    // Outside the inner scope, so the text's lock is no longer held while it submits itself.
    SubmitOnce();
}

// Overlay texts do not fade: shown in this frame, drawn in this frame.
void OverlayText::Update(const TextViewRecord &) {
    Lock();
    LockerGuard guard(this);
    if (m_visibleThisFrame)
        SetFrameFlag(kTextDrawable);
    else
        ResetFrameState();
    // Consumes the mark, so a label that is not drawn in the next frame drops out by itself.
    m_visibleThisFrame = false;
}

double OverlayText::GetSortDepth() {
    Lock();
    LockerGuard guard(this);
    return m_realDepth;
}

// Uses the text and font id of the last Prepare; before the first one the id is 0 and nothing is
// requested.
void OverlayText::RequestGlyphs() {
    Lock();
    LockerGuard guard(this);
    if (m_fontId != 0)
        RequestGlyphsOf(m_laidOut, m_fontId, m_realDepth);
}

void OverlayText::OnGlyphsEvicted(const GlyphKeySet &keys) {
    Lock();
    LockerGuard guard(this);
    // Only a flag is set here; the next Prepare does the layout. Once it is set, further evictions
    // need no search.
    if (!m_relayoutNeeded && NamesEvictedGlyph(keys, m_fontId, m_text))
        m_relayoutNeeded = true;
}

// Brings the derived state up to date before drawing. Layout work is done only after a setting,
// the viewport or the glyphs changed, while texture coordinates and images are looked after on
// every call.
void OverlayText::Prepare(const TextViewRecord &view) {
    Lock();
    LockerGuard guard(this);
    if (!m_viewportChanged)
        for (int i = 0; i < 4; ++i)
            m_viewportChanged = m_viewportChanged || m_cachedViewport[i] != view.viewport[i];
    if (m_viewportChanged)
        for (int i = 0; i < 4; ++i)
            m_cachedViewport[i] = view.viewport[i];
    if (m_changed || m_viewportChanged || m_relayoutNeeded) {
        // The order matters: layout needs the font id, the pivot needs both the effective size and
        // the text size, positions need the pivot and the box transform, and the screen frame
        // needs the transform.
        ResolveFont();
        BuildBoxTransform();
        LoadImage();
        LayoutText();
        ComputePivotOffset();
        BuildPositions();
        BuildScreenFrame();
        m_texCoordsPending = true;
        m_changed = m_viewportChanged = m_relayoutNeeded = false;
    }
    // Its cells handed to other glyphs since the coordinates were read (also
    // while this text was out of the pass) would show foreign glyphs.
    if (!m_texCoordsPending && !m_laidOut.empty() &&
        !CharTextureManager::instance().StillHeld(m_texCoordCells))
        m_texCoordsPending = true;
    // When the coordinates cannot be built the flag stays set and the next Prepare tries again;
    // until then DrawInOverlay skips the glyphs.
    if (m_texCoordsPending && BuildTexCoords())
        m_texCoordsPending = false;
    if (m_backgroundImage) {
        m_backgroundImage->Update();
        m_backgroundImage->UploadIfChanged();
    }
    ReleaseRetiredImages();
}

void OverlayText::ResolveFont() {
    // The new reference is taken before the old one goes, so an unchanged
    // font keeps its id (and its glyphs) throughout.
    const int32_t fontId = AcquireTextFontId(m_fontName);
    if (m_fontId != 0)
        CharTextureManager::instance().ReleaseFontId(m_fontId);
    m_fontId = fontId;
}

// In the viewport-relative mode both settings are fractions of the
// viewport's own side (the height setting of its height).
void OverlayText::ComputeEffectiveSize() {
    // With viewport-relative size, a width of 0.25 in a 1920-pixel viewport gives 480 pixels.
    if (m_sizeMode == kAbsoluteSize) {
        m_effectiveWidth = m_width;
        m_effectiveHeight = m_height;
    } else if (m_sizeMode == kViewportRelativeSize) {
        m_effectiveWidth = m_width * float(m_cachedViewport[2]);
        m_effectiveHeight = m_height * float(m_cachedViewport[3]);
    }
}

// The size is settled first because the local frame is built from it. The placement moves the
// local origin, which is the box centre, to its screen position.
void OverlayText::BuildBoxTransform() {
    ComputeEffectiveSize();
    m_placementMatrix = Translation(double(m_cachedViewport[2]) * m_screenOrgPtX + m_x,
                                    double(m_cachedViewport[3]) * m_screenOrgPtY + m_y);
    BuildRotation();
    BuildLocalFrame();
}

// Turns about the z axis, so the box stays in the screen plane; the stored degrees become radians,
// 90 giving about 1.571.
void OverlayText::BuildRotation() {
    m_rotationMatrix = Matrix4D();
    m_rotationMatrix.SetRotation(Matrix3D::FromAxisAngle(
        Vector3D(0.0, 0.0, 1.0), double(m_rotation) * kmt::math::kPi / 180.0));
}

// Corners run top left, bottom left, bottom right, top right, with y upwards. DrawBackground's
// texture coordinates rely on this order. A 200 by 100 box starts at (-100, 50).
void OverlayText::BuildLocalFrame() {
    const double w = m_effectiveWidth / 2.0, h = m_effectiveHeight / 2.0;
    m_localFrame[0] = {-w, h, 0.0};
    m_localFrame[1] = {-w, -h, 0.0};
    m_localFrame[2] = {w, -h, 0.0};
    m_localFrame[3] = {w, h, 0.0};
}

void OverlayText::LoadImage() {
    // Makes repeated calls cheap: Prepare calls this at every rebuild, and an image already loaded
    // under the same name is kept.
    if (m_backgroundImage && m_backgroundImage->GetFileName() == m_imageFileName)
        return;
    // Its textures belong to the render thread, which releases them in its
    // next Prepare or releaseGLData.
    if (m_backgroundImage)
        m_retiredImages.push_back(m_backgroundImage);
    m_backgroundImage = nullptr;
    if (m_imageFileName.empty())
        return;
    m_backgroundImage = new TextImage(m_imageFileName, false);
    m_backgroundImage->Update();
}

// Without a font or text the old layout is cleared, so that stale glyphs are not drawn and their
// size does not shift the pivot.
void OverlayText::LayoutText() {
    if (m_fontId == 0 || m_text.empty()) {
        m_laidOut.clear();
        m_glyphCorners.clear();
        m_textWidth = m_textHeight = 0.0f;
        return;
    }
    LayoutGlyphLines(m_text, m_fontId, m_laidOut, m_glyphCorners, m_textWidth, m_textHeight);
}

// Finds where the text block's top left corner goes, relative to the box centre. The code's
// quotient by 3 picks left, centre or right, its remainder top, middle or bottom. Layout sizes are
// per unit of font size, hence the scaling. Code 5 gives 1 and 2, centred at the bottom: an 80 by
// 20 text in a 200 by 100 box gets x = -40 and y = 20 - 50 = -30, so it ends at -50, the lower
// edge.
void OverlayText::ComputePivotOffset() {
    const float w = m_effectiveWidth, h = m_effectiveHeight;
    const float fs = float(m_fontSize);
    const float textWidth = m_textWidth * fs, textHeight = m_textHeight * fs;
    switch (m_textLayout / 3) {
    case 0:
        m_pivotOffsetX = -w / 2.0f;
        break;
    case 1:
        m_pivotOffsetX = -textWidth / 2.0f;
        break;
    default:
        m_pivotOffsetX = w / 2.0f - textWidth;
        break;
    }
    switch (m_textLayout % 3) {
    case 0:
        m_pivotOffsetY = h / 2.0f;
        break;
    case 1:
        m_pivotOffsetY = textHeight / 2.0f;
        break;
    default:
        m_pivotOffsetY = textHeight - h / 2.0f;
        break;
    }
}

// Clearing comes before the empty check, so an emptied text leaves no positions and DrawInOverlay
// appends nothing.
void OverlayText::BuildPositions() {
    m_geometry.positions.clear();
    m_geometry.colours.clear();
    m_geometry.secondaryColours.clear();
    if (m_laidOut.empty())
        return;
    // Rotation applies first, about the box centre, and then the move to the screen. The reverse
    // order would swing the box around the viewport's corner.
    const Matrix4D toScreen = m_placementMatrix * m_rotationMatrix;
    const double fs = m_fontSize;
    m_geometry.positions.reserve(m_glyphCorners.size() * 3);
    for (const Vector3D &corner : m_glyphCorners) {
        const Vector3D p(corner.x * fs + m_pivotOffsetX, corner.y * fs + m_pivotOffsetY,
                         corner.z * fs);
        const Vector3D screen = toScreen.TransformPoint(p);
        m_geometry.positions.insert(m_geometry.positions.end(),
                                    {float(screen.x), float(screen.y), float(screen.z)});
    }
    // Alpha goes in the top byte over the low 24 colour bits: 0.5 becomes 127, so colour 0x0000FF
    // gives 0x7F0000FF. On a little-endian machine its bytes are read as red, green, blue, alpha.
    // Each laid-out character takes four equal entries, one per quad corner.
    const uint32_t alpha = uint32_t(int32_t(m_alpha * 255.0f)) & 0xFFu;
    m_geometry.colours.assign(m_laidOut.size() * 4, alpha << 24 | (m_colour & 0xFFFFFFu));
}

void OverlayText::BuildScreenFrame() {
    const Matrix4D toScreen = m_placementMatrix * m_rotationMatrix;
    for (int i = 0; i < 4; ++i)
        m_screenFrame[i] = toScreen.TransformPoint(m_localFrame[i]);
}

bool OverlayText::BuildTexCoords() {
    return BuildGlyphTexCoords(m_laidOut, m_fontId, m_geometry.texCoords, m_texCoordCells);
}

// Needs the render thread, and the caller holds the lock because setters on other threads add to
// this list.
void OverlayText::ReleaseRetiredImages() {
    for (const RefPtr<TextImage> &image : m_retiredImages)
        image->ReleaseTextures();
    m_retiredImages.clear();
}

void OverlayText::releaseGLData() {
    Lock();
    LockerGuard guard(this);
    if (m_backgroundImage)
        m_backgroundImage->ReleaseTextures();
    ReleaseRetiredImages();
}

bool OverlayText::HitTest(int32_t x, int32_t y) {
    Lock();
    LockerGuard guard(this);
    // Settings changed since the last draw count at once: the box tested is
    // the one the next frame shows.
    if (m_changed)
        BuildBoxTransform();
    // Undoes the transforms in reverse order, placement and then rotation, so the test is a plain
    // range check around the box centre. With a 200 by 100 unrotated box centred at (970, 540),
    // pixel (1000, 560) becomes (30, 20) and hits. Points on the edge count.
    const Vector3D local = m_rotationMatrix.InverseAffine().TransformPoint(
        m_placementMatrix.InverseAffine().TransformPoint(Vector3D(x, y, 0.0)));
    const double w = m_effectiveWidth / 2.0, h = m_effectiveHeight / 2.0;
    return -w <= local.x && local.x <= w && -h <= local.y && local.y <= h;
}

bool OverlayText::HitTestWindowPoint(int32_t x, int32_t y) {
    int32_t viewport[4];
    {
        Lock();
        LockerGuard guard(this);
        std::copy(m_cachedViewport, m_cachedViewport + 4, viewport);
    }
    // Never shown: it covers no pixel of any window.
    if (viewport[2] <= 0 || viewport[3] <= 0)
        return false;
    // Turns the host's downward y into the upward y of the labels: in a 1080-pixel viewport at
    // origin 0, y = 100 becomes 980. The viewport was copied out above, and HitTest takes the lock
    // itself.
    return HitTest(x - viewport[0], viewport[3] - (y - viewport[1]));
}

bool OverlayText::GetScreenFrame(Vector3D corners[4]) {
    Lock();
    LockerGuard guard(this);
    std::copy(m_screenFrame, m_screenFrame + 4, corners);
    return true;
}

// Draws this text alone through a batch of its own. Buffer 0 must be bound because the batch
// passes client memory pointers, which would count as offsets into a bound buffer. The previous
// binding and the client array state are put back afterwards.
void OverlayText::Draw(double frameTimeMs) {
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    GLint arrayBuffer = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    OverlayGlyphBatch batch(CharTextureManager::instance().GetAtlasTexture());
    DrawInOverlay(batch, frameTimeMs);
    batch.Flush();
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
    glPopClientAttrib();
}

void OverlayText::DrawInOverlay(OverlayGlyphBatch &batch, double frameTimeMs) {
    Lock();
    LockerGuard guard(this);
    if (m_backgroundImage) {
        batch.Flush();
        DrawBackground(frameTimeMs);
    }
    if (!m_texCoordsPending && !m_geometry.positions.empty())
        batch.Append(m_geometry);
    // The flush puts the waiting glyphs, this text's included, on screen before the frame, which
    // therefore lies on top of them.
    if (m_focused) {
        batch.Flush();
        DrawFocusFrame(m_screenFrame);
    }
}

void OverlayText::DrawBackground(double frameTimeMs) {
    if (!m_backgroundImage)
        return;
    // The frame time selects the picture to show. Going through int64_t makes large times wrap at
    // 2^32 ms, about 49.7 days; converting an out-of-range double straight to uint32_t would be
    // undefined.
    const GLuint texture = m_backgroundImage->GetTextureAt(uint32_t(int64_t(frameTimeMs)));
    if (texture == 0)
        return;
    // Rows stored top-down start at t = 0 at the top edge.
    const bool topDown = m_backgroundImage->GetRowOrder() == TextImage::kRowsTopDown;
    // Entries follow the corner order of the local frame. A top-down image gets t = 0, 1, 1, 0, a
    // bottom-up one the reverse, so both appear upright.
    const float t[4] = {topDown ? 0.0f : 1.0f, topDown ? 1.0f : 0.0f, topDown ? 1.0f : 0.0f,
                        topDown ? 0.0f : 1.0f};
    const float s[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Red sits in the low byte, as for the glyphs. Modulation multiplies the image by this colour,
    // so 0xFFFFFF keeps its own colours and only the alpha acts.
    glColor4f(float(m_colour & 0xFF) / 255.0f, float(m_colour >> 8 & 0xFF) / 255.0f,
              float(m_colour >> 16 & 0xFF) / 255.0f, m_alpha);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        glTexCoord2f(s[i], t[i]);
        glVertex3d(m_screenFrame[i].x, m_screenFrame[i].y, m_screenFrame[i].z);
    }
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
}
