// Feeds arbitrary bytes to the scene-model reader as the model loader hands
// them on after the envelope: version, model type, then the kind's record
// with its embedded textures and primitives. Any crash, sanitizer report,
// leak or hang is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "scene/CMemoryStream.h"
#include "scene/MyGUID.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 24))
        return 0;
    CSceneLayer layer{MyGUID{}};
    CMemoryStream stream(data, int32_t(size));
    uint8_t version = 0, type = 0;
    stream.ReadValue(version);
    stream.ReadValue(type);
    std::unique_ptr<CSceneModel> model(CSceneModel::Create(type, &layer, 0x100000001ull));
    if (model && model->Read(stream, version)) {
        float *vertices = nullptr;
        model->GetVBPointer(vertices);
        for (uint32_t i = 0; i < model->GetPrimitiveCount(); ++i)
            model->GetPrimitiveBox(i);
    }
    return 0;
}
