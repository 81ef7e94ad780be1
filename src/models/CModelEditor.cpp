/*
 * Turns mouse messages into moves, turns and size changes of one object through nine handles, and
 * draws those handles over the scene. A press picks a handle with a ray and fixes an anchor at the
 * object's position. Each later mouse move is projected onto a plane through that anchor, and its
 * offset from the start point becomes a new position, angle or size. While no drag runs, a mouse
 * move picks and highlights instead. Messages and drawing both take the editor's lock and look the
 * object up in the registry before touching it.
 */
#include "models/CModelEditor.h"

#include <GL/glew.h>

#include <cmath>

#include "core/CCoordSystem.h"
#include "core/CullingView.h"
#include "core/FrameValues.h"
#include "core/Quaternion.h"
#include "models/CDrawHelperAxis.h"
#include "models/CModel.h"
#include "picking/IntersectRayVisitor.h"
#include "scene/CRenderable.h"
#include "scene/CullVisitor.h"
#include "scene/ObjectRegistry.h"
#include "scene/ScreenView.h"

using kmt::Vector3D;

namespace {

constexpr uint32_t kMouseMove = 512;
constexpr uint32_t kLeftDown = 513;
constexpr uint32_t kLeftUp = 514;
constexpr uint32_t kLastMouseMessage = 526;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 180.0 / kPi;
// Red, green and blue for the x, y and z axes.
constexpr uint32_t kAxisColours[3] = {0xFF0000u, 0x00FF00u, 0x0000FFu};
constexpr uint32_t kYellow = 0xFFFF00u;
constexpr double kDimAlpha = 0.1;
constexpr double kLitAlpha = 0.8;
// Flag words of the six-value SetPosition that change one angle, or the
// position alone.
constexpr uint32_t kChangePitch = 47;
constexpr uint32_t kChangeRoll = 31;
constexpr uint32_t kChangeYaw = 55;
// A clear bit marks a value to change: 56 is 111000 in binary and frees the three position bits,
// while 55, 47 and 31 each clear one higher bit, for yaw, pitch and roll.
constexpr uint32_t kChangePosition = 56;
// A turn step is taken only while the two drag directions stay this close
// (cos 36.87°): a larger jump between two mouse moves is a glitch, not a turn.
constexpr double kMinTurnCosine = 0.8;

Vector3D RotateAbout(const Vector3D &v, const Vector3D &axis, double angle) {
    return Quaternion::FromAngleAxis(angle, axis).Rotate(v);
}

Vector3D Unit(Vector3D v) {
    v.Normalize();
    return v;
}

} // namespace

CModelEditor::CModelEditor(std::vector<CRenderable *> focused, ObjectRegistry *registry)
    : m_registry(registry) {
    if (focused.empty() || !focused.front())
        return;
    m_object = focused.front();
    // The id is copied now because a deleted object could no longer be asked for it.
    m_objectId = m_object->GetID();
    BuildGizmo(*m_object);
}

CModelEditor::~CModelEditor() {
    DeleteHandles();
}

// Call with the editor's lock held. The pointer is compared with what the registry finds under the
// id and is not dereferenced, so a deleted object does no harm here, and another object under the
// same id also ends the editing. Without a registry the pointer is used as it is, so the caller
// must keep the object alive.
CRenderable *CModelEditor::LiveObject() {
    if (m_object && m_registry && m_registry->Find(m_objectId) != m_object) {
        m_object = nullptr;
        m_dragging = 0;
        DeleteHandles();
    }
    return m_object;
}

CRenderable *CModelEditor::GetObject() {
    ScopedLock lock(*this);
    return LiveObject();
}

