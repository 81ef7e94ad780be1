/*
 * Lays out, places and draws a label made of text, an icon and a leader line, with a scale and
 * fade worked out from the current view. Setters raise m_refreshFlags; Refresh recomputes font,
 * icon, frame, text layout and box, and passes the changes on in m_buildFlags; BuildGeometry then
 * redoes the matrices and vertex arrays for one view. AppendGeometry adds the finished glyph quads
 * to a batch, while Draw issues the leader and icon itself. Methods that take the label's lock
 * call one another, so a thread must be able to take that lock again while holding it.
 */
#include "labels/DistanceScaledText.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "labels/CharTextureManager.h"
#include "labels/FreeTypeGlyphInfo.h"
#include "labels/GlyphLayout.h"
#include "labels/SharedTextImageManager.h"

using kmt::Matrix4D;
using kmt::Vector3D;

namespace {

// Squared distances (and a ratio difference) below which a view counts as
// unchanged, so that numerical noise forces no rebuild.
constexpr double kViewChange = 1e-5;
// Below this fade the leader line and the icon are not drawn.
constexpr float kDrawnFade = 0.1f;
// Pixels of a line of the atlas's glyphs: text sizes are relative to it.
constexpr double kAtlasCharacterSize = 18.0;
// Fade distances of an icon-sized label without an icon.
constexpr float kNoIconUnitHeight = 10.0f;

bool Any(uint32_t flags, uint32_t bits) {
    return (flags & bits) != 0;
}

} // namespace

DistanceScaledText::DistanceScaledText() = default;

// Gives back the two things counted outside the label: its font reference and its icon's share in
// the registry.
DistanceScaledText::~DistanceScaledText() {
    ReleaseFont();
    if (m_icon && m_icon->IsShared())
        SharedTextImageManager::instance().Remove(m_icon.get());
}

// The returned RefPtr keeps the image alive for the caller even if the label replaces its icon
// meanwhile.
RefPtr<TextImage> DistanceScaledText::GetIcon() {
    Lock();
    LockerGuard guard(this);
    return m_icon;
}

// Gives the icon up: its share leaves the registry, its textures wait for
// the render thread.
void DistanceScaledText::DropIcon() {
    if (!m_icon)
        return;
    if (m_icon->IsShared())
        SharedTextImageManager::instance().Remove(m_icon.get());
    m_replacedIcons.push_back(m_icon);
    m_icon = nullptr;
}

void DistanceScaledText::ReplaceIcon() {
    // An unchanged file name keeps the current image, so a change of text or placement does not
    // load the icon again.
    if (m_icon && m_icon->GetFileName() == m_info.iconFileName)
        return;
    DropIcon();
    const std::wstring &name = m_info.iconFileName;
    if (!name.empty()) {
        if (m_sharedIcons) {
            SharedTextImageManager &shared = SharedTextImageManager::instance();
            TextImage *image = shared.Find(name);
            // An image the registry already has is reused, so labels with the same icon file share
            // one. The label takes its own reference before it adds its share.
            m_icon = image ? image : new TextImage(name, true);
            shared.Add(m_icon.get());
        } else {
            m_icon = new TextImage(name, false);
        }
        // Updated at once because Refresh reads the new icon's width and height straight after
        // this method.
        m_icon->Update();
    }
    // Raised for an empty name too: losing the icon changes the box as much as gaining one.
    m_refreshFlags |= kIconChanged;
    m_buildFlags |= kIconChanged;
}

// Render thread: the textures of replaced icons no other label shows.
void DistanceScaledText::ReleaseReplacedIcons() {
    SharedTextImageManager &shared = SharedTextImageManager::instance();
    for (RefPtr<TextImage> &image : m_replacedIcons)
        if (!image->IsShared() || shared.GetShareCount(image.get()) <= 1)
            image->ReleaseTextures();
    m_replacedIcons.clear();
}

bool DistanceScaledText::InitLabel(const DistanceScaledTextInfo &info, bool iconSized,
                                   bool sharedIcons) {
    m_info = info;
    // With every flag raised, the Refresh below does all its steps and the first build skips no
    // stage.
    m_buildFlags = m_refreshFlags = kEverything;
    m_iconSized = iconSized;
    m_sharedIcons = sharedIcons;
    m_iconWidth = m_iconHeight = 0;
    return Refresh();
}

DistanceScaledTextInfo DistanceScaledText::GetLabelInfo() {
    Lock();
    LockerGuard guard(this);
    return m_info;
}

