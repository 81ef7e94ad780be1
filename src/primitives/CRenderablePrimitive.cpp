/*
 * Keeps the look, placement, rings and buffers that shapes share and draws them with OpenGL.
 * Setters store a value under the object's lock and mark what has become stale: kRenderDataDirty
 * for rings and buffers, kShapeBit for the texture frame, kOverlayDirty for the picture in the
 * terrain's overlays. The axes in m_rsMatrix carry local points into the world, and the ground
 * height under the anchor is recorded per window. Drawing goes through DrawInFrame, which brings
 * the texture up to date and sets the matrix before DrawFace and DrawBorder run.
 */
#include "primitives/CRenderablePrimitive.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/FrameValues.h"
#include "core/MathConstants.h"
#include "core/Quaternion.h"
#include "primitives/WideLineStrip.h"
#include "render/Effect.h"
#include "scene/NodeVisitor.h"
#include "scene/ResPacker.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;

namespace {

// Focus pass byte of IDrawable: shapes draw only their focus display in it.
constexpr uint8_t kFocusPass = 5;
// The floor of GetBSRadius, so a shape without any size still has a sphere of some extent.
constexpr double kMinimumBSRadius = 0.2;
// Metres: an anchor this close to the terrain altitude counts as on it.
constexpr double kOnGroundTolerance = 1e-6;
constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;

// OpenGL's bytes of a colour word 0xAABBGGRR.
void ColourBytes(uint32_t colour, GLubyte (&bytes)[4]) {
    // 0x80FF4020 becomes red 0x20, green 0x40, blue 0xFF and alpha 0x80. Shifting gives this order
    // whatever the machine's byte order.
    for (int i = 0; i < 4; ++i)
        bytes[i] = GLubyte(colour >> (8 * i));
}

// Bias matrix of the texture frame: [-1, 1] to [0, 1] on every axis.
constexpr GLfloat kBias[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};

} // namespace

CRenderablePrimitive::CRenderablePrimitive() {
    ResetShape();
}

CRenderablePrimitive::CRenderablePrimitive(const unsigned long &lineColor,
                                           const unsigned long &fillColor, HeightStyleCode style,
                                           const wchar_t *description)
    : CRenderable(lineColor, fillColor, description) {
    // The defaults come first because ResetShape puts the height style back to absolute.
    ResetShape();
    // The dimension is still 0 here, so even a solid takes the given style.
    CRenderablePrimitive::SetHeightStyle(style);
}

// The unnamed argument goes with the source's lock, under which the members are read. The geometry
// buffers, the overlay windows and the recorded ground heights are not taken over; the marks at
// the end make the copy build its own.
CRenderablePrimitive::CRenderablePrimitive(const CRenderablePrimitive &other, const CopySource &)
    : CRenderable(other, DetachedCopy()), IOverlayDrawable(other), m_lineWidth(other.m_lineWidth),
      m_lineStyle(other.m_lineStyle), m_lineBackColor(other.m_lineBackColor),
      m_lineBackAlpha(other.m_lineBackAlpha), m_drawOrder(other.m_drawOrder.load()),
      m_textureTilingMethod(other.m_textureTilingMethod), m_textureScaleX(other.m_textureScaleX),
      m_textureScaleY(other.m_textureScaleY), m_textureRotateAngle(other.m_textureRotateAngle),
      m_dimension(other.m_dimension), m_worldRing(other.m_worldRing),
      m_geographicRing(other.m_geographicRing), m_localRing(other.m_localRing),
      m_textureFileName(other.m_textureFileName),
      m_overlayTexturePreRotation(other.m_overlayTexturePreRotation),
      m_textureFrame(other.m_textureFrame), m_rsMatrix(other.m_rsMatrix),
      m_anchorAltitude(other.m_anchorAltitude),
      m_overlayCenterLongitude(other.m_overlayCenterLongitude),
      m_overlayCenterLatitude(other.m_overlayCenterLatitude),
      m_overlayRadius(other.m_overlayRadius) {
    std::copy(std::begin(other.m_textureRange), std::end(other.m_textureRange), m_textureRange);
    if (other.m_wideBorder) {
        // The copy gets a ribbon of its own, marked so that it is built from the copy's ring and
        // style.
        m_wideBorder = std::make_unique<WideLineStrip>();
        m_wideBorder->SetGeometryChanged();
        m_wideBorder->SetStyleChanged();
    }
    if (!other.m_texture.GetFileName().empty())
        m_texture.SetFileName(other.m_texture.GetFileName());
    m_flags |= LocationFlags::kRotationDirty | LocationFlags::kRenderDataDirty |
               LocationFlags::kShapeBit | LocationFlags::kOverlayDirty;
}

// The two locks are taken in order of address, so one thread assigning a to b and another
// assigning b to a cannot each hold the lock the other waits for.
CRenderablePrimitive::AssignmentLocks::AssignmentLocks(const CRenderablePrimitive &target,
                                                       const CRenderablePrimitive &source)
    : m_first(*First(target, source)) {
    // Assigning an object to itself needs just the one lock.
    if (&target != &source)
        m_second.emplace(First(target, source) == &target ? source : target);
}

const CRenderablePrimitive *
CRenderablePrimitive::AssignmentLocks::First(const CRenderablePrimitive &a,
                                             const CRenderablePrimitive &b) const {
    // std::less orders any two pointers, which the plain operator does not promise for separate
    // objects.
    return std::less<const CRenderablePrimitive *>()(&a, &b) ? &a : &b;
}

