// Feeds arbitrary bytes as the embedded texture block of a scene model (the
// HB entry of a model blob): int32 format code, width and height, then the
// DXT chain, read by the model as the model loader reads it (without a
// staging pool, so nothing is uploaded). Any crash, sanitizer report, leak
// or hang is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/quintor/CQuintor.h"
#include "scene/CMemoryStream.h"
#include "scene/MyGUID.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"
#include "support/ModelBlobs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 22))
        return 0;
    uint32_t glFormat = 0;
    int width = 0, height = 0;
    CQuintor::Instance().GetEmbeddedTextureInfo(data, size, glFormat, width, height);
    test::ModelBlob blob;
    blob.hb = true;
    blob.hbEntry.id = 0x401;
    blob.hbEntry.data.assign(data, data + size);
    const std::vector<uint8_t> bytes = blob.Bytes();
    CSceneLayer layer{MyGUID{}};
    CMemoryStream stream(bytes.data(), int32_t(bytes.size()));
    stream.Skip(2);
    std::unique_ptr<CSceneModel> model(CSceneModel::Create(blob.type, &layer, 0x100000001ull));
    if (model)
        model->Read(stream, blob.version);
    return 0;
}
