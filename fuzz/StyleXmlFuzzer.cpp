// Arbitrary bytes as a layer's style document; every value of the style it
// gives is then evaluated for a small feature, as a block build would.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/StyleXmlReader.h"
#include "platform/text/Utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::wstring text =
        platform::Utf8ToWide(std::string(reinterpret_cast<const char *>(data), size));
    std::unique_ptr<CFeatureStyle> style = ParseStyleXML(text);
    if (!style)
        return 0;
    ForEachStyleValue(*style, [](StyleValuePtr &value) {
        if (!value)
            return;
        StyleAttributeMap feature{{L"HEIGHT", platform::_variant_t(int32_t(15))},
                                  {L"NAME", platform::_variant_t(L"Côte d'Ivoire")},
                                  {L"RATIO", platform::_variant_t(2.5)}};
        try {
            const platform::_variant_t result = value->GetValue(feature);
            HexStringToColor(result.ToText());
            StyleValueToDouble(result, 1.0);
        } catch (const platform::VariantConversionError &) {
            // A value that is no number: the block build fails its cell.
        }
        value->GetValue();
    });
    CFeatureStyle copy(*style);
    (void)copy;
    return 0;
}
