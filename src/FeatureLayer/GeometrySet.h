#pragma once

#include <set>

#include "core/CLockable.h"

// Feature ids of one block that are in its layer's focus; the kinds draw
// them highlighted. Every member takes the set's own lock.
class GeometrySet {
public:
    GeometrySet() = default;
    // A copy gets a lock of its own.
    GeometrySet(const GeometrySet &other);
    GeometrySet &operator=(const GeometrySet &other);

    void Add(unsigned id);
    bool IsInside(unsigned id) const;
    // True when it held ids.
    bool Clear();
    bool IsSelected() const;

private:
    CLockable m_lock;
    std::set<unsigned> m_ids;
};