void DistanceScaledText::SetLabelInfo(const DistanceScaledTextInfo &info) {
    Lock();
    LockerGuard guard(this);
    m_info = info;
    // Refreshes at once, unlike MarkChanged and SetPlacement, which only raise the flag and leave
    // the work to the next Refresh, at the latest the one that opens BuildGeometry.
    m_refreshFlags |= kDescriptionChanged;
    Refresh();
}

void DistanceScaledText::MarkChanged() {
    Lock();
    LockerGuard guard(this);
    m_refreshFlags |= kDescriptionChanged;
}

void DistanceScaledText::SetSampleGround(bool sample) {
    Lock();
    LockerGuard guard(this);
    // Raises no flag: the value is read when a description change next makes Refresh compute the
    // frame.
    m_sampleGround = sample;
}

Vector3D DistanceScaledText::GetPosition() {
    Lock();
    LockerGuard guard(this);
    return m_frame.anchor;
}

float DistanceScaledText::GetBSRadius() {
    Lock();
    LockerGuard guard(this);
    return m_boundingRadius;
}

bool DistanceScaledText::SetPlacement(double x, double y, double z, double yaw, double pitch,
                                      double roll, uint32_t) {
    Lock();
    LockerGuard guard(this);
    m_info.placementPosition = {x, y, z};
    m_info.placementYaw = yaw;
    m_info.placementPitch = pitch;
    m_info.placementRoll = roll;
    m_refreshFlags |= kDescriptionChanged;
    return true;
}

bool DistanceScaledText::GetPlacement(double &x, double &y, double &z, double &yaw, double &pitch,
                                      double &roll) {
    Lock();
    LockerGuard guard(this);
    x = m_info.placementPosition.x;
    y = m_info.placementPosition.y;
    z = m_info.placementPosition.z;
    yaw = m_info.placementYaw;
    pitch = m_info.placementPitch;
    roll = m_info.placementRoll;
    return true;
}

bool DistanceScaledText::GetLabelMatrix(Matrix4D &matrix) {
    Lock();
    LockerGuard guard(this);
    // Pending build flags mean the stored matrix may not match the description or view, so the
    // caller gets false and its matrix is left as it was.
    if (m_buildFlags != 0)
        return false;
    matrix = m_labelMatrix;
    return true;
}

bool DistanceScaledText::GetNoScaleLabelMatrix(Matrix4D &matrix) {
    Lock();
    LockerGuard guard(this);
    if (m_buildFlags != 0)
        return false;
    matrix = m_unscaledLabelMatrix;
    return true;
}

bool DistanceScaledText::GetPoints(std::vector<Vector3D> &points) {
    Lock();
    LockerGuard guard(this);
    // Corners run from the top left down and round, with y negative below the top. A 100 x 20 box
    // gives (0,0), (0,-20), (100,-20), (100,0), in box units before the label matrix scales and
    // places them.
    const double w = m_box.width, h = m_box.height;
    points = {{0.0, 0.0, 0.0}, {0.0, -h, 0.0}, {w, -h, 0.0}, {w, 0.0, 0.0}};
    return true;
}

void DistanceScaledText::ResolveFont() {
    CharTextureManager &atlas = CharTextureManager::instance();
    // Each acquire takes a reference, and the label keeps exactly one: a new font replaces the old
    // reference, the same font gives the extra one back. Acquiring before releasing keeps a font
    // that is still wanted from losing its last reference in between.
    const int32_t fontId = AcquireTextFontId(m_info.fontName);
    if (m_fontId == 0 || fontId != m_fontId) {
        if (m_fontId != 0)
            atlas.ReleaseFontId(m_fontId);
        m_fontId = fontId;
        m_refreshFlags |= kFontChanged;
        m_buildFlags |= kFontChanged;
    } else {
        atlas.ReleaseFontId(fontId);
    }
}

void DistanceScaledText::ReleaseFont() {
    Lock();
    LockerGuard guard(this);
    if (m_fontId != 0)
        CharTextureManager::instance().ReleaseFontId(m_fontId);
    // Zero marks that no reference is held, so a second call, such as the destructor's, releases
    // nothing, and RequestGlyphs asks for nothing.
    m_fontId = 0;
}