// Expects both locks to be held, and takes over the shape and look but not the geometry buffers,
// which the marks at the end have rebuilt.
void CRenderablePrimitive::AssignShape(const CRenderablePrimitive &other) {
    AssignDetached(other);
    IOverlayDrawable::operator=(other);
    m_lineWidth = other.m_lineWidth;
    m_lineStyle = other.m_lineStyle;
    m_lineBackColor = other.m_lineBackColor;
    m_lineBackAlpha = other.m_lineBackAlpha;
    m_drawOrder = other.m_drawOrder.load();
    m_textureTilingMethod = other.m_textureTilingMethod;
    m_textureScaleX = other.m_textureScaleX;
    m_textureScaleY = other.m_textureScaleY;
    m_textureRotateAngle = other.m_textureRotateAngle;
    m_dimension = other.m_dimension;
    m_worldRing = other.m_worldRing;
    m_geographicRing = other.m_geographicRing;
    m_localRing = other.m_localRing;
    m_textureFileName = other.m_textureFileName;
    m_overlayTexturePreRotation = other.m_overlayTexturePreRotation;
    m_textureFrame = other.m_textureFrame;
    m_rsMatrix = other.m_rsMatrix;
    m_anchorAltitude = other.m_anchorAltitude;
    m_overlayCenterLongitude = other.m_overlayCenterLongitude;
    m_overlayCenterLatitude = other.m_overlayCenterLatitude;
    m_overlayRadius = other.m_overlayRadius;
    // The recorded heights belong to the old anchor.
    m_anchorGround.Clear();
    std::copy(std::begin(other.m_textureRange), std::end(other.m_textureRange), m_textureRange);
    if (other.m_wideBorder)
        TakeWideBorder();
    else
        RetireWideBorder();
    // The source's line style may differ from the one the ribbon drew.
    if (m_wideBorder) {
        m_wideBorder->SetGeometryChanged();
        m_wideBorder->SetStyleChanged();
    }
    // An unchanged name is not set again.
    if (m_texture.GetFileName() != other.m_texture.GetFileName())
        m_texture.SetFileName(other.m_texture.GetFileName());
    m_flags |= LocationFlags::kRotationDirty | LocationFlags::kRenderDataDirty |
               LocationFlags::kShapeBit | LocationFlags::kOverlayDirty;
}

// Defined here, where WideLineStrip is a complete type: a unique_ptr can destroy nothing less.
CRenderablePrimitive::~CRenderablePrimitive() = default;

long CRenderablePrimitive::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CRenderablePrimitive &node) {
    return apply(static_cast<CRenderable &>(node));
}

void CRenderablePrimitive::Init() {
    ScopedLock lock(*this);
    ResetShape();
}

// Takes no lock of its own; Init holds it and the constructors run before the object is shared.
// Colours, position and size are left as they are. Clearing m_flags drops earlier marks, so a
// caller that needs a rebuild marks it afterwards.
void CRenderablePrimitive::ResetShape() {
    m_lineWidth = 0.0;
    m_lineStyle = kSolidLineStyle;
    m_lineBackColor = 0;
    m_lineBackAlpha = 0.0;
    m_drawOrder = 0.0;
    m_textureTilingMethod = TilingPerAxis;
    m_textureScaleX = m_textureScaleY = 1.0;
    m_textureRotateAngle = 0.0;
    m_heightStyle = HeightAbsolute;
    m_dimension = 0;
    m_flags = 0;
    RetireWideBorder();
    m_textureFrame = kmt::Matrix4F();
    m_rsMatrix = kmt::Matrix4D();
    m_anchorGround.Clear();
}

// Sets the anchor, the drawn position and the sphere's centre together. It neither locks nor marks
// anything, so it suits constructors, which set the marks themselves.
void CRenderablePrimitive::PlaceAt(const Vector3D &position) {
    m_position = position;
    m_renderPosition = position;
    m_bsCenter = position;
}

void CRenderablePrimitive::CreateWideBorder() {
    ScopedLock lock(*this);
    TakeWideBorder();
}

void CRenderablePrimitive::TakeWideBorder() {
    if (m_wideBorder)
        return;
    // A ribbon taken back may still carry the texture of an earlier line style, hence the mark
    // below.
    m_wideBorder = m_retiredBorder ? std::move(m_retiredBorder) : std::make_unique<WideLineStrip>();
    m_wideBorder->SetStyleChanged();
}

void CRenderablePrimitive::RetireWideBorder() {
    // At most one ribbon is kept aside: a border is only taken back from
    // there, so both slots are never filled at once.
    if (m_wideBorder)
        m_retiredBorder = std::move(m_wideBorder);
}

void CRenderablePrimitive::SetAppearanceDirty() {
    // The terrain modifier type is left unmarked here, so a change of its colours alone sets no
    // overlay mark.
    if (GetType() != kTerrainModifierType)
        m_flags.SetHeld(LocationFlags::kOverlayDirty);
}

void CRenderablePrimitive::Release() {
    {
        // The inner block ends the lock before the overlays are left.
        ScopedLock lock(*this);
        for (std::unique_ptr<WideLineStrip> *ribbon : {&m_wideBorder, &m_retiredBorder})
            if (*ribbon) {
                (*ribbon)->DeleteStyleTexture();
                ribbon->reset();
            }
        m_texture.Release();
    }
    // Outside the object's lock: the overlay manager takes its own.
    m_overlayWindows.LeaveAll(*this);
}

void CRenderablePrimitive::AddToOverlay(ISceneWindow &window) {
    // The look is taken at the moment of adding. HasLatestLookIn asks later whether the one held
    // for the window equals a fresh OverlayLook.
    AddToOverlay(window, OverlayLook());
}

void CRenderablePrimitive::AddToOverlay(ISceneWindow &window, uint32_t look) {
    m_overlayWindows.Add(window, *this, look);
}

bool CRenderablePrimitive::IsInOverlayOf(ISceneWindow &window) {
    return m_overlayWindows.Holds(window);
}

bool CRenderablePrimitive::HasLatestLookIn(ISceneWindow &window) {
    return m_overlayWindows.HoldsLook(window, OverlayLook());
}

void CRenderablePrimitive::RemoveFromOverlay(ISceneWindow &window) {
    m_overlayWindows.Remove(window, *this);
}

void CRenderablePrimitive::RemoveFromAllOverlays() {
    m_overlayWindows.LeaveAll(*this);
}

// Appearance.

void CRenderablePrimitive::SetVisibleMask(uint8_t mask) {
    ScopedLock lock(*this);
    m_visibleMask = mask;
    // Marked directly and not through SetAppearanceDirty, so the terrain modifier type is marked
    // too.
    m_flags.SetHeld(LocationFlags::kOverlayDirty);
}

void CRenderablePrimitive::SetFgColor(uint32_t color) {
    // The value and its mark change under one lock, so no other holder of the lock sees a new
    // colour without the mark.
    ScopedLock lock(*this);
    CRenderable::SetFgColor(color);
    SetAppearanceDirty();
}

void CRenderablePrimitive::SetFgAlpha(double alpha) {
    ScopedLock lock(*this);
    CRenderable::SetFgAlpha(alpha);
    SetAppearanceDirty();
}

void CRenderablePrimitive::SetBgColor(uint32_t color) {
    ScopedLock lock(*this);
    CRenderable::SetBgColor(color);
    SetAppearanceDirty();
}

