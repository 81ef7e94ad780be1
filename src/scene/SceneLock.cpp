#include "scene/SceneLock.h"

platform::CriticalSection &SceneLock() {
    // Built on first use so no other global's initialiser can see it unbuilt.
    static platform::CriticalSection lock;
    return lock;
}