bool DistanceScaledText::Refresh() {
    Lock();
    LockerGuard guard(this);
    if (m_icon)
        m_icon->Update();
    const int32_t iconWidth = m_icon ? m_icon->GetWidth() : 0;
    const int32_t iconHeight = m_icon ? m_icon->GetHeight() : 0;
    // An icon's size can arrive or change long after the description was set, so it is compared on
    // every refresh, before the early return below.
    if (iconWidth != m_iconWidth || iconHeight != m_iconHeight) {
        m_iconWidth = iconWidth;
        m_iconHeight = iconHeight;
        m_refreshFlags |= kIconChanged;
        m_buildFlags |= kIconChanged;
    }
    if (m_icon)
        m_iconRowsTopDown = m_icon->GetRowOrder() == TextImage::kRowsTopDown;
    if (m_refreshFlags == 0)
        return true;
    if (m_refreshFlags & kDescriptionChanged) {
        m_buildFlags |= kDescriptionChanged;
        // The font comes first, since both the metrics and the text layout below look glyphs up by
        // m_fontId.
        ResolveFont();
        FontMetrics metrics;
        // The font's line height scaled by fontSize over the atlas size, cut to whole pixels:
        // ascender 14, descender -4 and fontSize 36 give 18 * 36 / 18 = 36. Without metrics the
        // text falls back to 10 pixels.
        m_textPixelSize =
            FreeTypeGlyphInfo::instance().GetFontMetrics(metrics, m_fontId)
                ? int32_t(double(metrics.ascender - metrics.descender) * m_info.fontSize /
                          kAtlasCharacterSize)
                : 10;
        ReplaceIcon();
        m_iconWidth = m_icon ? m_icon->GetWidth() : 0;
        m_iconHeight = m_icon ? m_icon->GetHeight() : 0;
        if (m_icon) {
            m_iconRowsTopDown = m_icon->GetRowOrder() == TextImage::kRowsTopDown;
            // The icon's height overwrites the size in the label's own copy of the description, so
            // GetLabelInfo returns it and ComputeFrame below receives it.
            if (m_iconSized)
                m_info.fontSize = m_iconHeight;
        }
        m_frame = ComputeFrame(m_info, m_sampleGround);
        m_refreshFlags |= kAnchorComputed | kFootComputed;
        m_buildFlags |= kAnchorComputed | kFootComputed;
    }
    // Text that is not empty but still measures zero by zero is laid out again in any refresh that
    // gets this far, even if only the icon changed.
    if (Any(m_refreshFlags, kDescriptionChanged | kFontChanged) ||
        (!m_info.text.empty() && m_glyphs.Width() == 0.0f && m_glyphs.Height() == 0.0f)) {
        LayoutText();
        m_refreshFlags |= kTextLaidOut;
        m_buildFlags |= kTextLaidOut;
    }
    if (Any(m_refreshFlags, kIconChanged | kTextLaidOut)) {
        // Glyph sizes are kept as multiples of the unit height: a run 4.5 wide and 1 high with a
        // unit of 20 takes 90 x 20 pixels in the box.
        const float unit = m_iconSized ? float(m_iconHeight) : float(m_textPixelSize);
        m_box = LayoutBox(m_info, float(m_iconWidth), float(m_iconHeight), m_glyphs.Width() * unit,
                          m_glyphs.Height() * unit);
        m_refreshFlags |= kBoxLaidOut;
        m_buildFlags |= kBoxLaidOut;
    }
    // Only the refresh flags end here. The build flags raised above stay until a build completes,
    // however many refreshes run before it.
    m_refreshFlags = 0;
    return true;
}

bool DistanceScaledText::LayoutText() {
    ++m_layoutCount;
    return m_glyphs.Layout(m_info.text, m_fontId);
}

float DistanceScaledText::UnitHeight() const {
    if (!m_iconSized)
        return float(m_textPixelSize);
    return m_iconHeight > 0 ? float(m_iconHeight) : kNoIconUnitHeight;
}

