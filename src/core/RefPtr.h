#pragma once

#include "core/Locker.h"

// Intrusive pointer over a ReferenceCounter subclass. One RefPtr variable is
// used by one thread at a time; the shared count is safe from any thread.
template <class T> class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* target) { Assign(target); }
    RefPtr(const RefPtr& other) { Assign(other.m_target); }
    ~RefPtr() { Release(m_target); }

    RefPtr& operator=(const RefPtr& other) { return *this = other.m_target; }
    RefPtr& operator=(T* target) {
        // Acquire the new target before releasing the old one, so that
        // assigning a pointer its own target never deletes it.
        T* old = m_target;
        Assign(target);
        Release(old);
        return *this;
    }

    T* get() const { return m_target; }
    T* operator->() const { return m_target; }
    T& operator*() const { return *m_target; }
    explicit operator bool() const { return m_target != nullptr; }

private:
    void Assign(T* target) {
        if (target) {
            target->Lock();
            ++target->m_referenceCount;
            target->Unlock();
        }
        m_target = target;
    }

    static void Release(T* target) {
        if (!target)
            return;
        target->Lock();
        // Decide on the value computed under the lock, never on a second read.
        const int32_t remaining = --target->m_referenceCount;
        target->Unlock();
        if (remaining < 1)
            delete target;
    }

    T* m_target = nullptr;
};
