// Feeds arbitrary bytes to the feature-block record reader. The first byte
// gives the number of fields (up to 15), the next bytes their type codes
// (any value: unknown codes must take no bytes); the rest is the record,
// read once as geographic and once as projected coordinates.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FeatureLayer/FeatureBlockRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const size_t fieldCount = std::min<size_t>(data[0] & 0x0F, size - 1);
    std::vector<LayerField> fields;
    for (size_t i = 0; i < fieldCount; ++i)
        fields.push_back({L"F" + std::to_wstring(i), static_cast<FieldType>(data[1 + i])});
    const uint8_t *record = data + 1 + fieldCount;
    const size_t length = size - 1 - fieldCount;
    for (bool geographic : {true, false}) {
        FeatureRecordLayout layout;
        layout.fields = &fields;
        layout.geographic = geographic;
        // Code 1 is always registered (degrees); projected reads of it
        // still walk the conversion.
        layout.csCode = 1;
        FeatureBlockContent content;
        ReadFeatureBlockRecord(record, length, layout, content);
        for (const auto &[id, feature] : content.features) {
            // What the kinds rely on: parts within the points.
            if (feature->partStarts.empty() || feature->partStarts.back() !=
                                                   static_cast<int32_t>(feature->points.size()))
                __builtin_trap();
        }
    }
    return 0;
}
