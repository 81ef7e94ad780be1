#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/CLockable.h"
#include "core/Matrix4D.h"
#include "core/Vector3D.h"
#include "scene/CGroup.h"
#include "scene/ITask.h"

class CDrawHelperAxis;
class CRenderable;
class IScreenView;
class ObjectRegistry;

// The interactive task of interaction mode 14: moves, turns and scales the
// first focused object with the mouse through nine handles drawn around it
// (per axis an arrow that scales, a disc that turns and a square that
// moves). The window creates it on entering the mode and the object registry
// ends and deletes it on leaving.
//
// The editor never owns its object. With a registry it keeps the object's id
// and looks the object up at every message and draw: an object deleted while
// the mode is on ends the editing rather than leaving a dangling pointer.
// Messages come from the host's thread and drawing from the render thread,
// both under the scene lock (the registry takes it), then the editor's lock.
class CModelEditor : public ITask, public CLockable {
public:
    // Answers of HandleMessage.
    static constexpr int kDragEnded = 0;
    static constexpr int kNoObject = 2;
    static constexpr int kHandled = 3;

    explicit CModelEditor(std::vector<CRenderable *> focused, ObjectRegistry *registry = nullptr);
    ~CModelEditor() override;
    CModelEditor(const CModelEditor &) = delete;
    CModelEditor &operator=(const CModelEditor &) = delete;

    // Mouse messages 512 (move), 513 (left down), 514 (left up); the point
    // is the signed low word of lParam and the window height minus its
    // high word.
    int HandleMessage(IScreenView *view, uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Deletes the handles; answers 0.
    int Exit();

    void OnMessage(IScreenView *view, uint32_t message, uintptr_t wParam,
                   intptr_t lParam) override {
        HandleMessage(view, message, wParam, lParam);
    }
    void Release() override { Exit(); }
    // The visible handles in the current view, over everything (no depth
    // test), opaque ones first.
    void Draw() override;

    // For tests and the host: the edited object (null when none or gone),
    // the handles and the drag state.
    CRenderable *GetObject();
    bool IsDragging() const { return m_dragging != 0; }
    CDrawHelperAxis *GetScaleHandle(int axis) const { return m_scaleHandles[axis]; }
    CDrawHelperAxis *GetRotateHandle(int axis) const { return m_rotateHandles[axis]; }
    CDrawHelperAxis *GetMoveHandle(int axis) const { return m_moveHandles[axis]; }
    CDrawHelperAxis *GetPickedHandle() const { return m_pickedHandle; }
    int GetPickedAxis() const { return m_pickedAxis; }
    // Metres of one handle unit: a quarter of the object's bounding radius.
    double GetHandleUnit() const { return m_handleUnit; }

private:
    // The object unless it left the registry (then the editing ends).
    CRenderable *LiveObject();
    void BuildGizmo(CRenderable &object);
    void DeleteHandles();
    void UpdateGizmoFrame(CRenderable &object);
    kmt::Vector3D GetModelAxis(CRenderable &object, int axis) const;
    bool ProjectDrag(IScreenView *view, int32_t x, int32_t y, const kmt::Vector3D &anchor,
                     const kmt::Vector3D &normal, kmt::Vector3D &point) const;
    int PickGizmo(CRenderable &object, IScreenView *view, int32_t x, int32_t y);
    void Hover(CRenderable &object, IScreenView *view, int32_t x, int32_t y);
    void BeginDrag(CRenderable &object, IScreenView *view, int32_t x, int32_t y);
    void Drag(CRenderable &object, IScreenView *view, int32_t x, int32_t y);
    void DragScale(CRenderable &object, IScreenView *view, int32_t x, int32_t y);
    void DragRotate(CRenderable &object, IScreenView *view, int32_t x, int32_t y);
    void DragMove(CRenderable &object, IScreenView *view, int32_t x, int32_t y);
    void HighlightAxis(CDrawHelperAxis *handle);
    void SelectAxis(CDrawHelperAxis *handle);
    void ResetGizmoColors(CDrawHelperAxis *handle);
    bool IsHandleOfAxis(const CDrawHelperAxis *handle, int axis) const;

    int m_dragging = 0;
    CRenderable *m_object = nullptr;
    ObjectRegistry *m_registry = nullptr;
    std::string m_objectId;
    kmt::Vector3D m_anchor;
    double m_startPosition[3] = {};
    double m_startDepth = 0.0, m_startWidth = 0.0, m_startHeight = 0.0;
    kmt::Vector3D m_startPoint;
    kmt::Matrix4D m_frame;
    CGroup m_handleGroup;
    CDrawHelperAxis *m_scaleHandles[3] = {};
    CDrawHelperAxis *m_moveHandles[3] = {};
    CDrawHelperAxis *m_rotateHandles[3] = {};
    CDrawHelperAxis *m_pickedHandle = nullptr;
    int m_pickedAxis = 0;
    // Kept per editor rather than process-wide: two windows edit objects of
    // their own sizes at once.
    double m_handleUnit = 10.0;
};