void CRenderablePrimitive::SetBgAlpha(double alpha) {
    ScopedLock lock(*this);
    CRenderable::SetBgAlpha(alpha);
    SetAppearanceDirty();
}

uint32_t CRenderablePrimitive::GetFgColor() const {
    ScopedLock lock(*this);
    return CRenderable::GetFgColor();
}

uint32_t CRenderablePrimitive::GetBgColor() const {
    ScopedLock lock(*this);
    return CRenderable::GetBgColor();
}

double CRenderablePrimitive::GetFgAlpha() const {
    ScopedLock lock(*this);
    return m_fgAlpha;
}

double CRenderablePrimitive::GetBgAlpha() const {
    ScopedLock lock(*this);
    return m_bgAlpha;
}

void CRenderablePrimitive::SetMinVisibilityDistance(double distance) {
    ScopedLock lock(*this);
    m_minVisibilityDistance = distance;
    m_flags.SetHeld(LocationFlags::kOverlayDirty);
}

void CRenderablePrimitive::SetMaxVisibilityDistance(double distance) {
    ScopedLock lock(*this);
    m_maxVisibilityDistance = distance;
    m_flags.SetHeld(LocationFlags::kOverlayDirty);
}

double CRenderablePrimitive::GetMinVisibilityDistance() const {
    ScopedLock lock(*this);
    return m_minVisibilityDistance;
}

double CRenderablePrimitive::GetMaxVisibilityDistance() const {
    ScopedLock lock(*this);
    return m_maxVisibilityDistance;
}

float CRenderablePrimitive::GetBSRadius() {
    ScopedLock lock(*this);
    // A radius of 5 and a line width of -2 give 7; no radius and no width give 0.2.
    return static_cast<float>(
        std::max(std::fabs(m_lineWidth) + double(m_bsRadius), kMinimumBSRadius));
}

bool CRenderablePrimitive::IsDelayDraw() const {
    ScopedLock lock(*this);
    const double line = m_fgAlpha, fill = m_bgAlpha;
    const bool opaqueParts =
        (line == 1.0 && (fill == 1.0 || fill == 0.0)) || (line == 0.0 && fill == 1.0);
    return !opaqueParts;
}

void CRenderablePrimitive::SetLineBackColor(uint32_t color) {
    ScopedLock lock(*this);
    // The alpha byte stays: 0x80112233 given 0xFF445566 becomes 0x80445566.
    m_lineBackColor = (m_lineBackColor & 0xFF000000u) | (color & 0x00FFFFFFu);
    SetAppearanceDirty();
}

uint32_t CRenderablePrimitive::GetLineBackColor() const {
    ScopedLock lock(*this);
    return m_lineBackColor & 0x00FFFFFFu;
}

uint32_t CRenderablePrimitive::GetLineBackColorWithAlpha() const {
    ScopedLock lock(*this);
    return m_lineBackColor;
}

void CRenderablePrimitive::SetLineBackAlpha(double alpha) {
    ScopedLock lock(*this);
    // An alpha of 0.5 scales to 127.5. The stored alpha stays 0.5, while the colour's top byte is
    // cut to 127.
    const double scaled = std::clamp(alpha * 255.0, 0.0, 255.0);
    // NaN fails both comparisons of clamp and would reach the byte.
    const double byte = std::isnan(scaled) ? 0.0 : scaled;
    m_lineBackAlpha = byte / 255.0;
    m_lineBackColor = (m_lineBackColor & 0x00FFFFFFu) | (uint32_t(byte) << 24);
    SetAppearanceDirty();
}

double CRenderablePrimitive::GetLineBackAlpha() const {
    ScopedLock lock(*this);
    return m_lineBackAlpha;
}

double CRenderablePrimitive::GetLineWidth() const {
    ScopedLock lock(*this);
    return m_lineWidth;
}

void CRenderablePrimitive::SetLineWidth(double width) {
    ScopedLock lock(*this);
    // A solid's border is made of thin lines, so a width given to it is ignored.
    if (IsSolid())
        return;
    m_lineWidth = width;
    SetAppearanceDirty();
    // The width shapes the ribbon and not the triangles, so the render data is not marked;
    // GetBSRadius adds the width when asked.
    if (m_wideBorder)
        m_wideBorder->SetGeometryChanged();
}

uint32_t CRenderablePrimitive::GetLineStyle() const {
    ScopedLock lock(*this);
    return m_lineStyle;
}

void CRenderablePrimitive::SetLineStyle(uint32_t style) {
    ScopedLock lock(*this);
    m_lineStyle = style;
    // The ribbon needs a new style texture, while DrawBorder reads the stipple of thin lines
    // afresh at each draw.
    if (m_wideBorder)
        m_wideBorder->SetStyleChanged();
    m_flags.SetHeld(LocationFlags::kOverlayDirty);
}

long CRenderablePrimitive::SetTextureFileName(const std::wstring &path) {
    ScopedLock lock(*this);
    // The texture frame depends on the shape and not on the image. Replacing one image by another
    // can keep it, while the first image needs it computed.
    const bool hadName = !m_textureFileName.empty();
    m_textureFileName = path;
    // Stays the answer when a name resolves but its file does not exist.
    long result = SceneResult::kFail;
    if (path.empty()) {
        // An empty path takes the texture away and counts as success.
        if (m_texture.IsValid())
            m_texture.Release();
        result = SceneResult::kOk;
    } else {
        ResPacker &packer = ResPacker::instance();
        const ResPacker::Location where = packer.Locate(path);
        // The path asked for stays in m_textureFileName although no texture is shown, so the
        // getter still answers it.
        if (where.resolved.empty()) {
            result = SceneResult::kResourceNotFound;
            m_texture.Release();
            m_flags.SetHeld(LocationFlags::kShapeBit);
        } else if (ResourcePath::FileExists(where.located)) {
            // On success the resolved name is the one remembered, while the texture is loaded from
            // the located file.
            m_textureFileName = where.resolved;
            m_texture.SetFileName(where.located);
            if (!hadName)
                m_flags.SetHeld(LocationFlags::kShapeBit);
            result = SceneResult::kOk;
        } else {
            m_texture.Release();
            m_flags.SetHeld(LocationFlags::kShapeBit);
        }
    }
    m_flags.SetHeld(LocationFlags::kOverlayDirty);
    return result;
}

std::wstring CRenderablePrimitive::GetTextureFileName() const {
    ScopedLock lock(*this);
    return m_textureFileName;
}

