#pragma once

#include <cstdint>

class IScreenView;

// An interactive task of a window (the model editor): takes the window's mouse
// messages and draws its handles in the focus pass. Messages arrive on the
// host's thread with the view under the mouse (null over no view), drawing on
// the render thread; the task serialises the two itself.
class ITask {
public:
    virtual ~ITask() = default;
    virtual void OnMessage(IScreenView *view, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) = 0;
    virtual void Release() = 0;
    virtual void Draw() = 0;
};
