#pragma once

#include <atomic>
#include <utility>

// A function an upper folder installs for a lower one to call, where the lower
// folder may not include the upper (the viewer's window lookups, reached from
// the data access, the terrain and the scene). The viewer installs it while
// loader and render threads may already call it, hence the atomic slot.
template <typename Function>
class InstalledCall;

template <typename Result, typename... Args>
class InstalledCall<Result (*)(Args...)> {
public:
    using Function = Result (*)(Args...);

    void Install(Function function) { m_function.store(function); }

    // `fallback` while nothing is installed.
    Result CallOr(Result fallback, Args... args) const {
        const Function function = m_function.load();
        return function ? function(std::forward<Args>(args)...) : fallback;
    }

private:
    std::atomic<Function> m_function{nullptr};
};