TilingMethodCode CRenderablePrimitive::GetTextureTilingMethod() const {
    ScopedLock lock(*this);
    return m_textureTilingMethod;
}

void CRenderablePrimitive::SetTextureTilingMethod(TilingMethodCode method) {
    ScopedLock lock(*this);
    m_textureTilingMethod = method;
    m_flags.SetHeld(LocationFlags::kOverlayDirty);
}

double CRenderablePrimitive::GetTextureScaleX() const {
    ScopedLock lock(*this);
    return m_textureScaleX;
}

void CRenderablePrimitive::SetTextureScaleX(double scale) {
    ScopedLock lock(*this);
    m_textureScaleX = scale;
    // The scale makes the next textured draw call UpdateTexcoord, and for a flat shape that also
    // ends in kOverlayDirty (see UpdateTexcoordUVRange).
    m_flags.SetHeld(LocationFlags::kShapeBit);
}

double CRenderablePrimitive::GetTextureScaleY() const {
    ScopedLock lock(*this);
    return m_textureScaleY;
}

void CRenderablePrimitive::SetTextureScaleY(double scale) {
    ScopedLock lock(*this);
    m_textureScaleY = scale;
    m_flags.SetHeld(LocationFlags::kShapeBit);
}

double CRenderablePrimitive::GetTextureRotateAngle() const {
    ScopedLock lock(*this);
    return m_textureRotateAngle;
}

void CRenderablePrimitive::SetTextureRotateAngle(double degrees) {
    ScopedLock lock(*this);
    m_textureRotateAngle = degrees;
    m_flags.SetHeld(LocationFlags::kShapeBit);
}

void CRenderablePrimitive::SetDrawOrder(double order) {
    ScopedLock lock(*this);
    m_drawOrder = order;
    m_flags.SetHeld(LocationFlags::kOverlayDirty);
}

bool CRenderablePrimitive::GetRenderLineStripDirty() {
    ScopedLock lock(*this);
    // A shape without a ribbon has nothing to rebuild and answers false.
    return m_wideBorder && m_wideBorder->IsGeometryChanged();
}

// Position.

void CRenderablePrimitive::SetHeightStyle(HeightStyleCode style) {
    ScopedLock lock(*this);
    // A solid refuses these two styles without a word and keeps the one it has.
    if (IsSolid() && (style == HeightRelativeToAnchor || style == HeightClampToGround))
        return;
    CLocation::SetHeightStyle(style);
    // The style decides whether the ring follows the ground and whether the shape is drawn in 3D
    // or in the overlays, so both have to be redone.
    m_flags.SetHeld(LocationFlags::kRenderDataDirty | LocationFlags::kOverlayDirty);
}

bool CRenderablePrimitive::SetPosition(double x, double y, double z, double yaw, double pitch,
                                       double roll, uint32_t flags) {
    ScopedLock lock(*this);
    // A kept height above the ground is the one this window's host sees.
    UseAnchorGroundOf(GroundWindow());
    const bool result = CRenderable::SetPosition(x, y, z, yaw, pitch, roll, flags);
    if (IsFlat()) {
        // A flat shape's world ring, and with it the heights in its local ring, depend on the
        // anchor. A solid's vertices are local, so below a new rotation is enough.
        m_flags.SetHeld(LocationFlags::kRenderDataDirty);
    } else {
        if (m_heightStyle != HeightClampToGround)
            m_flags.SetHeld(LocationFlags::kRotationDirty);
        const uint32_t keepTilt = PositionFlags::kKeepPitch | PositionFlags::kKeepRoll;
        // The texture frame of a solid contains its pitch and roll (see UpdateTexcoordMatrix). It
        // stays valid only if both are kept.
        if ((flags & keepTilt) != keepTilt)
            m_flags.SetHeld(LocationFlags::kShapeBit);
    }
    return result;
}

bool CRenderablePrimitive::GetPosition(double &x, double &y, double &z, double &yaw, double &pitch,
                                       double &roll) {
    ScopedLock lock(*this);
    // Comes before the ground height is chosen, because a rebuild may sample the ground itself.
    RebuildOverlayForQuery();
    UseAnchorGroundOf(GroundWindow());
    return CLocation::GetPosition(x, y, z, yaw, pitch, roll);
}

bool CRenderablePrimitive::GetPositionEx(double &x, double &y, double &z, double &yaw,
                                         double &pitch, double &roll, uint32_t &flags) {
    ScopedLock lock(*this);
    UseAnchorGroundOf(GroundWindow());
    return CLocation::GetPositionEx(x, y, z, yaw, pitch, roll, flags);
}

void CRenderablePrimitive::UpdateTerrainAltitude(GroundHeightAccuracyLevel level) {
    ScopedLock lock(*this);
    SampleAnchorGround(GroundWindow(), level);
}

void CRenderablePrimitive::terrainAltitudeChanged() {
    ScopedLock lock(*this);
    // Records the altitude just set for this window and anchor, so UseAnchorGroundOf finds it
    // instead of sampling over it.
    m_anchorGround.Record(GroundWindow(), m_position, m_terrainAltitude);
}

void CRenderablePrimitive::SampleAnchorGround(ISceneWindow *window,
                                              GroundHeightAccuracyLevel level) {
    // Without a window the height is 0 and is recorded as such.
    double height = 0.0;
    if (window) {
        Vector3D geodetic; // the world origin samples latitude 0, longitude 0
        if (!(m_position == Vector3D())) {
            geodetic = m_position;
            WorldToGeodetic(geodetic);
        }
        // WorldToGeodetic leaves the height in x, the latitude in y and the longitude in z; the
        // window takes the longitude first.
        height = window->GetGroundHeight(geodetic.z, geodetic.y, level);
    }
    m_anchorGround.Record(window, m_position, height);
    m_terrainAltitude = height;
    m_flags &= ~LocationFlags::kTerrainAltitudeStale;
}

double CRenderablePrimitive::UseAnchorGroundOf(ISceneWindow *window) {
    // The record is asked for by window and anchor, so another window or a moved anchor leads to a
    // new sample. Either way m_terrainAltitude now belongs to this window.
    if (const double *height = m_anchorGround.Find(window, m_position))
        m_terrainAltitude = *height;
    else
        SampleAnchorGround(window, GroundHeightFinest);
    return m_terrainAltitude;
}

