#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/crash/CrashHandler.h"

// The crash report: the first fatal fault of the process writes a readable
// report to the "ERROR" log file (time, program, user, machine, the faulting
// access, registers, code bytes, a stack dump, the loaded modules) and a
// compact dump to the "CRASH.DMP" file, then lets the fault take its course.
//
// Everything here runs inside a signal handler: no allocation, no locks, no
// locale. What needs any of those (paths, user name) is prepared by
// InstallCrashExceptionFilter.

inline constexpr size_t kCrashReportBufferUnits = 8192;
// Before each chunk, a buffer holding more than this is written out first.
inline constexpr size_t kCrashReportFlushThreshold = 7168;
// Longest chunk one print produces (the Windows formatter's limit).
inline constexpr size_t kCrashReportChunkUnits = 1024;
// The stack dump covers at most this many bytes above the stack pointer.
inline constexpr uint64_t kCrashStackDumpBytes = 12288;

// Compact dump written after the FF FE prefix of "CRASH.DMP": the magic, then
// sections of a 4-byte tag, a 32-bit little-endian payload size and the
// payload. "HEAD": version, exception code, signal, signal code (32-bit each),
// access address, instruction pointer (64-bit), access kind, thread id,
// process id, zero (32-bit each), time in seconds since 1970 (64-bit).
// "REGS": per register an 8-byte zero-padded name and its 64-bit value.
// "STAK": 64-bit start address, then the stack bytes from there (several
// sections may follow one another). "MAPS": a region of the process's memory
// map in the text form of /proc/self/maps.
inline constexpr char kCrashDumpMagic[8] = {'O', 'R', 'B', 'D', 'U', 'M', 'P', '1'};
inline constexpr uint32_t kCrashDumpVersion = 1;

// Set at load; cleared by the first report so that only one is ever written.
extern std::atomic<bool> g_crashFirstException;
// The thread writing the report (0 before any), and whether it is written.
extern std::atomic<uint32_t> g_crashReportingThread;
extern std::atomic<bool> g_crashReportWritten;
// A fault in another thread while the report is written waits for it at most
// this long (steps of so many milliseconds), then passes on.
inline constexpr int kCrashSecondFaultWaitSteps = 1000;
inline constexpr int kCrashSecondFaultWaitStepMs = 10;
// Report text waiting to be written, in UTF-16 code units, and their count.
extern char16_t g_crashReportBuffer[kCrashReportBufferUnits];
extern size_t g_crashReportCount;

// Prepares the report's paths and machine facts for the current host folder
// and makes CrashExceptionFilter the process's filter for fatal signals.
// Called at every viewer entry; calling it again refreshes the preparation.
void InstallCrashExceptionFilter();

// The filter: writes the report once per process and always answers 0, so the
// fault goes on to the previous handler or to the default action.
long CrashExceptionFilter(platform::ExceptionPointers *pointers);

// Formats one chunk (Windows reading of %s: wide; %hs: 8-bit UTF-8) into the
// report buffer, writing the buffer out first when it is nearly full.
void CrashReportPrint(platform::CrashFile &file, const wchar_t *format, ...);
// Writes every buffered code unit (two bytes each, little-endian) and empties the buffer.
void CrashReportFlush(platform::CrashFile &file);
// Dumps the 32-bit words of [from, to) four to a line with their characters;
// a range that cannot be read ends with a note instead of the last line break.
void CrashReportStack(platform::CrashFile &file, uint64_t from, uint64_t to);
// Writes the compact dump (format above) of the fault into the file.
void CrashWriteMiniDump(platform::CrashFile &file, platform::ExceptionPointers *pointers);
