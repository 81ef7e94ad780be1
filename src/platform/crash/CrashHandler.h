#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/time/Clock.h"

namespace platform {

// Exception codes as Windows numbers them, so that reports read the same.
inline constexpr uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
inline constexpr uint32_t EXCEPTION_IN_PAGE_ERROR = 0xC0000006;
inline constexpr uint32_t EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
inline constexpr uint32_t EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
inline constexpr uint32_t EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
inline constexpr uint32_t EXCEPTION_FATAL_APP_EXIT = 0x40000015;

// What faulted. For an access violation, ExceptionInformation[0] is 1 for a
// write and 0 for a read, ExceptionInformation[1] the address accessed.
struct CrashExceptionRecord {
    uint32_t ExceptionCode = 0;
    uint32_t NumberParameters = 0;
    uint64_t ExceptionInformation[2] = {};
    uint64_t ExceptionAddress = 0; // instruction pointer
    int signalNumber = 0;
    int signalCode = 0;
};

struct CrashRegister {
    const char *name = "";
    uint64_t value = 0;
};

// Processor state at the fault, in the machine's own register set.
struct CrashContext {
    static constexpr int kMaxRegisters = 24;
    CrashRegister registers[kMaxRegisters];
    int registerCount = 0;
    uint64_t instructionPointer = 0;
    uint64_t stackPointer = 0;
    // Highest address of the stack mapping that holds the stack pointer
    // (0 when unknown).
    uint64_t stackBase = 0;
};

struct ExceptionPointers {
    CrashExceptionRecord *ExceptionRecord = nullptr;
    CrashContext *ContextRecord = nullptr;
};

using TopLevelExceptionFilter = long (*)(ExceptionPointers *pointers);

// Makes `filter` the process's filter for fatal signals (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT) and returns the filter set before. The handlers
// are installed on the first call, on an alternate stack of the calling
// thread. After the filter has run, the signal goes on to the handler that was
// installed before ours, or to the default action (the process ends).
TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter);

// Gives the calling thread an alternate signal stack, so that a stack
// overflow in it still reaches the filter. Threads the engine starts call it.
bool EnsureAlternateSignalStack();

// Sleeps the calling thread; safe in a signal handler.
void SleepSafely(int milliseconds);

// Copies memory of this process without faulting; false when any byte of the
// range cannot be read. Safe in a signal handler.
bool ReadMemorySafely(uint64_t address, void *out, size_t size);

// Highest address of the mapping holding `address`, 0 when unmapped. Safe in a
// signal handler.
uint64_t MappingEnd(uint64_t address);

// A module loaded in the process (program or shared object).
struct LoadedModule {
    const char *path = "";  // UTF-8
    uint64_t imageBase = 0; // lowest loaded address
    uint32_t imageSize = 0; // span of its loaded segments
    const uint8_t *buildId = nullptr;
    uint32_t buildIdSize = 0;
};
using ModuleVisitor = void (*)(const LoadedModule &module, void *context);
// Visits every loaded module, the program first, from the process's memory
// map: the dynamic loader's lock is never taken, so a fault inside dlopen
// still gets its list. A module's path is valid during its visit only.
void EnumerateLoadedModules(ModuleVisitor visitor, void *context);

// Local time of a moment (seconds since 1970) by the time-zone offset taken
// when the handlers were installed; no locale or time-zone files are read.
SystemTime LocalTimeOfUnixSeconds(int64_t seconds);
int64_t CurrentUnixSeconds();
// Full path of the running executable into a caller buffer (UTF-8, no
// allocation); false when it cannot be had.
bool ExecutablePathSafely(char *out, size_t capacity);

// Size and modification time (seconds since 1970) of a file; false when it
// cannot be opened. Safe in a signal handler.
bool FileFactsSafely(const char *path, int64_t *size, int64_t *modified);
// Creates one directory level (mode 0755); true when it exists afterwards.
bool CreateDirectorySafely(const char *path);

// A file written from a signal handler: plain system calls, no buffering.
class CrashFile {
public:
    CrashFile() = default;
    ~CrashFile() { Close(); }
    CrashFile(const CrashFile &) = delete;
    CrashFile &operator=(const CrashFile &) = delete;

    // Deletes any file of that name and creates it anew, readable and
    // writable by the owner only (crash files hold memory that may carry
    // secrets).
    bool CreateFresh(const char *path);
    bool Write(const void *data, size_t size);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Copies /proc/self/maps into the visitor in chunks (safe in a handler).
using ChunkVisitor = void (*)(const void *data, size_t size, void *context);
void ReadMemoryMap(ChunkVisitor visitor, void *context);

} // namespace platform