double CRenderablePrimitive::DrawingTerrainAltitude() const {
    // Never samples while drawing: without a height for this frame and anchor it falls back to the
    // last one used.
    const double *height = m_anchorGround.FindForFrame(CurrentFrame(), m_position);
    return height ? *height : m_terrainAltitude;
}

void CRenderablePrimitive::RebuildOverlayForQuery() {
    // The dirty mark stays until the render thread rebuilds the buffers too;
    // a shape not drawn would otherwise be rebuilt on every query.
    const uint32_t flags = m_flags;
    if (!(flags & LocationFlags::kRenderDataDirty) ||
        (flags & LocationFlags::kOverlayVertexCurrent))
        return;
    UpdateOverlayVertex();
    // Set beside the dirty mark, it tells the next query that the rings are fresh although the
    // buffers are not.
    m_flags |= LocationFlags::kOverlayVertexCurrent;
}

Vector3D CRenderablePrimitive::ClampedPosition(bool onlyFlat) {
    ScopedLock lock(*this);
    RebuildOverlayForQuery();
    // A solid clamped to the ground answers its stored anchor from GetPosition but the point on
    // the ground from GetViewingPosition.
    if (m_heightStyle != HeightClampToGround || (onlyFlat && !IsFlat()))
        return m_position;
    UseAnchorGroundOf(GroundWindow());
    // Works on a copy; the stored anchor does not move to the ground.
    Vector3D p = m_position;
    WorldToGeodetic(p);
    // Already on the ground (a shape read back from a project file): kept
    // as stored, so saving it again writes the same bytes.
    if (std::fabs(p.x - m_terrainAltitude) < kOnGroundTolerance)
        return m_position;
    p.x = m_terrainAltitude;
    GeodeticToWorld(p);
    return p;
}

Vector3D CRenderablePrimitive::GetPosition() {
    return ClampedPosition(true);
}

Vector3D CRenderablePrimitive::GetViewingPosition() {
    return ClampedPosition(false);
}

void CRenderablePrimitive::Update() {
    CRenderable::Update();
    ScopedLock lock(*this);
    const bool attached = m_parentObject != nullptr;
    // These shapes depend on something that can change without a call to them, a parent's movement
    // or the ground below, so they are marked at each update.
    if ((attached && m_heightStyle == HeightClampToGround) ||
        (IsFlat() && m_heightStyle == HeightRelativeToGround))
        m_flags |= LocationFlags::kRenderDataDirty;
}

void CRenderablePrimitive::WorldToGeodetic(Vector3D &p) {
    // Treats the earth as a sphere. A point at (0, kEarthRadius + 100, 0) becomes height 100,
    // latitude 0 and longitude pi / 2, in radians. The zero vector gets latitude and longitude 0
    // instead of a division by zero.
    const double length = p.Length();
    const double latitude = length > 0.0 ? std::asin(p.z / length) : 0.0;
    const double longitude = std::atan2(p.y, p.x);
    p = Vector3D(length - kEarthRadius, latitude, longitude);
}

void CRenderablePrimitive::GeodeticToWorld(Vector3D &p) {
    // The inverse of WorldToGeodetic: x is the height, y the latitude and z the longitude.
    const double r = kEarthRadius + p.x, latitude = p.y, longitude = p.z;
    p = Vector3D(r * std::cos(latitude) * std::cos(longitude),
                 r * std::cos(latitude) * std::sin(longitude), r * std::sin(latitude));
}

// Local frame.

Vector3D CRenderablePrimitive::NormalisedIfLong(const Vector3D &v) {
    // A zero vector comes back as it is and not as NaN. FrameAxesAt recognises the poles by that.
    const double length = v.Length();
    return length > 0.0 ? v / length : v;
}

Vector3D CRenderablePrimitive::RotateAbout(const Vector3D &v, const Vector3D &axis, double angle) {
    // Most frames and texture frames turn by no angle at all: the turn by 0
    // gives v back, without the sine and cosine.
    if (angle == 0.0)
        return v;
    // The angle is in radians.
    return Quaternion::FromAngleAxis(angle, axis).Rotate(v);
}

void CRenderablePrimitive::SetAxes(kmt::Matrix4D &m, const Vector3D &x, const Vector3D &y,
                                   const Vector3D &z) {
    const Vector3D *axes[3] = {&x, &y, &z};
    for (int a = 0; a < 3; ++a) {
        // Axis a fills the elements from 4 * a on, the column order OpenGL expects. Elements 12 to
        // 15 are left to SetTranslation.
        m.m[4 * a] = axes[a]->x;
        m.m[4 * a + 1] = axes[a]->y;
        m.m[4 * a + 2] = axes[a]->z;
        m.m[4 * a + 3] = 0.0;
    }
}

void CRenderablePrimitive::SetTranslation(kmt::Matrix4D &m, const Vector3D &t) {
    m.m[12] = t.x;
    m.m[13] = t.y;
    m.m[14] = t.z;
    m.m[15] = 1.0;
}

namespace {
// The window whose cull pass runs on this thread (render threads only).
thread_local ISceneWindow *t_rebuildWindow = nullptr;
} // namespace

CRenderablePrimitive::RebuildWindowScope::RebuildWindowScope(ISceneWindow *window)
    : m_previous(t_rebuildWindow) {
    // Remembering the previous window lets scopes nest; the destructor puts it back.
    t_rebuildWindow = window;
}

CRenderablePrimitive::RebuildWindowScope::~RebuildWindowScope() {
    t_rebuildWindow = m_previous;
}

ISceneWindow *CRenderablePrimitive::GroundWindow() {
    // Inside a cull pass this is the window being drawn, elsewhere the current one. Rings and
    // anchor ground both ask here, so they agree on the terrain.
    return t_rebuildWindow ? t_rebuildWindow : SceneWindows::Current();
}

Vector3D CRenderablePrimitive::FrameAxis(int axis) const {
    return Vector3D(m_rsMatrix.m[4 * axis], m_rsMatrix.m[4 * axis + 1], m_rsMatrix.m[4 * axis + 2]);
}

