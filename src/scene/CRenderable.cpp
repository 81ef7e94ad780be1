/*
 * Keeps the look, visibility range and carrier links of a drawable, and moves a rider along with
 * its carrier. A link has two halves: the rider holds a pointer to its carrier, and the carrier
 * holds the rider in its set. AttachTo and DetachFromParent change both halves together. Update
 * then pulls: each rider computes its own position from the carrier's position and frame, so a
 * carrier never pushes to its riders. AttachTo and the destructor take the scene lock before an
 * object's lock.
 */
#include "scene/CRenderable.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/CCoordSystem.h"
#include "core/Matrix4F.h"
#include "core/ObjectPool.h"
#include "core/Vector4D.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneLock.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;

namespace {

constexpr long kFail = SceneResult::kFail;

// Objects whose derived placement data follow every change of position.
bool RefreshesOnCarrierMove(uint8_t type) {
    return type == 18 || type == 22 || type == 26 || type == 27;
}

// Alpha 0..1 into the stored double and the colour's top byte.
void ApplyAlpha(double value, double &alpha, uint32_t &color) {
    // Opacity 0.5 scales to 127.5: the double stays 0.5 while the byte is cut to 127. An input of
    // 2.0 is clamped to 255 and stored as exactly 1.0, which IsDelayDraw relies on when it
    // compares for equality.
    const double scaled = std::clamp(value * 255.0, 0.0, 255.0);
    alpha = scaled / 255.0;
    const uint32_t byte = value > 0.0 ? static_cast<uint32_t>(scaled) : 0u;
    color = (color & 0x00FFFFFFu) | (byte << 24);
}

} // namespace

CRenderable::CRenderable() {
    InitRenderable();
}

CRenderable::CRenderable(const wchar_t *description) : CLocation(description) {
    InitRenderable();
}

CRenderable::CRenderable(const unsigned long &foreground, const unsigned long &background,
                         const wchar_t *description)
    : CLocation(description) {
    InitRenderable();
    SetFgColor(static_cast<uint32_t>(foreground));
    SetBgColor(static_cast<uint32_t>(background));
}

// InitRenderable is not run here, so the members absent from the list start from their in-class
// defaults: no carrier, not attached, linkable.
CRenderable::CRenderable(const CRenderable &other, DetachedCopy)
    : IDrawable(other), CLocation(other), ManagedObject(other), m_visibleMask(other.m_visibleMask),
      m_toolTip(other.m_toolTip), m_maxVisibilityDistance(other.m_maxVisibilityDistance),
      m_minVisibilityDistance(other.m_minVisibilityDistance), m_autoDetach(other.m_autoDetach),
      m_fgColor(other.m_fgColor), m_bgColor(other.m_bgColor), m_fgAlpha(other.m_fgAlpha),
      m_bgAlpha(other.m_bgAlpha), m_bsRadius(other.m_bsRadius), m_bsCenter(other.m_bsCenter),
      m_boundingBox(other.m_boundingBox) {
    // The offset comes along; the carrier, a pending one and the riders do not.
    if (other.m_links)
        LinksOf().attachOffset = other.m_links->attachOffset;
}

// Leaves m_links alone, so unlike the copying constructor it keeps this object's own attach offset
// too. It takes no lock itself.
void CRenderable::AssignDetached(const CRenderable &other) {
    IDrawable::operator=(other);
    AssignPlace(other);
    ManagedObject::operator=(other);
    m_visibleMask = other.m_visibleMask;
    m_toolTip = other.m_toolTip;
    m_maxVisibilityDistance = other.m_maxVisibilityDistance;
    m_minVisibilityDistance = other.m_minVisibilityDistance;
    m_autoDetach = other.m_autoDetach;
    m_fgColor = other.m_fgColor;
    m_bgColor = other.m_bgColor;
    m_fgAlpha = other.m_fgAlpha;
    m_bgAlpha = other.m_bgAlpha;
    m_bsRadius = other.m_bsRadius;
    m_bsCenter = other.m_bsCenter;
    m_boundingBox = other.m_boundingBox;
}

void CRenderable::InitRenderable() {
    // CLocation's constructor ran its own Init before this part existed.
    CRenderable::Init();
}