int CModelEditor::HandleMessage(IScreenView *view, uint32_t message, uintptr_t,
                                intptr_t lParam) {
    ScopedLock lock(*this);
    CRenderable *object = LiveObject();
    if (!object)
        return kNoObject;
    int32_t x = 0, y = 0;
    if (message >= kMouseMove && message <= kLastMouseMessage && view) {
        // The cast to int16_t keeps the sign of points outside the window: a low word of 0xFFFB
        // becomes -5. The y is flipped to count from the bottom, so 100 in a window 600 high gives
        // 500.
        x = int16_t(uint32_t(lParam) & 0xFFFFu);
        y = view->GetWindowHeight() - int16_t((uint32_t(lParam) >> 16) & 0xFFFFu);
    }
    switch (message) {
    case kMouseMove:
        if (m_dragging)
            Drag(*object, view, x, y);
        else
            Hover(*object, view, x, y);
        return kHandled;
    case kLeftDown:
        if (!m_dragging)
            BeginDrag(*object, view, x, y);
        return kHandled;
    case kLeftUp:
        if (!m_dragging)
            return kHandled;
        // The picked handle stays set after the drag, so that the next Hover resets the colours
        // and shows the handles that SelectAxis hid.
        m_dragging = 0;
        return kDragEnded;
    default:
        return kHandled;
    }
}

// The object pointer is kept, but with no handles left Draw returns early and a press picks
// nothing. A second call, or the destructor after it, finds null pointers and has no effect.
int CModelEditor::Exit() {
    ScopedLock lock(*this);
    DeleteHandles();
    return 0;
}

void CModelEditor::DeleteHandles() {
    // The group must let go of the handles before they are deleted, or it would hold dangling
    // children.
    m_handleGroup.ClearChildren();
    for (CDrawHelperAxis **kind : {m_scaleHandles, m_moveHandles, m_rotateHandles})
        for (int axis = 0; axis < 3; ++axis) {
            delete kind[axis];
            kind[axis] = nullptr;
        }
    m_pickedHandle = nullptr;
}

// Expects empty handle arrays, as in the constructor: the pointers are overwritten without
// deleting earlier handles.
void CModelEditor::BuildGizmo(CRenderable &object) {
    m_dragging = 0;
    m_pickedHandle = nullptr;
    // An object without extent keeps the previous unit rather than shrinking
    // the handles to nothing.
    const double radius = object.GetBSRadius();
    if (radius > 0.0)
        m_handleUnit = radius * 0.25;
    for (int axis = 0; axis < 3; ++axis) {
        auto *scale = new CDrawHelperAxis(axis, CDrawHelperAxis::kScale, m_handleUnit);
        scale->SetBgColor(kAxisColours[axis]);
        scale->SetFgColor(kAxisColours[axis]);
        scale->SetBgAlpha(kDimAlpha);
        scale->SetFgAlpha(0.25);
        auto *rotate = new CDrawHelperAxis(axis, CDrawHelperAxis::kRotate, m_handleUnit);
        auto *move = new CDrawHelperAxis(axis, CDrawHelperAxis::kMove, m_handleUnit);
        for (CDrawHelperAxis *handle : {rotate, move}) {
            handle->SetBgAlpha(kDimAlpha);
            handle->SetFgAlpha(0.0);
        }
        m_scaleHandles[axis] = scale;
        m_rotateHandles[axis] = rotate;
        m_moveHandles[axis] = move;
        for (CDrawHelperAxis *handle : {scale, rotate, move})
            m_handleGroup.AddChild(handle);
    }
    m_anchor = object.GetPosition();
    UpdateGizmoFrame(object);
}

