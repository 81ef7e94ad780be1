/*
 * Holds the injected faults of a data engine and applies them. InjectFault and ClearFaults change
 * the slots, one for each operation, under m_faultMutex and keep m_anyFault as their summary.
 * PassFaultHook looks at that flag first and takes the lock only when it is set.
 */
#include "platform/dataengine/Kelvoran.h"

#include <filesystem>
#include <stdexcept>
#include <thread>

using kelvoran::Fault;
using kelvoran::Operation;

// The extension stays: "/data/alps.db" gives "alps.db".
std::wstring kelvoran::TerrainLayerName(const std::wstring &storePath) {
    return std::filesystem::path(storePath).filename().wstring();
}

void Kelvoran::InjectFault(Operation operation, Fault fault, int count,
                           std::chrono::milliseconds delay) {
    if (operation >= Operation::Count)
        return;
    std::lock_guard lock(m_faultMutex);
    FaultSlot &slot = m_faults[size_t(operation)];
    // A count of 0 disarms the slot. Kept armed with 0, it would never count down in PassFaultHook
    // and would act without end, as a negative count does.
    slot.fault = count == 0 ? Fault::None : fault;
    slot.remaining = count;
    slot.delay = delay;
    bool any = false;
    for (const FaultSlot &each : m_faults)
        any = any || each.fault != Fault::None;
    m_anyFault.store(any);
}

void Kelvoran::ClearFaults() {
    std::lock_guard lock(m_faultMutex);
    m_faults.fill(FaultSlot());
    m_anyFault.store(false);
}

bool Kelvoran::PassFaultHook(Operation operation) {
    // The normal path pays one relaxed load.
    if (!m_anyFault.load(std::memory_order_relaxed))
        return true;
    Fault fault;
    std::chrono::milliseconds delay;
    {
        // The slot is copied under the lock and acted on after it, so a sleeping call holds up no
        // other. With a count of 2, the second call disarms the slot but still gets its own copy
        // of the fault.
        std::lock_guard lock(m_faultMutex);
        FaultSlot &slot = m_faults[size_t(operation)];
        fault = slot.fault;
        delay = slot.delay;
        if (fault != Fault::None && slot.remaining > 0 && --slot.remaining == 0)
            slot.fault = Fault::None;
    }
    switch (fault) {
    case Fault::Fail:
        return false;
    case Fault::Throw:
        throw std::runtime_error("injected data-engine fault");
    case Fault::Delay:
        std::this_thread::sleep_for(delay);
        return true;
    case Fault::None:
        break;
    }
    return true;
}
