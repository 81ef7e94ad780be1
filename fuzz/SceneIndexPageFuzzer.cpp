// Feeds arbitrary bytes to the reader of a scene layer's spatial-index pages
// (version, reserved bytes, node records with their entity and child
// records) as the loader reads them into a layer's root, then releases the
// page. Any crash, sanitizer report, leak or hang is a finding.
#include <cstddef>
#include <cstdint>

#include "scene/MyGUID.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneNode.h"
#include "scenelayer/SceneBlobs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CSceneLayer layer{MyGUID{}};
    CSceneNode &root = *layer.GetRootNode();
    {
        ScopedLock item(layer);
        ReadSceneIndexPage(data, size, root);
    }
    // Paged out and read again, as the memory monitor and the loader would.
    root.SetCleanup(true);
    root.OnCleanUp();
    {
        ScopedLock item(layer);
        ReadSceneIndexPage(data, size, root);
    }
    return 0;
}