void CModelEditor::UpdateGizmoFrame(CRenderable &object) {
    // The object's axes in its east-north-up frame, turned as the location
    // turns its own (yaw about up, pitch about the turned x, roll about y).
    const Vector3D angles = object.GetOritation();
    // Yaw enters negated, opposite in sense to pitch and roll; DragRotate keeps to the same signs.
    // The order matters, because pitch turns about the x axis that yaw has already moved.
    Vector3D x = RotateAbout({1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, -angles.x);
    Vector3D z = RotateAbout({0.0, 0.0, 1.0}, x, angles.y);
    const Vector3D y = Unit(z ^ x);
    x = RotateAbout(x, y, angles.z);
    // Roll moved x, so z is taken again from the cross product, which keeps the three axes
    // perpendicular.
    z = x ^ y;
    const Vector3D rows[3] = {x, y, z};
    m_frame = kmt::Matrix4D();
    for (int r = 0; r < 3; ++r) {
        // Each axis fills three consecutive elements from 4 * r, the layout GetModelAxis also
        // reads. The position is handed to the handles separately.
        m_frame.m[4 * r] = rows[r].x;
        m_frame.m[4 * r + 1] = rows[r].y;
        m_frame.m[4 * r + 2] = rows[r].z;
    }
    const Vector3D position = object.GetPosition();
    for (CDrawHelperAxis **kind : {m_scaleHandles, m_moveHandles, m_rotateHandles})
        for (int axis = 0; axis < 3; ++axis)
            if (kind[axis]) {
                kind[axis]->SetPosition(position);
                kind[axis]->SetAxisMatrix(m_frame);
            }
}

Vector3D CModelEditor::GetModelAxis(CRenderable &object, int axis) const {
    if (axis < 0 || axis > 2)
        return {1.0, 0.0, 0.0};
    kmt::Matrix4D rs;
    static_cast<CLocation &>(object).GetRSMatrix(rs);
    return {rs.m[4 * axis], rs.m[4 * axis + 1], rs.m[4 * axis + 2]};
}

// Intersects the mouse ray with the plane through anchor that has the given normal. On false,
// point is left unchanged. The normal need not have unit length, since its length cancels out in
// t.
bool CModelEditor::ProjectDrag(IScreenView *view, int32_t x, int32_t y, const Vector3D &anchor,
                               const Vector3D &normal, Vector3D &point) const {
    if (!view || !view->ContainsPoint(x, y))
        return false;
    Vector3D nearPoint, farPoint;
    if (!view->UnProjectAtDepth(x, y, 0.0, nearPoint) ||
        !view->UnProjectAtDepth(x, y, 1.0, farPoint))
        return false;
    const Vector3D direction = Unit(farPoint - nearPoint);
    const double facing = direction.Dot(normal);
    // A ray parallel to the plane would make the division below blow up.
    if (std::fabs(facing) < 1e-12)
        return false;
    // With the near point 10 above a horizontal plane and the ray straight down, this is -10 / -1
    // = 10, which lands on the plane.
    const double t = (anchor - nearPoint).Dot(normal) / facing;
    // The plane lies behind the near plane: the mouse ray never meets it.
    if (t < 0.0)
        return false;
    point = nearPoint + direction * t;
    return true;
}

bool CModelEditor::IsHandleOfAxis(const CDrawHelperAxis *handle, int axis) const {
    return handle == m_scaleHandles[axis] || handle == m_rotateHandles[axis] ||
           handle == m_moveHandles[axis];
}

int CModelEditor::PickGizmo(CRenderable &object, IScreenView *view, int32_t x, int32_t y) {
    // Cleared first, so that each failing exit leaves no handle picked; BeginDrag relies on this.
    m_pickedHandle = nullptr;
    if (!view || !view->ContainsPoint(x, y))
        return -1;
    Vector3D farPoint;
    if (!view->UnProjectAtDepth(x, y, 1.0, farPoint))
        return -1;
    const Vector3D eye = view->GetEyePosition();
    IntersectRayVisitor pick(eye, farPoint - eye, 0);
    pick.visibleMask = 255;
    pick.pickFlags = IntersectRayVisitor::kPickPrimitives;
    m_handleGroup.accept(pick);
    const IntersectRayVisitor::IntersectObject *hit = pick.Nearest();
    auto *handle = hit ? dynamic_cast<CDrawHelperAxis *>(hit->object) : nullptr;
    if (!handle)
        return -1;
    // Dragging does not pick again, so the anchor stays at the object's position from the press
    // even while the object moves.
    m_anchor = object.GetPosition();
    for (int axis = 0; axis < 3; ++axis)
        if (IsHandleOfAxis(handle, axis)) {
            m_pickedAxis = axis;
            m_pickedHandle = handle;
            return axis;
        }
    return -1;
}

void CModelEditor::Hover(CRenderable &object, IScreenView *view, int32_t x, int32_t y) {
    // The reset comes before the pick because it also brings back handles hidden by the last drag.
    if (m_pickedHandle) {
        ResetGizmoColors(m_pickedHandle);
        m_pickedHandle = nullptr;
    }
    if (PickGizmo(object, view, x, y) >= 0)
        HighlightAxis(m_pickedHandle);
}

void CModelEditor::BeginDrag(CRenderable &object, IScreenView *view, int32_t x, int32_t y) {
    PickGizmo(object, view, x, y);
    if (!m_pickedHandle)
        return;
    if (m_pickedHandle->GetKind() == CDrawHelperAxis::kScale) {
        Vector3D point;
        // An arrow is dragged in the plane facing the viewer; discs and squares use the plane
        // perpendicular to their axis.
        if (ProjectDrag(view, x, y, m_anchor, view->GetViewDirection(), point))
            m_startPoint = point;
        if (auto *model = dynamic_cast<CModel *>(&object)) {
            // Sizes at the press are kept because DragScale multiplies these, not the current
            // ones, so repeated moves do not compound.
            m_startWidth = model->GetWidth();
            m_startDepth = model->GetDepth();
            m_startHeight = model->GetHeight();
        }
    } else {
        Vector3D point;
        if (ProjectDrag(view, x, y, m_anchor, GetModelAxis(object, m_pickedAxis), point))
            m_startPoint = point;
    }
    SelectAxis(m_pickedHandle);
    double yaw, pitch, roll;
    object.GetPosition(m_startPosition[0], m_startPosition[1], m_startPosition[2], yaw, pitch,
                       roll);
    m_dragging = 1;
}

void CModelEditor::Drag(CRenderable &object, IScreenView *view, int32_t x, int32_t y) {
    if (!m_pickedHandle)
        return;
    switch (m_pickedHandle->GetKind()) {
    case CDrawHelperAxis::kScale:
        DragScale(object, view, x, y);
        break;
    case CDrawHelperAxis::kRotate:
        DragRotate(object, view, x, y);
        break;
    default:
        DragMove(object, view, x, y);
        break;
    }
}

void CModelEditor::DragScale(CRenderable &object, IScreenView *view, int32_t x, int32_t y) {
    auto *model = dynamic_cast<CModel *>(&object);
    if (!model || !view)
        return;
    Vector3D point;
    if (!ProjectDrag(view, x, y, m_anchor, view->GetViewDirection(), point))
        return;
    const Vector3D v = point - m_anchor;
    const Vector3D s = m_startPoint - m_anchor;
    const double startLength = s.Length();
    if (startLength <= 0.0)
        return;
    // Grabbed 4 from the anchor and now at 6, the factor is 1.5 and a width of 10 becomes 15; at 2
    // on the opposite side it is -0.5 and the width becomes -5.
    double factor = v.Length() / startLength;
    // Dragged through the anchor: the size turns negative (mirrored).
    if (v.Dot(s) <= 0.0)
        factor = -factor;
    switch (m_pickedAxis) {
    case 0:
        model->SetWidth(factor * m_startWidth);
        break;
    case 1:
        model->SetDepth(factor * m_startDepth);
        break;
    default:
        model->SetHeight(factor * m_startHeight);
        break;
    }
}

void CModelEditor::DragRotate(CRenderable &object, IScreenView *view, int32_t x, int32_t y) {
    const Vector3D axis = GetModelAxis(object, m_pickedAxis);
    Vector3D point;
    if (!ProjectDrag(view, x, y, m_anchor, axis, point))
        return;
    double px, py, pz, yaw, pitch, roll;
    if (!object.GetPosition(px, py, pz, yaw, pitch, roll))
        return;
    const Vector3D u = Unit(m_startPoint - m_anchor);
    const Vector3D w = Unit(point - m_anchor);
    const double d = u.Dot(w);
    // The upper bound skips a step without a turn and keeps acos within its domain when rounding
    // lifts d above 1. The negated form also rejects NaN.
    if (!(d > kMinTurnCosine && d < 1.0))
        return;
    double angle = std::acos(d) * kDegrees;
    // A counterclockwise turn about the axis gives a negative angle: 10 degrees takes yaw from 30
    // to 20, but pitch or roll from 30 to 40.
    if ((u ^ w).Dot(axis) >= 0.0)
        angle = -angle;
    bool turned = false;
    switch (m_pickedAxis) {
    case 0:
        turned = object.SetPosition(px, py, pz, yaw, pitch - angle, roll, kChangePitch);
        break;
    case 1:
        turned = object.SetPosition(px, py, pz, yaw, pitch, roll - angle, kChangeRoll);
        break;
    default:
        turned = object.SetPosition(px, py, pz, yaw + angle, pitch, roll, kChangeYaw);
        break;
    }
    if (turned) {
        // Each step adds to the current angle, so the start point must advance or the same turn
        // would be added again. After a rejected step it stays, and turning resumes once the mouse
        // is back near that direction.
        m_startPoint = point;
        UpdateGizmoFrame(object);
    }
}

void CModelEditor::DragMove(CRenderable &object, IScreenView *view, int32_t x, int32_t y) {
    Vector3D point;
    if (!ProjectDrag(view, x, y, m_anchor, GetModelAxis(object, m_pickedAxis), point))
        return;
    // Adding the offset to the fixed anchor keeps the grab point under the mouse: anchor 100,
    // start 102 and point 107 along one axis give 105. The result is in world coordinates and must
    // be converted for SetPosition.
    Vector3D target = m_anchor + point - m_startPoint;
    CCoordSystem::WorldToSource(target);
    object.SetPosition(target.x, target.y, target.z, 0.0, 0.0, 0.0, kChangePosition);
    // Reads the position back from the object, so the handles follow where it really is.
    UpdateGizmoFrame(object);
}

// Uses m_pickedAxis, which must belong to the handle; PickGizmo sets both together. A disc or
// square also lights the arrow of its axis.
void CModelEditor::HighlightAxis(CDrawHelperAxis *handle) {
    if (!handle)
        return;
    handle->SetBgAlpha(kLitAlpha);
    if (handle->GetKind() == CDrawHelperAxis::kScale)
        return;
    if (m_scaleHandles[m_pickedAxis])
        m_scaleHandles[m_pickedAxis]->SetBgAlpha(kLitAlpha);
    if (handle->GetKind() == CDrawHelperAxis::kRotate)
        handle->SetBgColor(kAxisColours[m_pickedAxis]);
}

void CModelEditor::SelectAxis(CDrawHelperAxis *handle) {
    if (!handle)
        return;
    // Hides the discs and squares for the drag, then shows the picked one again; the arrows stay
    // visible.
    for (CDrawHelperAxis **kind : {m_rotateHandles, m_moveHandles})
        for (int axis = 0; axis < 3; ++axis)
            if (kind[axis])
                kind[axis]->SetVisibleMask(0);
    if (handle->GetKind() != CDrawHelperAxis::kScale)
        handle->SetVisibleMask(255);
    HighlightAxis(handle);
}

// Undoes both HighlightAxis and SelectAxis on all axes. The handle passed in needs its own
// dimming, since the loop dims the arrows alone.
void CModelEditor::ResetGizmoColors(CDrawHelperAxis *handle) {
    for (int axis = 0; axis < 3; ++axis) {
        for (CDrawHelperAxis *each : {m_scaleHandles[axis], m_rotateHandles[axis],
                                      m_moveHandles[axis]})
            if (each)
                each->SetVisibleMask(255);
        if (m_scaleHandles[axis])
            m_scaleHandles[axis]->SetBgAlpha(kDimAlpha);
        if (m_rotateHandles[axis]) {
            m_rotateHandles[axis]->SetFgAlpha(0.0);
            m_rotateHandles[axis]->SetBgColor(kYellow);
        }
        if (m_moveHandles[axis])
            m_moveHandles[axis]->SetBgColor(kYellow);
    }
    if (handle)
        handle->SetBgAlpha(kDimAlpha);
}

void CModelEditor::Draw() {
    ScopedLock lock(*this);
    if (!LiveObject() || !m_handleGroup.HasChild())
        return;
    CullingView *view = CurrentFrame().currentView;
    if (!view)
        return;
    // The handles lie outside the tree: they are culled here, in the view
    // being drawn, with every view bit.
    CullingView *const culling = g_cullingView();
    g_cullingView() = view;
    CullVisitor cull;
    m_handleGroup.accept(cull);
    cull.SortRenderQueues();
    // Restored as soon as culling is done, so that code running later sees the view it had set.
    g_cullingView() = culling;
    // Saves the enable flags, so that the pop restores the depth test to its earlier state,
    // whether on or off.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    for (IDrawable *drawable : cull.GetOpaqueQueue())
        drawable->Draw();
    for (IDrawable *drawable : cull.GetTransparentQueue())
        drawable->Draw();
    glPopAttrib();
}
