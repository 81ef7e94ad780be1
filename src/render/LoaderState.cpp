/*
 * Lets loaders take requests and holds them back after an exception until memory allows more work.
 * ReportLoaderException sets a flag shared by all loaders; PassMemoryGuard, called before a
 * request is taken, waits or clears it. TakeRequest also stamps the frame time during a capture.
 */
#include "render/LoaderState.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "core/LogFile.h"
#include "render/LoaderScene.h"
#include "render/RequestData.h"
#include "render/RequestQueue.h"

std::atomic<bool> g_loaderMemoryException{false};
std::atomic<uint32_t> g_lastLoaderActivity{0};

namespace {

constexpr uint64_t kMinimumFreeBlock = 2ull << 20;

std::mutex g_probeMutex;
std::function<uint64_t(uint64_t &)> g_probe;

} // namespace

uint64_t QueryFreeAddressSpace(uint64_t &largestFree) {
    {
        // The lock is held while the probe runs, so a probe must not call back into this function
        // or SetFreeAddressSpaceProbe, or it would deadlock.
        std::lock_guard lock(g_probeMutex);
        if (g_probe)
            return g_probe(largestFree);
    }
    uint64_t totalFree = 0, reserved = 0, image = 0, mapped = 0, privateBytes = 0;
    largestFree = GetVirtualMemoryStatus(totalFree, reserved, image, mapped, privateBytes);
    return totalFree;
}

void SetFreeAddressSpaceProbe(std::function<uint64_t(uint64_t &)> probe) {
    std::lock_guard lock(g_probeMutex);
    g_probe = std::move(probe);
}

// Surveys the real address space even when a probe is set, so the logged figures can differ from
// those the guard decides on.
void WriteMemoryExceptionRecord(const wchar_t *prefix) {
    uint64_t totalFree = 0, reserved = 0, image = 0, mapped = 0, privateBytes = 0;
    const uint64_t largest =
        GetVirtualMemoryStatus(totalFree, reserved, image, mapped, privateBytes);
    g_reportLog.Info(L"%sMemory Exception: Free : %d\tCommitPrivate : %d\tReserve : %d",
                     prefix ? prefix : L"", int(largest >> 20), int(privateBytes >> 20),
                     int(reserved >> 20));
}

void StampLoaderActivity(ILoaderScene &scene) {
    if (scene.IsCapturing())
        g_lastLoaderActivity.store(scene.GetFrameContext().frameTime.load());
}

// The caller owns the request. An empty queue leaves the activity stamp alone, so idle polling
// does not prolong a capture's wait.
std::unique_ptr<RequestData> TakeRequest(RequestQueue &queue, ILoaderScene &scene) {
    std::unique_ptr<RequestData> request(queue.Pop());
    if (!request) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return nullptr;
    }
    StampLoaderActivity(scene);
    return request;
}

void ReportLoaderException() {
    WriteMemoryExceptionRecord();
    g_loaderMemoryException.store(true);
}

// With the flag set, each call writes a record, including the one that clears it. A largest block
// of 2097151 bytes counts as 1 MB and waits; 2097152 bytes is 2 MB and passes.
bool PassMemoryGuard() {
    if (!g_loaderMemoryException.load())
        return true;
    WriteMemoryExceptionRecord();
    uint64_t largest = 0;
    QueryFreeAddressSpace(largest);
    // Rounded down to whole MB, as the survey reports it.
    if ((largest >> 20) < (kMinimumFreeBlock >> 20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return false;
    }
    g_loaderMemoryException.store(false);
    return true;
}
