#pragma once

#include "platform/sync/CriticalSection.h"

// The process-wide scene lock. Structural changes of the information tree and
// the id maps happen under it on the host's thread, and the render thread
// walks the tree under it. Lock order: view-layout lock, scene lock, then the
// locks of single groups and objects.
platform::CriticalSection &SceneLock();