// With the flag cleared, AttachTo refuses and the destructor returns early, both before they reach
// the scene lock.
CRenderable::CRenderable(Unlinked) : CRenderable() {
    m_linkable = false;
}

CRenderable::~CRenderable() {
    if (!m_linkable)
        return;
    // Deletion runs under the scene lock (the deferred release takes it), so
    // no host call can attach to or detach from this object meanwhile.
    ScopedLock sceneLock(&SceneLock());
    DetachFromParent();
    // Works on a copy, because each rider's detach calls back into RemoveAttached and erases from
    // the live set, which would invalidate an iterator over it.
    std::vector<CRenderable *> riders;
    {
        ScopedLock lock(*this);
        if (m_links)
            riders.assign(m_links->attachedChildren.begin(), m_links->attachedChildren.end());
    }
    // An empty id makes the rider drop its pointer to this object. The call takes the scene lock
    // again on the same thread, so that lock has to be re-entrant.
    for (CRenderable *rider : riders)
        rider->AttachTo(std::string(), 0.0, 0.0, 0.0);
    ScopedLock lock(*this);
    if (m_links)
        m_links->attachedChildren.clear();
}

CRenderable::Links &CRenderable::LinksOf() {
    if (!m_links)
        m_links = std::make_unique<Links>();
    return *m_links;
}

kmt::Vector3D CRenderable::GetAttachOffset() const {
    ScopedLock lock(*this);
    return m_links ? m_links->attachOffset : Vector3D();
}

void CRenderable::SetAttachOffset(const Vector3D &offset) {
    ScopedLock lock(*this);
    // A missing Links already reads as a zero offset, so none is allocated for zero. An existing
    // one is still overwritten, otherwise the old offset would survive.
    if (m_links || !(offset == Vector3D()))
        LinksOf().attachOffset = offset;
}

void CRenderable::SetPendingParentId(const std::string &id) {
    ScopedLock lock(*this);
    if (m_links || !id.empty())
        LinksOf().pendingParentId = id;
}

std::string CRenderable::GetPendingParentId() const {
    ScopedLock lock(*this);
    return m_links ? m_links->pendingParentId : std::string();
}

// Drops the carrier pointer without telling the carrier, so it suits only an object that is not
// attached.
void CRenderable::Init() {
    m_visibleMask = 255;
    m_maxVisibilityDistance = 1000000.0;
    m_minVisibilityDistance = 0.0;
    m_attached = false;
    m_autoDetach = true;
    m_parentObject = nullptr;
    // Each colour's top byte must agree with its alpha double below: 0xFF with 1.0 for the line,
    // 0x00 with 0.0 for the fill.
    m_fgColor = 0xFF00FF00u;
    m_bgColor = 0x00646464u;
    m_fgAlpha = 1.0;
    m_bgAlpha = 0.0;
    m_bsRadius = 0.0f;
    m_bsCenter = Vector3D(0.0, 0.0, 6378137.0);
}

void CRenderable::SetMinVisibilityDistance(double distance) {
    ScopedLock lock(*this);
    m_minVisibilityDistance = distance;
}

double CRenderable::GetMinVisibilityDistance() const {
    ScopedLock lock(*this);
    return m_minVisibilityDistance;
}

void CRenderable::SetMaxVisibilityDistance(double distance) {
    ScopedLock lock(*this);
    m_maxVisibilityDistance = distance;
}

double CRenderable::GetMaxVisibilityDistance() const {
    ScopedLock lock(*this);
    return m_maxVisibilityDistance;
}

// A 300-character text stores its first 256 and returns kFail, so a failure result still changes
// the tooltip.
long CRenderable::SetToolTipText(const std::wstring &text) {
    if (text.size() <= kMaxToolTipLength) {
        m_toolTip = text;
        return 0;
    }
    m_toolTip = text.substr(0, kMaxToolTipLength);
    return kFail;
}

void CRenderable::SetFgColor(uint32_t color) {
    ScopedLock lock(*this);
    // With 0xFF00FF00 stored, a colour of 0x80123456 gives 0xFF123456: the caller's top byte is
    // dropped.
    m_fgColor = (m_fgColor & 0xFF000000u) | (color & 0x00FFFFFFu);
}

