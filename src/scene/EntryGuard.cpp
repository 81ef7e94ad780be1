#include "scene/EntryGuard.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "core/LogFile.h"

namespace {

std::atomic<EntryGuard::TestHook> g_testHook{nullptr};
// Whether the last window-bound call was refused. The current viewer is one
// for the whole process (and machine), so a run of refusals is too.
std::atomic<bool> g_refusing{false};
// Guarded calls running on this thread, outermost included.
thread_local int t_guardDepth = 0;
thread_local EntryGuard::WaitRule t_waitRule;

} // namespace

namespace EntryGuard {

platform::CriticalSection &RegistryLock() {
    // Built on first use so no other global's initialiser can see it unbuilt.
    static platform::CriticalSection lock;
    return lock;
}

void SetThreadWaitRule(WaitRule rule) {
    t_waitRule = std::move(rule);
}

bool InsideGuardedCall() {
    return t_guardDepth > 0;
}

RegistryHold::RegistryHold() {
    if (t_guardDepth > 0) {
        m_held = true;
    } else if (!t_waitRule) {
        RegistryLock().Enter();
        m_held = true;
    } else {
        while (!(m_held = RegistryLock().TryEnter()) && t_waitRule())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (m_held)
        ++t_guardDepth;
}

RegistryHold::~RegistryHold() {
    if (m_held && --t_guardDepth == 0)
        RegistryLock().Leave();
}

void SetTestHook(TestHook hook) {
    g_testHook = hook;
}

std::string CallName(const SourceLocation &where) {
    // "static bool CInformationTree::IsGroup(const HWND&, ...)": the word
    // before the parameter list.
    const std::string full = where.function_name();
    const size_t open = full.find('(');
    const std::string head = full.substr(0, open);
    const size_t space = head.rfind(' ');
    return space == std::string::npos ? head : head.substr(space + 1);
}

namespace detail {

void RunTestHook(const SourceLocation &where) {
    if (TestHook hook = g_testHook.load())
        hook(CallName(where));
}

void LogFailure(const SourceLocation &where, const char *what) {
    const std::string call = CallName(where);
    if (what)
        g_reportLog.ErrorA("%s failed: %s", call.c_str(), what);
    else
        g_reportLog.ErrorA("%s failed.", call.c_str());
}

void NoteRefusal(const SourceLocation &where, const HWND &hWnd) {
    if (g_refusing.exchange(true))
        return;
    const ICurrentWindowRule *rule = SceneWindows::GetRule();
    const std::string reason =
        rule ? rule->RefusalReason(hWnd) : std::string("no viewer runs in this process");
    g_reportLog.WarnA("%s refused: %s. Calls refused until one is served are not logged.",
                      CallName(where).c_str(), reason.c_str());
}

void NoteServed() {
    if (g_refusing.load(std::memory_order_relaxed))
        g_refusing.store(false);
}

} // namespace detail
} // namespace EntryGuard
