#pragma once

#include "platform/sync/CriticalSection.h"

// The lock each shared object carries for itself. A copy never shares or
// inherits the source's lock state: it gets a fresh, unlocked section.
class CLockable {
public:
    CLockable() = default;
    CLockable(const CLockable&) {}
    CLockable& operator=(const CLockable&) { return *this; }
    ~CLockable() = default;

    void Lock() const { m_section.Enter(); }
    void UnLock() const { m_section.Leave(); }

    platform::CriticalSection* GetCriticalSection() const { return &m_section; }

private:
    mutable platform::CriticalSection m_section;
};

// Enters a critical section for the lifetime of the guard; leaves it on every
// exit path, exceptions included.
class ScopedLock {
public:
    explicit ScopedLock(platform::CriticalSection* section) : m_section(section) {
        m_section->Enter();
    }
    explicit ScopedLock(const CLockable& lockable) : ScopedLock(lockable.GetCriticalSection()) {}
    ~ScopedLock() { m_section->Leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    platform::CriticalSection* m_section;
};
