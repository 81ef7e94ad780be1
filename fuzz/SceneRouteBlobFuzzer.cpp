// Feeds arbitrary bytes to the scene-route reader as RequestSceneRoute hands
// it the unpacked route blob: a reserved byte, the keypoint count and the
// keypoints. Any crash, sanitizer report, leak or hang is a finding.
#include <cstddef>
#include <cstdint>

#include "scene/CMemoryStream.h"
#include "scenelayer/CSceneRoute.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 24))
        return 0;
    CMemoryStream stream(data, int32_t(size));
    CSceneRoute route;
    route.Read(stream, 7);
    return 0;
}
