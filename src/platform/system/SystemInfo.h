#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Windows' processor-type number for x86-64 machines (PROCESSOR_AMD_X8664).
inline constexpr uint32_t kProcessorTypeX8664 = 8664;

uint32_t GetProcessorCount();
uint32_t GetProcessorType();
// Login name of the process's user; empty when it cannot be had.
std::wstring GetUserName();

// Memory figures in bytes, as the Windows global memory status gives them.
// "Page file" is the commit limit: physical memory plus swap.
struct MemoryStatus {
    uint32_t memoryLoad = 0; // percent of physical memory in use
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalPageFile = 0;
    uint64_t availablePageFile = 0;
    uint64_t totalVirtual = 0;
    uint64_t availableVirtual = 0;
};

// Survey of the process's user address space, in bytes. Free space is the
// gaps between mappings; reserved are mappings without access (guard and
// reserved areas); committed are the others by kind: images of loaded
// programs and libraries, other file or shared mappings, private memory.
struct AddressSpaceSurvey {
    uint64_t largestFree = 0;
    uint64_t totalFree = 0;
    uint64_t reserved = 0;
    uint64_t committedImage = 0;
    uint64_t committedMapped = 0;
    uint64_t committedPrivate = 0;
};

// Both read /proc with plain system calls and fixed buffers (no allocation),
// so the crash handler may call them. False when /proc cannot be read.
bool GetMemoryStatus(MemoryStatus *status);
bool SurveyAddressSpace(AddressSpaceSurvey *survey);

// Size of the user address space of the process (128 TiB on x86-64).
uint64_t UserAddressSpaceSize();

// Bytes of memory the process uses (resident set), for memory budgets.
uint64_t GetProcessMemoryUsage();

// Bytes of the process's private memory that counts against its budget:
// anonymous resident pages plus pages swapped out (RssAnon + VmSwap of
// /proc/self/status), the counterpart of the Windows page-file usage. 0 when
// /proc cannot be read.
uint64_t GetPrivateMemoryUsage();

} // namespace platform
