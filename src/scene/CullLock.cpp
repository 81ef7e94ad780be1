/*
 * Hands out one process-wide lock, constructed on the first call.
 */
#include "scene/CullLock.h"

platform::CriticalSection &CullLock() {
    static platform::CriticalSection section;
    return section;
}