void DistanceScaledText::CompareView(const TextViewRecord &view) {
    const double near = view.frustum[4];
    // Dividing by the near distance makes the ratio depend on the opening of the view and not on
    // where the near plane lies: bounds of -0.5 and 0.5 at near 1 give 1, and so do -1 and 1 at
    // near 2. A zero near gives 0 instead of a division by zero.
    const float pixelRatio = near != 0.0 ? float((view.frustum[3] - view.frustum[2]) / near) : 0.0f;
    const int32_t height = view.viewport[3];
    if (m_view.valid) {
        const bool heightChanged = m_view.viewportHeight != height;
        // The lengths are squared, so a shift of 0.003 (9e-6) is ignored and one of 0.004 (1.6e-5)
        // counts. The pixel ratio below is compared directly, not squared.
        if ((m_view.forward - view.forward).LengthSquared() > kViewChange ||
            (m_view.eye - view.eye).LengthSquared() > kViewChange ||
            (m_view.right - view.right).LengthSquared() > kViewChange ||
            (m_view.up - view.up).LengthSquared() > kViewChange || heightChanged)
            m_buildFlags |= kViewMoved;
        if (heightChanged || std::fabs(m_view.pixelRatio - pixelRatio) > float(kViewChange))
            m_buildFlags |= kPixelRatioChanged;
        if ((m_view.textOrigin - view.textOrigin).LengthSquared() > kViewChange)
            m_buildFlags |= kTextOriginMoved;
    } else {
        // The first view has nothing to be compared with, so it counts as a change of everything.
        m_view.valid = true;
        m_buildFlags |= kViewMoved | kPixelRatioChanged | kTextOriginMoved;
    }
    m_view.eye = view.eye;
    m_view.forward = view.forward;
    m_view.up = view.up;
    m_view.right = view.right;
    m_view.viewportHeight = height;
    m_view.pixelRatio = pixelRatio;
    m_view.textOrigin = view.textOrigin;
    // The render offset raises no flag, because no built array contains it here; Draw adds it to
    // its translation.
    m_view.renderOffset = view.renderOffset;
}

bool DistanceScaledText::BuildGeometry(const TextViewRecord &view) {
    Lock();
    LockerGuard guard(this);
    // Must come before the flags are tested, since it turns pending refresh flags into build
    // flags. The method returns true only when it rebuilt the geometry.
    Refresh();
    // Uploads come before the early return below, so an icon whose picture changes is renewed even
    // when no geometry needs rebuilding.
    if (m_icon)
        m_icon->UploadIfChanged();
    ReleaseReplacedIcons();
    CompareView(view);
    // A cell handed to another glyph since the coordinates were read (in
    // this pass, another view's, or while the label was out of every pass)
    // would draw that glyph.
    if (m_glyphs.CellsMovedSince(m_geometry.texCoords))
        m_buildFlags |= kGlyphsEvicted;
    // While a glyph still waits for a cell the flags are kept, so the first build after it is
    // placed does all the work owed since the last one.
    if (m_buildFlags == 0 || !AreGlyphsReady())
        return false;
    const uint32_t f = m_buildFlags;
    // The fade range of a label measured in icon pixels scales with the
    // icon's height, which may arrive after the first build (a video's first
    // frame comes from its decoder): a range kept from the icon-less height
    // fades such a label out where it should show.
    const uint32_t fadeRangeInputs = m_iconSized ? 0x1005u | kIconChanged : 0x1005u;
    if (Any(f, fadeRangeInputs)) {
        ComputeFadeRange(m_view, m_info, UnitHeight(), m_near, m_far);
        m_buildFlags |= kFadeRangeComputed;
    }
    // Each stage raises a flag of its own, and this test reads m_buildFlags afresh, so that
    // finished stages can bring on the ones that use their results.
    if (Any(m_buildFlags, 0x3029)) {
        if (!ComputeFade(m_view, m_frame.anchor, m_near, m_far, m_info, m_scale, m_fade)) {
            // No scale and fade came out, so the build stops with its flags still raised:
            // AppendGeometry adds nothing, the matrix getters return false and a later build tries
            // again.
            m_visibleThisFrame = false;
            return false;
        }
        m_buildFlags |= kScaleComputed | kFadeComputed;
    }
    const uint32_t b = m_buildFlags;
    // The larger of the leader's length and the scaled width plus height, a sum never below the
    // box's diagonal. A leader of 30 with a 100 x 20 box at a total scale of 0.1 gives max(30, 12)
    // = 30.
    if (Any(b, 0x41))
        m_boundingRadius = std::max(float((m_frame.anchor - m_frame.foot).Length()),
                                    float((m_box.width + m_box.height) * m_info.scaleFactor *
                                          double(m_scale)));
    if (Any(b, 0x201)) {
        m_textMatrix = BuildTextMatrix(m_box.textX, m_box.textY, float(m_textPixelSize));
        m_buildFlags |= kTextMatrixBuilt;
    }
    if (Any(b, 0x202)) {
        // Without a size the old matrix stays; BuildIconCorners makes the same test and leaves it
        // unused.
        if (m_iconWidth > 0 && m_iconHeight > 0)
            m_iconMatrix = BuildIconMatrix(m_box.iconX, m_box.iconY, float(m_iconWidth),
                                           float(m_iconHeight), m_iconRowsTopDown);
        m_buildFlags |= kIconMatrixBuilt;
    }
    if (Any(m_buildFlags, 0x2249)) {
        // Has to follow the text and icon matrices and precede the positions and icon corners,
        // which multiply by the label matrix made here.
        BuildLabelMatrices(m_scale, m_frame.anchor, m_box, m_view, m_info, m_frame, m_labelMatrix,
                           m_unscaledLabelMatrix);
        m_buildFlags |= kLabelMatricesBuilt;
    }
    if (Any(m_buildFlags, 0x18500))
        BuildPositions();
    if (Any(m_buildFlags, kDescriptionChanged | kFontChanged | kGlyphsEvicted))
        BuildTexCoords();
    if (Any(m_buildFlags, kDescriptionChanged | kFadeComputed))
        BuildColours();
    if (Any(m_buildFlags, 0x18800))
        BuildIconCorners();
    // Cleared only once all stages are through: zero is what tells AppendGeometry and the matrix
    // getters that the results belong together.
    m_buildFlags = 0;
    return true;
}