// Needs the axes of ComputeRSMatrix. With a window it also rewrites the z of the local points, so
// the local ring has to be made anew before each call.
void CRenderablePrimitive::BuildWorldRings(size_t count, ISceneWindow *ground) {
    ScopedLock lock(*this);
    m_worldRing.clear();
    m_geographicRing.clear();
    count = std::min(count, m_localRing.size());
    m_worldRing.reserve(count);
    m_geographicRing.reserve(count);
    const Vector3D x = FrameAxis(0), y = FrameAxis(1), z = FrameAxis(2);
    // The corners and the anchor on the same terrain: another window's ground
    // under the anchor would lift or sink every corner by the difference.
    const double anchorGround = ground ? UseAnchorGroundOf(ground) : 0.0;
    for (size_t i = 0; i < count; ++i) {
        Vector3D &local = m_localRing[i];
        // Uses the z the point came with. The ground height is written to the local ring further
        // down and does not enter the world ring.
        const Vector3D w = m_position + x * local.x + y * local.y + z * local.z;
        m_worldRing.push_back(w);
        const double length = w.Length();
        // Holds height 0, the latitude and the longitude in radians.
        const Vector3D g(0.0, length > 0.0 ? std::asin(w.z / length) : 0.0, std::atan2(w.y, w.x));
        m_geographicRing.push_back(g);
        // The local z is counted from the anchor: ground at 112 under a corner and at 100 under
        // the anchor gives 12.
        if (ground)
            local.z = ground->GetGroundHeight(g.z, g.y, GroundHeightFinest) - anchorGround;
    }
}

void CRenderablePrimitive::FrameAxes(const Vector3D &position, Vector3D &x, Vector3D &y,
                                     Vector3D &z) const {
    FrameAxesAt(position, m_dimension == kSolid, m_yaw, m_pitch, m_roll, x, y, z);
}

void CRenderablePrimitive::FrameAxesAt(const Vector3D &position, bool solid, double yaw,
                                       double pitch, double roll, Vector3D &x, Vector3D &y,
                                       Vector3D &z) {
    // For an anchor on the x axis up is (1, 0, 0), east is (0, 1, 0) and, without a yaw, the y
    // axis becomes (0, 0, 1), which is north.
    const Vector3D up = NormalisedIfLong(position);
    Vector3D east = NormalisedIfLong(Vector3D(0.0, 0.0, 1.0) ^ up);
    // Above a pole every direction is south: take the east of longitude 0,
    // so the shape keeps its size instead of collapsing onto its anchor.
    if (east.LengthSquared() == 0.0 && up.LengthSquared() > 0.0)
        east = Vector3D(0.0, 1.0, 0.0);
    x = RotateAbout(east, up, -yaw);
    // A solid neither pitched nor rolled stands upright: its third axis is
    // up itself (x ^ y normalised again would only add rounding).
    if (solid && (pitch != 0.0 || roll != 0.0)) {
        // The order is fixed: yaw about up, pitch about the turned x axis, then roll about the y
        // axis already pitched. Swapping them gives a different attitude.
        const Vector3D tilted = RotateAbout(up, x, pitch);
        y = NormalisedIfLong(tilted ^ x);
        x = RotateAbout(x, y, roll);
        z = NormalisedIfLong(x ^ y);
    } else {
        // A flat shape lies level whatever its pitch and roll.
        y = NormalisedIfLong(up ^ x);
        z = up;
    }
}

void CRenderablePrimitive::ComputeRSMatrix() {
    // Callers such as UpdateOverlayVertex already hold this lock and UpdateTerrainAltitude takes
    // it again, so it has to stay re-entrant.
    ScopedLock lock(*this);
    Vector3D x, y, z;
    FrameAxes(m_position, x, y, z);
    m_rsMatrix = kmt::Matrix4D();
    SetAxes(m_rsMatrix, x, y, z);
    // The matrix holds just the rotation here; BuildWorldRings and MultFrameAt add the position
    // themselves.
    SetTranslation(m_rsMatrix, Vector3D());
    // An anchor at the world's origin counts as not placed, and the altitudes keep their values.
    if (!(m_position == Vector3D())) {
        // The height WorldToGeodetic gives, without its latitude and longitude.
        m_anchorAltitude = m_position.Length() - kEarthRadius;
        UpdateTerrainAltitude(GroundHeightFinest);
    }
    m_flags &= ~LocationFlags::kRotationDirty;
}

kmt::Matrix4F CRenderablePrimitive::GetRSMatrixEP() {
    ScopedLock lock(*this);
    Vector3D x, y, z;
    FrameAxes(m_position, x, y, z);
    SetAxes(m_rsMatrix, x, y, z);
    // The render origin is subtracted in double precision before the conversion. At the earth's
    // radius a float moves in steps of half a metre, which would make shapes jitter.
    SetTranslation(m_rsMatrix, m_position - CurrentRenderOrigin());
    return kmt::Matrix4F::FromMatrix4D(m_rsMatrix);
}

int32_t CRenderablePrimitive::GetVBPointer(kmt::Matrix4D &matrix, float **vertices) {
    ScopedLock lock(*this);
    matrix = m_rsMatrix;
    // Written to the caller's copy, so the translation kept for drawing is untouched.
    SetTranslation(matrix, m_position);
    // The pointer leads into this object's own vertex list and must not be used after the next
    // rebuild. The number answered counts vertices of three floats each.
    if (vertices)
        *vertices = const_cast<float *>(Buffers().vertices.GetPointer());
    return m_vertexCount;
}

// Geometry buffers.

CRenderablePrimitive::GeometryBuffers &CRenderablePrimitive::Buffers() {
    // Made on first use, so a shape that is never built or drawn holds no buffers.
    if (!m_buffers)
        m_buffers = std::make_unique<GeometryBuffers>();
    return *m_buffers;
}

// Expands the indexed points into a plain list for glDrawArrays: six indices of a rectangle become
// 18 floats and a vertex count of 6. No indices, or one out of range, gives an empty list.
void CRenderablePrimitive::UpdateVertexBuffer(const std::vector<Vector3D> &points,
                                              const int *indices, int count) {
    ScopedLock lock(*this);
    m_vertexCount = 0;
    // The previous list is taken out and refilled: rebuilds reuse its storage.
    std::vector<float> floats;
    Buffers().vertices.LoadData(floats);
    floats.clear();
    if (indices && count > 0) {
        // An index beyond the points leaves the whole list unbuilt; checked
        // first, so that the copy below is a plain loop over the indices.
        bool inRange = true;
        for (int i = 0; i < count; ++i)
            inRange &= indices[i] >= 0 && size_t(indices[i]) < points.size();
        if (inRange) {
            floats.resize(size_t(3 * count));
            float *out = floats.data();
            for (int i = 0; i < count; ++i, out += 3) {
                const Vector3D &p = points[size_t(indices[i])];
                out[0] = float(p.x);
                out[1] = float(p.y);
                out[2] = float(p.z);
            }
        }
    }
    m_vertexCount = int(floats.size() / 3);
    Buffers().vertices.LoadData(floats);
    // Marked for an empty list too, so an earlier shape does not stay in the uploaded buffer.
    Buffers().vertices.SetNeedUpload(true);
}