void CRenderable::SetBgColor(uint32_t color) {
    ScopedLock lock(*this);
    m_bgColor = (m_bgColor & 0xFF000000u) | (color & 0x00FFFFFFu);
}

void CRenderable::SetFgAlpha(double alpha) {
    ScopedLock lock(*this);
    ApplyAlpha(alpha, m_fgAlpha, m_fgColor);
}

void CRenderable::SetBgAlpha(double alpha) {
    ScopedLock lock(*this);
    ApplyAlpha(alpha, m_bgAlpha, m_bgColor);
}

void CRenderable::SetAutoDetach(bool autoDetach) {
    ScopedLock lock(*this);
    m_autoDetach = autoDetach;
}

// An opaque fill keeps the object out of the transparent queue whatever the line alpha is, and so
// does an opaque line with no fill at all. A fill of 0.5, or a line of 0.5 without a fill, needs
// blending and returns true.
bool CRenderable::IsDelayDraw() const {
    if (m_bgAlpha == 1.0)
        return false;
    if (m_fgAlpha == 1.0 && m_bgAlpha == 0.0)
        return false;
    return true;
}

// Clears both halves of the link but leaves the stored offset in m_links.
void CRenderable::DetachFromParent() {
    ScopedLock lock(*this);
    if (m_parentObject)
        m_parentObject->RemoveAttached(this);
    m_parentObject = nullptr;
    m_attached = false;
}

long CRenderable::AttachTo(const std::string &id, double dx, double dy, double dz) {
    if (!m_linkable)
        return kFail;
    // The scene lock keeps the carrier alive (it cannot leave the id map and
    // reach the deferred release) and serialises every change of links.
    ScopedLock sceneLock(&SceneLock());
    if (id.empty()) {
        DetachFromParent();
        return 0;
    }
    if (id == GetID())
        return kFail;
    ISceneWindow *window = SceneWindows::Current();
    if (!window)
        return kFail;
    auto *carrier = dynamic_cast<CRenderable *>(window->GetObjectRegistry().Find(id));
    if (!carrier)
        return kFail;
    // Following a carrier that (through any chain) follows this object would
    // make the positions chase each other forever.
    for (CRenderable *link = carrier; link; link = link->GetAttachParent()) {
        if (link == this)
            return kFail;
    }
    // Every refusal has returned by now, so a failed call leaves an existing carrier in place.
    // Attaching again to the same carrier only replaces the offset, since the rider set ignores a
    // duplicate.
    ScopedLock lock(*this);
    // An earlier carrier must not keep a link that outlives this object.
    if (m_parentObject && m_parentObject != carrier)
        m_parentObject->RemoveAttached(this);
    m_parentObject = carrier;
    carrier->AddAttached(this);
    m_attached = true;
    LinksOf().attachOffset = Vector3D(-dx, -dy, dz);
    return 0;
}

void CRenderable::AddAttached(CRenderable *child) {
    if (!child)
        return;
    ScopedLock lock(*this);
    LinksOf().attachedChildren.insert(child);
}

void CRenderable::RemoveAttached(CRenderable *child) {
    if (!child)
        return;
    ScopedLock lock(*this);
    if (m_links)
        m_links->attachedChildren.erase(child);
}

// Returns a copy that can be walked without the lock. It does not keep the riders alive.
std::set<CRenderable *> CRenderable::GetAttachedChildren() const {
    ScopedLock lock(*this);
    return m_links ? m_links->attachedChildren : std::set<CRenderable *>();
}

bool CRenderable::SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                              uint32_t flags) {
    ScopedLock lock(*this);
    const bool moved = CLocation::SetPosition(x, y, z, yaw, pitch, roll, flags);
    // The centre is taken from the m_position that the base call leaves, not from x, y and z,
    // which are in source coordinates. The base call therefore has to come first.
    if ((flags & PositionFlags::kKeepPosition) != PositionFlags::kKeepPosition)
        m_bsCenter = m_position;
    return moved;
}

