#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// Process-wide state shared by the loader threads of every scene.

// Set by a loader that caught an exception while handling a request; the
// memory guard holds the loaders until the address space has room again.
extern std::atomic<bool> g_loaderMemoryException;
// The frame time (ms) at which a loader last took a request while a capture
// was running; the panorama capture waits for loading to settle on it.
extern std::atomic<uint32_t> g_lastLoaderActivity;

// Total bytes of the free regions of the address space; the largest one
// goes to `largestFree`.
uint64_t QueryFreeAddressSpace(uint64_t &largestFree);

// Test hook: replaces the survey QueryFreeAddressSpace makes (an empty
// function restores the real one).
void SetFreeAddressSpaceProbe(std::function<uint64_t(uint64_t &largestFree)> probe);

// Writes the info record of an exhausted address space to the main log:
// `prefix` then "Memory Exception: Free : %d\tCommitPrivate : %d\tReserve : %d"
// with the largest free block, committed private and reserved bytes in MB.
void WriteMemoryExceptionRecord(const wchar_t *prefix = L"");

class ILoaderScene;
class RequestData;
class RequestQueue;

// A loader took a request: while a capture of the scene's window runs, the
// frame time becomes the last loader activity the capture waits on.
void StampLoaderActivity(ILoaderScene &scene);

// The request a loader step works on: the nearest of `queue`, taken as
// loader activity (StampLoaderActivity). Null when the queue is empty, after
// the 10 ms a loader idles before it looks again.
std::unique_ptr<RequestData> TakeRequest(RequestQueue &queue, ILoaderScene &scene);

// A loader caught an exception while handling a request: the record and the
// flag.
void ReportLoaderException();

// The memory guard at the top of a loader step. While the flag is set it
// writes the record and surveys the address space: below 2 MB in the largest
// free region it sleeps 100 ms and answers false (begin the step again);
// otherwise it clears the flag. True when the step may go on.
bool PassMemoryGuard();