void DistanceScaledText::BuildPositions() {
    const Matrix4D toWorld = m_labelMatrix * m_textMatrix;
    m_geometry.positions.clear();
    // Four corners of three floats for each glyph box.
    m_geometry.positions.reserve(m_glyphs.Boxes().size() * 12);
    auto put = [&](double x, double y) {
        // The origin is subtracted in double precision, before the cast to float. Around 6,000,000
        // neighbouring floats lie 0.5 apart, so casting world coordinates directly would make
        // glyph corners jump.
        const Vector3D local = toWorld.TransformPoint(Vector3D(x, y, 0)) - m_view.textOrigin;
        m_geometry.positions.insert(m_geometry.positions.end(),
                                    {float(local.x), float(local.y), float(local.z)});
    };
    for (const GlyphRun::Box &box : m_glyphs.Boxes()) {
        put(box.left, box.top);
        put(box.left, box.bottom);
        put(box.right, box.bottom);
        put(box.right, box.top);
    }
}

bool DistanceScaledText::BuildTexCoords() {
    ++m_texCoordBuildCount;
    return m_glyphs.BuildTexCoords(m_fontId, m_geometry.texCoords);
}

void DistanceScaledText::BuildColours() {
    const double alpha = double(m_fade) * m_info.alpha;
    // Fade times the description's alpha becomes the top byte, replacing whatever textColor has
    // there: fade 0.5 and alpha 1 give 127, so 0xFF3366CC becomes 0x7F3366CC.
    const uint32_t alphaByte = uint32_t(int32_t(alpha * 255.0)) & 0xFFu;
    const size_t vertices = m_glyphs.LaidOut().size() * 4;
    m_geometry.colours.assign(vertices, alphaByte << 24 | (m_info.textColor & 0xFFFFFFu));
    const uint32_t rim = m_info.outlineColor;
    // The outline colour is stored as three bytes per vertex, lowest byte first: 0x112233 gives
    // 0x33, 0x22, 0x11. Its top byte is dropped.
    m_geometry.secondaryColours.resize(vertices * 3);
    for (size_t v = 0; v < vertices; ++v) {
        m_geometry.secondaryColours[v * 3] = uint8_t(rim & 0xFF);
        m_geometry.secondaryColours[v * 3 + 1] = uint8_t(rim >> 8 & 0xFF);
        m_geometry.secondaryColours[v * 3 + 2] = uint8_t(rim >> 16 & 0xFF);
    }
}

void DistanceScaledText::BuildIconCorners() {
    // Cleared before the size test, so a label that lost its icon has no corners and DrawIcon
    // draws nothing.
    m_iconCorners.clear();
    if (m_iconWidth <= 0 || m_iconHeight <= 0)
        return;
    const Matrix4D toWorld = m_labelMatrix * m_iconMatrix;
    // A unit square hanging down from its top left corner; the icon matrix gives it its pixel size
    // and place in the box.
    for (const Vector3D &corner :
         {Vector3D(0, 0, 0), Vector3D(0, -1, 0), Vector3D(1, -1, 0), Vector3D(1, 0, 0)})
        m_iconCorners.push_back(toWorld.TransformPoint(corner) - m_view.textOrigin);
}