void CRenderable::Update() {
    ScopedLock lock(*this);
    if (m_links && !m_links->pendingParentId.empty()) {
        const std::string parentId = m_links->pendingParentId;
        // Cleared before the attempt, so an id that cannot be resolved is tried once and not on
        // every Update.
        m_links->pendingParentId.clear();
        // AttachTo overwrites the offset with the zeros passed to it, so the restored one is saved
        // here and put back on success.
        const Vector3D savedOffset = m_links->attachOffset;
        if (AttachTo(parentId, 0.0, 0.0, 0.0) == 0)
            m_links->attachOffset = savedOffset;
    }
    if (CRenderable *carrier = m_parentObject) {
        // This object's lock is given up while the carrier is asked for its position, so other
        // threads may change this object meanwhile. The offset is read only after the lock is
        // back.
        UnLock();
        const Vector3D carrierPosition = carrier->GetPosition();
        Lock();
        kmt::Matrix4D frame;
        carrier->GetRSMatrix(frame);
        const kmt::Matrix4F frameF = kmt::Matrix4F::FromMatrix4D(frame);
        // The offset as a row vector times the carrier's frame: x along east,
        // y along north, z along up.
        const Vector3D attachOffset = m_links ? m_links->attachOffset : Vector3D();
        // The fourth component 0 keeps any translation in the frame out of the product, as the
        // carrier's position is added separately. With an identity frame, a carrier at (100, 200,
        // 300) and a stored offset of (-10, -5, 2) give (90, 195, 302).
        const kmt::Vector4D offset(attachOffset.x, attachOffset.y, attachOffset.z, 0.0);
        const Vector3D moved = carrierPosition + kmt::Matrix4F::PreMultiply(offset, frameF);
        m_position = moved;
        m_bsCenter = moved;
        if (RefreshesOnCarrierMove(GetType())) {
            // WorldToSource converts in place, hence the copy. The SetPosition call is virtual, so
            // a derived class's override sees the move.
            Vector3D source = moved;
            CCoordSystem::WorldToSource(source);
            SetPosition(source.x, source.y, source.z, 0.0, 0.0, 0.0, PositionFlags::kKeepAngles);
        }
    } else {
        CLocation::Update();
    }
    m_renderPosition = m_position;
}

// Computes 23 minus the whole part of log2(distance), so each doubling lowers the level by one:
// 1000 has log2 of about 9.97 and gives 14. The first test also keeps zero and negative distances
// away from the logarithm.
int CRenderable::OverlayLevelOfDistance(double distance) {
    if (distance < 16.0)
        return 20;
    if (distance >= 10000000.0)
        return 0;
    const float d = static_cast<float>(distance);
    const float lnD = std::log(d);
    return 23 - static_cast<int>(lnD / 0.6931472f);
}

bool CRenderable::OverlayLevelInRange(int level, double maxDistance, double minDistance) {
    // Larger distances give lower levels, so the maximum distance sets the lower bound. The
    // default range of 0 to 1000000 accepts levels 4 to 20.
    return level >= OverlayLevelOfDistance(maxDistance) &&
           level <= OverlayLevelOfDistance(minDistance);
}

// Blending stays off and the scale stays on the current matrix afterwards, so a caller that needs
// the earlier state must save it.
void CRenderable::DrawBBox() {
    glDisable(GL_BLEND);
    glScaled(1.05, 1.05, 1.0);
    m_boundingBox.Draw(1.0f, 1.0f, 0.0f, 1.0f, false);
}

// Sanitizer builds keep the general heap, whose red zones, quarantine and
// leak check see single objects.
#if defined(__SANITIZE_ADDRESS__)
#define ORBELUNE_OBJECTS_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORBELUNE_OBJECTS_FROM_HEAP 1
#endif
#endif
#if defined(ORBELUNE_OBJECTS_FROM_HEAP)
void *CRenderable::operator new(std::size_t bytes) {
    return ::operator new(bytes);
}
void CRenderable::operator delete(void *block, std::size_t) noexcept {
    ::operator delete(block);
}
#else
void *CRenderable::operator new(std::size_t bytes) {
    return ObjectPool::Allocate(bytes);
}
// The size must match the one allocated. The virtual destructor ensures this even for a delete
// through a base pointer, which passes the size of the actual type.
void CRenderable::operator delete(void *block, std::size_t bytes) noexcept {
    ObjectPool::Free(block, bytes);
}
#endif
