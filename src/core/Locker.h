#pragma once

#include <cstdint>

#include "platform/sync/CriticalSection.h"

// A lock behind virtual operations, the base of the text classes and of
// reference-counted shared objects.
class Locker {
public:
    Locker() = default;
    Locker(const Locker&) {}
    Locker& operator=(const Locker&) { return *this; }
    virtual ~Locker() = default;

    virtual void Lock() { m_section.Enter(); }
    virtual void Unlock() { m_section.Leave(); }

private:
    platform::CriticalSection m_section;
};

// Releases a Locker its creator has already locked, on every exit path.
class LockerGuard {
public:
    explicit LockerGuard(Locker* locker) : m_locker(locker) {}
    ~LockerGuard() { m_locker->Unlock(); }
    LockerGuard(const LockerGuard&) = delete;
    LockerGuard& operator=(const LockerGuard&) = delete;

private:
    Locker* m_locker;
};

// Intrusively counted object; lives as long as a RefPtr points to it. The
// count starts at 0 and only changes under the object's own lock.
class ReferenceCounter : public Locker {
public:
    int32_t GetReferenceCount() const { return m_referenceCount; }

private:
    template <class T> friend class RefPtr;
    int32_t m_referenceCount = 0;
};