bool DistanceScaledText::AreGlyphsReady() {
    Lock();
    LockerGuard guard(this);
    return m_glyphs.ArePlaced(m_fontId);
}

void DistanceScaledText::MarkVisible() {
    {
        Lock();
        LockerGuard guard(this);
        m_visibleThisFrame = true;
    }
    // Called after the block has let the label's lock go: the atlas's lock order puts a text pass
    // before a text.
    SubmitOnce();
}

void DistanceScaledText::Update(const TextViewRecord &view) {
    Lock();
    LockerGuard guard(this);
    if (m_visibleThisFrame) {
        // Depth along the view direction, not straight distance: with a unit forward vector, an
        // anchor 100 ahead and 30 to the side has depth 100.
        m_sortDepth = float((m_frame.anchor - view.eye).Dot(view.forward));
        SetFrameFlag(kTextDrawable);
    } else {
        ResetFrameState();
    }
    // Visibility lasts for one update, so MarkVisible has to be called again before the next one
    // or the frame state is reset.
    m_visibleThisFrame = false;
}

void DistanceScaledText::Prepare(const TextViewRecord &view) {
    BuildGeometry(view);
}

double DistanceScaledText::GetSortDepth() {
    Lock();
    LockerGuard guard(this);
    return m_sortDepth;
}

void DistanceScaledText::RequestGlyphs() {
    Lock();
    LockerGuard guard(this);
    // The depth from the last Update goes with the request, so Update should run first for the
    // pass to rank these glyphs by the current view.
    if (m_fontId != 0)
        m_glyphs.Request(m_fontId, m_sortDepth);
}

void DistanceScaledText::OnGlyphsEvicted(const GlyphKeySet &keys) {
    Lock();
    LockerGuard guard(this);
    // Only marks the coordinates as outdated. Until a build reads them again, the raised flag
    // keeps this label's glyphs out of the batch.
    if (NamesEvictedGlyph(keys, m_fontId, m_info.text))
        m_buildFlags |= kGlyphsEvicted;
}

void DistanceScaledText::AppendGeometry(TextVertexArrays &batch) {
    Lock();
    LockerGuard guard(this);
    // The arrays must agree vertex by vertex: five glyphs make 20 vertices, which need 40 texture
    // coordinate floats and 20 colours.
    const size_t vertices = m_geometry.VertexCount();
    // Incomplete geometry (a glyph lost its cell, the view is not built)
    // draws nothing rather than wrong pixels.
    if (m_buildFlags != 0 || vertices == 0 || m_geometry.texCoords.size() != vertices * 2 ||
        m_geometry.colours.size() != vertices)
        return;
    batch.Append(m_geometry);
}

// Runs inside Draw, with the lock held and the origin translation in place; the state it changes
// is restored by Draw's glPopAttrib.
void DistanceScaledText::DrawIcon(double frameTimeMs) {
    if (!m_icon || m_iconCorners.size() < 4)
        return;
    // Going through int64_t makes a long running time wrap modulo 2^32 milliseconds, about 49.7
    // days; a direct cast of a double too large for uint32_t would be undefined.
    const uint32_t texture = m_icon->GetTextureAt(uint32_t(int64_t(frameTimeMs)));
    if (texture == 0)
        return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Icons stay in front of the ground and the leader they stand on.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 10.0f);
    glDisable(GL_CULL_FACE);
    glColor4f(1.0f, 1.0f, 1.0f, float(double(m_fade) * m_info.alpha));
    // In the order of BuildIconCorners, with the icon's top at t = 1. Images stored top-down are
    // handled in the icon matrix, which is told the row order.
    static const float kCornerTexCoords[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    glBegin(GL_QUADS);
    for (size_t i = 0; i + 3 < m_iconCorners.size(); i += 4)
        for (size_t c = 0; c < 4; ++c) {
            const Vector3D &p = m_iconCorners[i + c];
            glTexCoord2f(kCornerTexCoords[c][0], kCornerTexCoords[c][1]);
            glVertex3d(p.x, p.y, p.z);
        }
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
}

