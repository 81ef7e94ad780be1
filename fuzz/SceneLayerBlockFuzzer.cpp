// Feeds arbitrary bytes to the reader of a scene layer's project block (the
// version, layer information, password, proxies, mask, distance and groups),
// then writes the layer's block again. No data engine is current, so every
// block gives an unconnected layer. Any crash, sanitizer report, leak or
// hang is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "scene/CMemoryStream.h"
#include "scene/MyGUID.h"
#include "scene/ResPacker.h"
#include "scenelayer/CSceneLayer.h"
#include "support/StubSceneWindow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    StubSceneWindow::InstalledForProcess();
    CMemoryStream stream(data, static_cast<int32_t>(size));
    long code = 0;
    std::unique_ptr<CSceneLayer> layer(CSceneLayer::Load(MyGUID{}, stream, code));
    CMemoryStream out;
    layer->Save(out);
    CMemoryStream again(out.GetData(), out.Tell());
    layer->Load(again, 2);
    ResPacker::instance().ClearLoadInfo();
    return 0;
}
