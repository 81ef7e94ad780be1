/*
 * Samples the memory the process holds and asks the managed-object queue to give up an object when
 * the estimate passes a threshold. Each sample publishes its estimate first, then picks an age
 * limit in frames that shrinks as memory grows.
 */
#include "render/MemoryMonitor.h"

#include <algorithm>

#include "core/FrameValues.h"
#include "platform/system/SystemInfo.h"
#include "render/CTextureManager.h"
#include "render/GLBufferMemory.h"
#include "render/MemoryThresholds.h"
#include "scene/VisitPriorityQueue.h"

std::atomic<uint64_t> g_processMemoryEstimate{0};

namespace {

constexpr uint64_t kMiB = 1048576;

// The byte counters are signed; a negative one cast directly would wrap to a huge value and
// trigger the harshest reclaim.
uint64_t NonNegative(int64_t bytes) {
    return uint64_t(std::max<int64_t>(bytes, 0));
}

} // namespace

uint64_t EstimateProcessMemory() {
    return platform::GetPrivateMemoryUsage() +
           NonNegative(CTextureManager::Instance().GetTotalBytes()) +
           NonNegative(g_glBufferBytes.load());
}

bool ReclaimForMemory(uint64_t estimate, uint32_t now) {
    g_processMemoryEstimate = estimate;
    const uint64_t first = MemoryThresholds::processMemory[0].load() * kMiB;
    const uint64_t second = MemoryThresholds::processMemory[1].load() * kMiB;
    const uint64_t third = MemoryThresholds::processMemory[2].load() * kMiB;
    VisitPriorityQueue &queue = ManagedObjectQueue();
    // Tested from the highest threshold down, as a high estimate passes the lower ones too. With
    // thresholds 900, 1100 and 1200, an estimate of 1150 MiB gets the 200-frame limit.
    if (estimate > third)
        return queue.CleanUp(10, now);
    if (estimate > second)
        return queue.CleanUp(200, now);
    if (estimate > first)
        return queue.CleanUp(1000, now);
    return false;
}

bool MonitorProcessMemory() {
    return ReclaimForMemory(EstimateProcessMemory(), g_frameNumber().load());
}
