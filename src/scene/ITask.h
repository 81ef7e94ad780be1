#pragma once

#include <cstdint>

class RenderView;

// An interactive task of a window (the model editor): takes the window's mouse
// messages and draws its handles in the focus pass.
class ITask {
public:
    virtual ~ITask() = default;
    virtual void OnMessage(RenderView *view, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) = 0;
    virtual void Release() = 0;
    virtual void Draw() = 0;
};
