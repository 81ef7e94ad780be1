#pragma once

#include <atomic>

// A setting one thread writes while others read it (a host facade and the
// render threads): an atomic that copies like a plain value, so a struct of
// settings can still be reset by assignment.
template <class T> class SharedValue {
public:
    SharedValue(T value = T()) : m_value(value) {}
    SharedValue(const SharedValue &other) : m_value(other.load()) {}
    SharedValue &operator=(const SharedValue &other) {
        m_value.store(other.load());
        return *this;
    }
    SharedValue &operator=(T value) {
        m_value.store(value);
        return *this;
    }
    operator T() const { return m_value.load(); }
    T load() const { return m_value.load(); }

private:
    std::atomic<T> m_value;
};