// The indices are positions in the expanded vertex list, not in the ring, so the lines have to be
// made for the same triangles.
void CRenderablePrimitive::UpdateLineIndexBuffer(const int *indices, int count) {
    ScopedLock lock(*this);
    m_lineIndexCount = 0;
    std::vector<uint32_t> list;
    Buffers().lineIndices.LoadData(list);
    list.clear();
    if (indices && count > 0)
        list.assign(indices, indices + count);
    m_lineIndexCount = int(list.size());
    Buffers().lineIndices.LoadData(list);
    Buffers().lineIndices.SetNeedUpload(true);
}

// Texture frame.

void CRenderablePrimitive::SetOverlayTextruePreRotation(const Vector3D &a, const Vector3D &b) {
    ScopedLock lock(*this);
    // Gives the angle of the line from a to b against the x axis, from 0 to below 360 degrees: (1,
    // 0) gives 0, (0, -1) gives 90 and (0, 1) gives 270. The clamp keeps a rounding error above 1
    // from making acos return NaN.
    const Vector3D d = NormalisedIfLong(b - a);
    const double angle =
        std::acos(std::clamp(d.Dot(Vector3D(1.0, 0.0, 0.0)), -1.0, 1.0)) * kRadiansToDegrees;
    m_overlayTexturePreRotation = d.y > 0.0 ? 360.0 - angle : angle;
    // A direction a hair above the x axis can round to an angle of 0 and so to 360, which is
    // folded back to 0.
    if (m_overlayTexturePreRotation >= 360.0)
        m_overlayTexturePreRotation -= 360.0;
}

void CRenderablePrimitive::UpdateTexcoordMatrix(const Vector3D &a, const Vector3D &b) {
    ScopedLock lock(*this);
    // Ring points may carry ground heights; dropping z keeps the texture axis level.
    const Vector3D a2(a.x, a.y, 0.0), b2(b.x, b.y, 0.0);
    SetOverlayTextruePreRotation(a2, b2);
    const Vector3D n(0.0, 0.0, -1.0);
    Vector3D d = NormalisedIfLong(b2 - a2);
    // The angle is kept in degrees and turned into radians by the division.
    d = NormalisedIfLong(RotateAbout(d, n, m_textureRotateAngle / kRadiansToDegrees));
    Vector3D u, v, w;
    if (IsFlat()) {
        u = d;
        // With d = (1, 0, 0) and n = (0, 0, -1) this gives v = (0, -1, 0).
        v = n ^ d;
        w = n;
    } else {
        // The stored pitch and roll enter the frame of a solid, which is why SetPosition marks the
        // shape when either may change.
        const Vector3D tilted = RotateAbout(n, d, m_pitch);
        v = tilted ^ d;
        u = RotateAbout(d, v, m_roll);
        w = u ^ v;
    }
    const Vector3D *axes[3] = {&u, &v, &w};
    for (int k = 0; k < 3; ++k) {
        m_textureFrame.m[4 * k] = float(axes[k]->x);
        m_textureFrame.m[4 * k + 1] = float(axes[k]->y);
        m_textureFrame.m[4 * k + 2] = float(axes[k]->z);
        m_textureFrame.m[4 * k + 3] = 0.0f;
    }
}

void CRenderablePrimitive::UpdateTexcoordUVRange(const CBoundingBox &box) {
    ScopedLock lock(*this);
    // Stored as u from, u to, v from, v to, the order in which DrawFace hands them to glOrtho.
    m_textureRange[0] = box.minX;
    m_textureRange[1] = box.maxX;
    m_textureRange[2] = box.minY;
    m_textureRange[3] = box.maxY;
    // Ends the update started by kShapeBit. A flat shape must now be painted again in the overlays
    // with the new range.
    m_flags &= ~LocationFlags::kShapeBit;
    if (IsFlat())
        m_flags |= LocationFlags::kOverlayDirty;
}

void CRenderablePrimitive::UpdateTexcoordRangeOf(const std::vector<Vector3D> &points) {
    ScopedLock lock(*this);
    // The box is taken in texture axes, so it fits the points even when the texture is turned.
    // UpdateTexcoordMatrix has to run first.
    const kmt::Matrix4F inverse = m_textureFrame.Inverse();
    CBoundingBox box;
    box.MakeInvalid();
    for (const Vector3D &p : points)
        box.Combine(inverse.TransformPoint(p));
    UpdateTexcoordUVRange(box);
}

// Drawing.

void CRenderablePrimitive::Draw() {
    ScopedLock lock(*this);
    DrawPrimitive(GL_TRIANGLES);
}

void CRenderablePrimitive::DrawPrimitive(unsigned mode) {
    DrawInFrame(m_rsMatrix, m_renderPosition, [this, mode] {
        // A shape not built yet, or clamped to the ground, has no vertices and draws neither face
        // nor border.
        if (Buffers().vertices.GetCount() == 0)
            return;
        Buffers().vertices.Enable(0);
        DrawFace(mode, true);
        // -1 asks for the whole border. It comes after the face so that it lies over the fill.
        DrawBorder(-1);
        Buffers().vertices.Disable();
    });
}

void CRenderablePrimitive::MultFrameAt(kmt::Matrix4D &frame, const Vector3D &position) {
    // Overwrites the translation in the frame passed in; the difference is taken in double
    // precision, close to the render origin.
    SetTranslation(frame, position - CurrentRenderOrigin());
    glMultMatrixd(frame.m);
}

