/*
 * Implements a set of ids in which each operation runs under the lock, and copying reads the
 * source under the source's own lock, so a copy is a consistent snapshot.
 */
#include "FeatureLayer/GeometrySet.h"

GeometrySet::GeometrySet(const GeometrySet &other) {
    ScopedLock lock(other.m_lock);
    m_ids = other.m_ids;
}

GeometrySet &GeometrySet::operator=(const GeometrySet &other) {
    if (this == &other)
        return *this;
    // The ids pass through a local set so that the two locks are never held together; two threads
    // assigning a pair of sets to each other cannot deadlock.
    std::set<unsigned> ids;
    {
        ScopedLock lock(other.m_lock);
        ids = other.m_ids;
    }
    ScopedLock lock(m_lock);
    m_ids.swap(ids);
    return *this;
}

void GeometrySet::Add(unsigned id) {
    ScopedLock lock(m_lock);
    m_ids.insert(id);
}

bool GeometrySet::IsInside(unsigned id) const {
    ScopedLock lock(m_lock);
    return m_ids.count(id) != 0;
}

bool GeometrySet::Clear() {
    ScopedLock lock(m_lock);
    const bool held = !m_ids.empty();
    m_ids.clear();
    return held;
}

bool GeometrySet::IsSelected() const {
    ScopedLock lock(m_lock);
    return !m_ids.empty();
}
