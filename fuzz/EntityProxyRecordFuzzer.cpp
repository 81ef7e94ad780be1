// Feeds arbitrary bytes to the entity-proxy record reader as the scene
// layer's project block hands them on: version, GUID, colour, position,
// mask, group, rotation, scale and id text. A record read is written again.
// Any crash, sanitizer report, leak or hang is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "scene/CMemoryStream.h"
#include "scene/MyGUID.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneLayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20))
        return 0;
    CSceneLayer layer{MyGUID{}};
    CMemoryStream stream(data, int32_t(size));
    while (stream.Remaining() > 0) {
        const int32_t before = stream.Tell();
        std::unique_ptr<CEntityProxy> proxy(CEntityProxy::Load(stream, &layer));
        if (proxy) {
            CMemoryStream out;
            proxy->Save(out);
        }
        if (stream.Tell() == before)
            break;
    }
    return 0;
}
