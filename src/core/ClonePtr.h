#pragma once

#include <memory>

// An owning pointer whose copies own copies of the object: trees of
// parameters (styles, their values) copy deeply and delete each object once.
template <class T> class ClonePtr {
public:
    ClonePtr() = default;
    ClonePtr(std::nullptr_t) {}
    explicit ClonePtr(T *owned) : m_object(owned) {}
    ClonePtr(std::unique_ptr<T> owned) : m_object(std::move(owned)) {}
    ClonePtr(const ClonePtr &other) : m_object(other ? std::make_unique<T>(*other) : nullptr) {}
    ClonePtr(ClonePtr &&) noexcept = default;
    ClonePtr &operator=(const ClonePtr &other) {
        if (this != &other)
            m_object = other ? std::make_unique<T>(*other) : nullptr;
        return *this;
    }
    ClonePtr &operator=(ClonePtr &&) noexcept = default;
    ClonePtr &operator=(std::unique_ptr<T> owned) {
        m_object = std::move(owned);
        return *this;
    }

    T *get() const { return m_object.get(); }
    T *operator->() const { return m_object.get(); }
    T &operator*() const { return *m_object; }
    explicit operator bool() const { return bool(m_object); }
    void reset(T *owned = nullptr) { m_object.reset(owned); }

private:
    std::unique_ptr<T> m_object;
};
