#pragma once

#include <type_traits>

#include "core/SourceLocation.h"
#include "scene/EntryGuard.h"
#include "viewer/CGLWindow.h"

// The entry guard (scene/EntryGuard.h) for the viewer's facades: the body gets
// the current viewer's render window of the handle.
//   void TerrainViewer_Utils::SetPenSize(const HWND &hWnd, int size) {
//       GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetPenSize(size); });
//   }
template <class Body, class Result = std::invoke_result_t<Body &, CGLWindow &>>
Result GuardedViewerCall(const HWND &hWnd, std::type_identity_t<Result> failure, Body &&body,
                         SourceLocation where = SourceLocation::current()) {
    return GuardedWindowCall(
        hWnd, failure,
        [&](ISceneWindow &window) -> Result { return body(static_cast<CGLWindow &>(window)); },
        where);
}

template <class Body>
requires std::is_void_v<std::invoke_result_t<Body &, CGLWindow &>>
void GuardedViewerCall(const HWND &hWnd, Body &&body,
                       SourceLocation where = SourceLocation::current()) {
    GuardedWindowCall(
        hWnd, [&](ISceneWindow &window) { body(static_cast<CGLWindow &>(window)); }, where);
}
