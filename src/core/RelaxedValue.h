#pragma once

#include <atomic>

// A plain value one thread rewrites while another only reads it to rank or
// compare, where a value a moment old is as good as the newest: each access
// is one relaxed atomic load or store, with no ordering against other data.
// Copies take the value, as objects holding one are copied whole.
template <typename T> class RelaxedValue {
public:
    RelaxedValue(T value = T()) : m_value(value) {}
    RelaxedValue(const RelaxedValue &other) : m_value(other.Load()) {}
    RelaxedValue &operator=(const RelaxedValue &other) {
        Store(other.Load());
        return *this;
    }
    RelaxedValue &operator=(T value) {
        Store(value);
        return *this;
    }

    T Load() const { return m_value.load(std::memory_order_relaxed); }
    void Store(T value) { m_value.store(value, std::memory_order_relaxed); }
    operator T() const { return Load(); }

private:
    std::atomic<T> m_value;
};
