#pragma once

#include "platform/sync/CriticalSection.h"

// Held by the cull pass while it visits the scene and stamps the objects it
// visits; the memory monitor takes it before a managed-object queue lock, so
// no object is reclaimed while a cull pass runs. Lock order: cull lock, scene
// lock, then the locks of single groups and objects.
platform::CriticalSection &CullLock();