void CRenderablePrimitive::DrawInFrame(kmt::Matrix4D &frame, const Vector3D &position,
                                       const std::function<void()> &body) {
    if (m_texture.IsValid()) {
        // The texture is brought up to date before the early return below, since a clamped shape
        // still needs it for the overlays.
        if (m_flags & LocationFlags::kShapeBit)
            UpdateTexcoord();
        // A flat shape keeps its decoded image: overlay texturing reads it.
        if (m_texture.Update(IsSolid(), true))
            m_flags |= LocationFlags::kOverlayDirty;
    }
    const bool focusPass = m_pass == kFocusPass;
    // A flat clamped shape is seen through the terrain's overlays; here it shows nothing but its
    // focus box.
    if (IsFlat() && m_heightStyle == HeightClampToGround && !focusPass)
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    MultFrameAt(frame, position);
    if (focusPass) {
        // The frame stands at the anchor's altitude. With the anchor at 20 and the ground at 80
        // the box is lifted by 60 along the local z.
        if (m_heightStyle == HeightClampToGround)
            glTranslated(0.0, 0.0, DrawingTerrainAltitude() - m_anchorAltitude);
        DrawBBox();
    } else {
        body();
    }
    if (IsFlat())
        glDisable(GL_POLYGON_OFFSET_FILL);
    // The body may have switched the matrix mode, and the pop has to reach the stack pushed above.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void CRenderablePrimitive::GenerateLocalTexCoords(bool on) {
    // Texture coordinates are the vertices' local coordinates.
    const GLfloat planes[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const GLenum coords[3] = {GL_S, GL_T, GL_R};
    const GLenum gens[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
    for (int i = 0; i < 3; ++i) {
        if (on) {
            glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
            glTexGenfv(coords[i], GL_OBJECT_PLANE, planes[i]);
            glEnable(gens[i]);
        } else {
            glDisable(gens[i]);
        }
    }
}

namespace {
// One mask per thread, so render threads do not disturb each other's drawing. It holds until it is
// set again.
thread_local uint32_t t_textureModulationMask = CRenderablePrimitive::kDefaultTextureModulationMask;
} // namespace

void CRenderablePrimitive::SetTextureModulationMask(uint32_t mask) {
    t_textureModulationMask = mask;
}

uint32_t CRenderablePrimitive::TextureModulationMask() {
    return t_textureModulationMask;
}

const float *CRenderablePrimitive::TextureBias() {
    return kBias;
}

void CRenderablePrimitive::DrawFace(unsigned mode, bool offset) {
    // Both sides of a face are drawn, so a shape can be seen from below as well.
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // A texture that is valid but not in this state leaves the face in its plain colour.
    const bool textured = m_texture.IsValid() && m_texture.GetState() == 5;
    GLubyte fill[4];
    ColourBytes(m_bgColor, fill);
    if (textured) {
        m_texture.Bind();
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        GenerateLocalTexCoords(true);
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glLoadIdentity();
        const float uMin = m_textureRange[0], uMax = m_textureRange[1];
        const float vMin = m_textureRange[2], vMax = m_textureRange[3];
        // A scale of 0 is left out: glOrtho rejects equal bounds, and scaling by 0 would stretch
        // one texel over the face.
        const bool scaled = m_textureScaleX != 0.0 && m_textureScaleY != 0.0;
        if (scaled && m_textureTilingMethod == TilingMetresPerTile) {
            // OpenGL applies the last matrix first. With a scale of 5, a range from -10 to 10 is
            // moved to -20 to 0 and ends as -4 to 0, four repeats of 5 units each.
            glMultMatrixf(kBias);
            glOrtho(0.0, m_textureScaleX, 0.0, m_textureScaleY, 0.0, 1.0);
            glTranslated((uMin - uMax) * 0.5, (vMin - vMax) * 0.5, 0.0);
        } else {
            // In this mode the scale counts repeats: the range is mapped to 0 to 1 and a scale of
            // 2 stretches that to 0 to 2.
            if (scaled)
                glScalef(float(m_textureScaleX), float(m_textureScaleY), 1.0f);
            glMultMatrixf(kBias);
            glOrtho(uMin, uMax, vMin, vMax, 0.0, 1.0);
        }
        glMultMatrixf(m_textureFrame.m);
        glMatrixMode(GL_MODELVIEW);
        // The image is multiplied by this colour. A mask that sets the three colour bytes makes
        // them white, so the image keeps its own colours and the alpha still comes from the fill.
        ColourBytes(m_bgColor | t_textureModulationMask, fill);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    glColor4ubv(fill);
    if (m_bgAlpha > 0.0 && m_vertexCount > 0) {
        if (IsFlat() && offset && CurrentFrame().terrainReliefShown.load()) {
            // Pulls a flat shape slightly towards the viewer so that terrain at the same depth
            // does not break through it.
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(-1.0f, -1.0f);
        } else if (IsSolid() && m_fgAlpha > 0.0) {
            // Pushes a solid's faces slightly back. The offset acts on filled polygons and not on
            // lines, so the border stays visible on the faces.
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(1.0f, 1.0f);
        }
        glDrawArrays(GLenum(mode), 0, m_vertexCount);
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    if (textured) {
        GenerateLocalTexCoords(false);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glMatrixMode(GL_TEXTURE);
        // Undoes the push made for the texture matrix, which would otherwise distort the textures
        // of later shapes.
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
}

void CRenderablePrimitive::DrawBorder(int count) {
    // Written this way round, the test also returns for an alpha that is NaN.
    if (!(m_fgAlpha > 0.0))
        return;
    GLubyte line[4];
    ColourBytes(m_fgColor, line);
    glColor4ubv(line);
    const bool thin = std::fabs(m_lineWidth) < kThinLineWidth;
    if (thin && (m_lineIndexCount > 0 || count > 0)) {
        // A negative count takes the whole list. A count of 4 with 8 indices draws the first two
        // edges, as each edge uses two.
        const int drawn = count >= 0 ? std::min(count, m_lineIndexCount) : m_lineIndexCount;
        if (Buffers().lineIndices.GetUnsignedCount() > 0) {
            glDisable(GL_TEXTURE_2D);
            glLineWidth(1.0f);
        }
        const bool stippled = m_lineStyle != kSolidLineStyle;
        if (stippled) {
            glEnable(GL_LINE_STIPPLE);
            // The low 16 bits of the style are the stipple pattern, one bit per pixel at factor 1.
            glLineStipple(1, GLushort(m_lineStyle & 0xFFFF));
        }
        if (drawn > 0)
            glDrawElements(GL_LINES, drawn, GL_UNSIGNED_INT,
                           Buffers().lineIndices.GetUnsignedPointer());
        if (stippled)
            glDisable(GL_LINE_STIPPLE);
    } else if (m_wideBorder && !thin) {
        // Wide borders come from the ribbon that UpdateRenderLineData fills. A thin border without
        // indices ends up here too and draws nothing.
        m_wideBorder->DrawStyledBorder(line, m_lineStyle);
    }
}
