#pragma once

#include <atomic>
#include <cstdint>

// A route that a viewer window follows while its owner may let go of it.
// The owner (the scene layer that fetched it) holds the first share, each
// window following it one more; the last share given back deletes it. So an
// owner never deletes a route a render thread is stepping, and an owner's
// release, which runs under the scene lock, never needs a window's
// navigation lock (which comes before the scene lock): the window sees the
// route discarded on its next frame and lets go of it under its own lock.
class SharedRoute {
public:
    SharedRoute() = default;
    // A copy is a route of its own, owned by whoever made it.
    SharedRoute(const SharedRoute &) {}
    SharedRoute &operator=(const SharedRoute &) { return *this; }

    void AddShare() { m_shares.fetch_add(1, std::memory_order_relaxed); }
    // The last share deletes the route: call it with none of the route's
    // locks held. Out of line: inlined into an owner's destructor, the
    // deletion through a base at an offset looks like a bad free to the
    // compiler.
    void DropShare();
    // The owner's end of the route (its deletion as the host sees it): the
    // route tells its window (OnDiscard), then the owner's share goes.
    void Discard() {
        m_discarded.store(true, std::memory_order_release);
        OnDiscard();
        DropShare();
    }
    bool IsDiscarded() const { return m_discarded.load(std::memory_order_acquire); }

protected:
    // A kind may let its routes be deleted directly where no window can share
    // them (a route on the stack that never plays); else they end by Discard.
    virtual ~SharedRoute() = default;
    // Runs under no lock of the window; may post to it.
    virtual void OnDiscard() {}

private:
    std::atomic<int32_t> m_shares{1};
    std::atomic<bool> m_discarded{false};
};

// A window's hold on the route it follows: one share while it points at it.
template <class Route> class RouteShare {
public:
    RouteShare() = default;
    RouteShare(Route *route) : m_route(route) {
        if (m_route)
            m_route->AddShare();
    }
    RouteShare(const RouteShare &other) : RouteShare(other.m_route) {}
    RouteShare &operator=(const RouteShare &other) { return *this = other.m_route; }
    RouteShare &operator=(Route *route) {
        if (route == m_route)
            return *this;
        if (route)
            route->AddShare();
        Route *previous = m_route;
        m_route = route;
        if (previous)
            previous->DropShare();
        return *this;
    }
    ~RouteShare() {
        if (m_route)
            m_route->DropShare();
    }

    Route *get() const { return m_route; }
    Route *operator->() const { return m_route; }
    operator Route *() const { return m_route; }

private:
    Route *m_route = nullptr;
};

// Ends a route through its owner's share (for std::unique_ptr).
struct RouteDiscard {
    void operator()(SharedRoute *route) const { route->Discard(); }
};