void DistanceScaledText::Draw(double frameTimeMs) {
    Lock();
    LockerGuard guard(this);
    // Until a view has been compared there is no origin to draw from.
    if (m_fade < kDrawnFade || !m_view.valid)
        return;
    // Saves the caller's state, so the many settings below need no undoing one by one.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The leader and icon points are relative to the text origin, so it is added back here, in
    // doubles, together with the render offset.
    const Vector3D shift = m_view.textOrigin + m_view.renderOffset;
    glTranslated(shift.x, shift.y, shift.z);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_FOG);
    glDisable(GL_COLOR_MATERIAL);
    glLineWidth(1.0f);
    // The leader stays in front of the ground it stands on.
    glEnable(GL_POLYGON_OFFSET_LINE);
    glPolygonOffset(1.0f, 1000.0f);
    const uint32_t leader = m_info.leaderColor;
    // Lowest byte is red. The leader's opacity is the fade alone, 127 for 0.5; the description's
    // alpha applies to the text and the icon.
    glColor4ub(GLubyte(leader & 0xFF), GLubyte(leader >> 8 & 0xFF), GLubyte(leader >> 16 & 0xFF),
               GLubyte(int32_t(m_fade * 255.0f)));
    const Vector3D top = m_frame.anchor - m_view.textOrigin;
    const Vector3D foot = m_frame.foot - m_view.textOrigin;
    glBegin(GL_LINES);
    glVertex3d(top.x, top.y, top.z);
    glVertex3d(foot.x, foot.y, foot.z);
    glEnd();
    DrawIcon(frameTimeMs);
    // Popped while GL_MODELVIEW is still the matrix mode; glPopAttrib then brings back the
    // caller's mode.
    glPopMatrix();
    glPopAttrib();
}

// Needs the render thread's context. The icon itself is kept; only its textures go, along with
// those of replaced icons.
void DistanceScaledText::ReleaseGL() {
    Lock();
    LockerGuard guard(this);
    if (m_icon)
        m_icon->ReleaseTextures();
    ReleaseReplacedIcons();
}

uint32_t DistanceScaledText::GetBuildFlags() {
    Lock();
    LockerGuard guard(this);
    // Zero after a completed build; anything else means work is still owed.
    return m_buildFlags;
}

uint32_t DistanceScaledText::GetRefreshFlags() {
    Lock();
    LockerGuard guard(this);
    return m_refreshFlags;
}

int32_t DistanceScaledText::GetFontId() {
    Lock();
    LockerGuard guard(this);
    return m_fontId;
}

int32_t DistanceScaledText::GetTextPixelSize() {
    Lock();
    LockerGuard guard(this);
    return m_textPixelSize;
}

float DistanceScaledText::GetTextWidth() {
    Lock();
    LockerGuard guard(this);
    // In multiples of the unit height, not pixels; GetBox has the pixel size.
    return m_glyphs.Width();
}

float DistanceScaledText::GetTextHeight() {
    Lock();
    LockerGuard guard(this);
    return m_glyphs.Height();
}

std::wstring DistanceScaledText::GetLaidOutText() {
    Lock();
    LockerGuard guard(this);
    return m_glyphs.LaidOut();
}

DistanceScaledText::Box DistanceScaledText::GetBox() {
    Lock();
    LockerGuard guard(this);
    return m_box;
}

float DistanceScaledText::GetScale() {
    Lock();
    LockerGuard guard(this);
    return m_scale;
}

float DistanceScaledText::GetFade() {
    Lock();
    LockerGuard guard(this);
    return m_fade;
}

void DistanceScaledText::GetFadeRange(double &nearDistance, double &farDistance) {
    Lock();
    LockerGuard guard(this);
    // Both ends are read under one lock, so they come from the same build.
    nearDistance = m_near;
    farDistance = m_far;
}

DistanceScaledText::LocalFrame DistanceScaledText::GetLocalFrame() {
    Lock();
    LockerGuard guard(this);
    return m_frame;
}

TextVertexArrays DistanceScaledText::GetGeometry() {
    Lock();
    LockerGuard guard(this);
    // A copy, so the caller can read the arrays after the lock is gone while a later build
    // rewrites the label's own.
    return m_geometry;
}

uint32_t DistanceScaledText::GetLayoutCount() {
    Lock();
    LockerGuard guard(this);
    // Grows with each LayoutText call, so an unchanged count shows that a change did not cost a
    // new layout.
    return m_layoutCount;
}

uint32_t DistanceScaledText::GetTexCoordBuildCount() {
    Lock();
    LockerGuard guard(this);
    return m_texCoordBuildCount;
}
