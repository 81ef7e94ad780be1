#pragma once

#include "platform/sync/CriticalSection.h"

namespace platform {

// Holds a critical section for a scope, left on every exit path.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection &section) : m_section(section) {
        m_section.Enter();
    }
    ~CriticalSectionGuard() { m_section.Leave(); }
    CriticalSectionGuard(const CriticalSectionGuard &) = delete;
    CriticalSectionGuard &operator=(const CriticalSectionGuard &) = delete;

private:
    CriticalSection &m_section;
};

} // namespace platform
