#pragma once

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/CLockable.h"
#include "core/FrameValues.h"
#include "core/SourceLocation.h"
#include "platform/sync/CriticalSection.h"
#include "platform/window/WindowTypes.h"
#include "scene/SceneWindow.h"

// The one door of every exported call: the viewer's facades, the information
// tree and the factory. A guarded call
//   1. takes the window-registry lock, so no viewer enters, leaves or becomes
//      current while the call runs (the lock comes first in the lock order,
//      see SceneLock.h);
//   2. for a window-bound call, finds the current viewer's window for the
//      handle, or answers the call's failure value without running anything
//      (the first refusal of a run logs one WARN record with the reason);
//   3. runs the body with that window's frame values installed (FrameValues.h);
//   4. turns any exception into an ERROR record "<call> failed: <what>" and
//      the failure value: nothing thrown inside ever reaches the host.
//
// Use:
//   bool CInformationTree::IsGroup(const HWND &hWnd, const std::string &id) {
//       return GuardedWindowCall(hWnd, false, [&](ISceneWindow &window) { ... });
//   }
// The body's return type is the call's; void bodies take no failure value.
// The call's name in the log comes from the calling function.
//
// A render thread takes the registry lock only for an exported call made from
// its window's event callback, outside its GL lock. The host may hold the lock
// while it waits for that thread (leaving the viewer, a reset): such a call
// waits only while the thread's wait rule allows, then answers its failure
// value instead of waiting for ever.
namespace EntryGuard {

platform::CriticalSection &RegistryLock();

// Test hook: runs inside every guarded call, before its body, with the call's
// name ("CInformationTree::IsGroup"). A hook that throws makes the call fail as
// a throwing body would. Null removes it.
using TestHook = void (*)(const std::string &call);
void SetTestHook(TestHook hook);

// "Class::Member" of a function's name as the compiler spells it.
std::string CallName(const SourceLocation &where);

// Set by a thread the host may wait for (a render thread): while it answers
// true a guarded call on this thread keeps waiting for the registry lock;
// once false the call gives up. Null (the default) waits for ever.
using WaitRule = std::function<bool()>;
void SetThreadWaitRule(WaitRule rule);

// True while the calling thread runs inside a guarded call, which holds the
// registry lock.
bool InsideGuardedCall();

// Holds the registry lock for a guarded call; a call nested in another
// guarded call on the same thread finds it held and takes it no second time
// (so no lock taken inside the outer call comes before it again).
class RegistryHold {
public:
    RegistryHold();
    ~RegistryHold();
    RegistryHold(const RegistryHold &) = delete;
    RegistryHold &operator=(const RegistryHold &) = delete;
    // False when the thread's wait rule gave up before the lock was free.
    bool Held() const { return m_held; }

private:
    bool m_held = false;
};

namespace detail {
void RunTestHook(const SourceLocation &where);
void LogFailure(const SourceLocation &where, const char *what);
// A window-bound call refused because its handle is not the current
// viewer's: one WARN record for the first refusal of a run, nothing for the
// others, so a host whose viewer another process made current sees why its
// calls fail without a record per call.
void NoteRefusal(const SourceLocation &where, const HWND &hWnd);
// A window-bound call served: the next refusal starts a new run.
void NoteServed();
} // namespace detail

// The exception boundary alone, for the parts of a call that must run without
// the registry lock (waiting for a render thread to end).
template <class Result, class Body>
Result Catching(Result failure, Body &&body, SourceLocation where = SourceLocation::current()) {
    try {
        detail::RunTestHook(where);
        return body();
    } catch (const std::exception &e) {
        detail::LogFailure(where, e.what());
    } catch (...) {
        detail::LogFailure(where, nullptr);
    }
    return failure;
}

} // namespace EntryGuard

// An exported call not bound to a window handle.
template <class Body, class Result = std::invoke_result_t<Body &>>
Result GuardedCall(std::type_identity_t<Result> failure, Body &&body,
                   SourceLocation where = SourceLocation::current()) {
    EntryGuard::RegistryHold hold;
    if (!hold.Held())
        return failure;
    return EntryGuard::Catching(std::move(failure), body, where);
}

template <class Body>
requires std::is_void_v<std::invoke_result_t<Body &>>
void GuardedCall(Body &&body, SourceLocation where = SourceLocation::current()) {
    GuardedCall(
        false,
        [&] {
            body();
            return true;
        },
        where);
}

// An exported call for the window of a handle: refused (the failure value)
// unless the handle is the current viewer's.
template <class Body, class Result = std::invoke_result_t<Body &, ISceneWindow &>>
Result GuardedWindowCall(const HWND &hWnd, std::type_identity_t<Result> failure, Body &&body,
                         SourceLocation where = SourceLocation::current()) {
    return GuardedCall(
        failure,
        [&]() -> Result {
            ISceneWindow *window =
                SceneWindows::IsCurrent(hWnd) ? SceneWindows::Current() : nullptr;
            if (!window) {
                EntryGuard::detail::NoteRefusal(where, hWnd);
                return failure;
            }
            EntryGuard::detail::NoteServed();
            FrameContextScope frame(window->GetFrameContext());
            return body(*window);
        },
        where);
}

template <class Body>
requires std::is_void_v<std::invoke_result_t<Body &, ISceneWindow &>>
void GuardedWindowCall(const HWND &hWnd, Body &&body,
                       SourceLocation where = SourceLocation::current()) {
    GuardedWindowCall(
        hWnd, false,
        [&](ISceneWindow &window) {
            body(window);
            return true;
        },
        where);
}
