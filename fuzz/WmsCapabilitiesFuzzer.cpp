// Feeds arbitrary bytes as a web map service's capabilities reply to the
// service description reader, then asks a GDAL WMS document of every layer
// it found. Any crash, sanitizer report, leak or hang is a finding; refusal
// (no description, or no document for a layer) is the expected outcome for
// most inputs.
#include <cpl_vsi.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/brisal/CWMSServiceDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string reply(reinterpret_cast<const char *>(data), size);
    std::unique_ptr<CWMSServiceDescription> service(
        CWMSServiceDescription::FromCapabilities(L"http://127.0.0.1/wms", reply));
    if (!service)
        return 0;
    for (const CWMSLayerDescription &layer : service->GetLayers()) {
        char *document = service->GetGDALWMSDoc(&layer, nullptr);
        if (document)
            VSIFree(document);
        if (service->FindLayer(layer.m_name) == nullptr)
            __builtin_trap();
    }
    return 0;
}
