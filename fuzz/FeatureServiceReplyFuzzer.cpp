// Feeds arbitrary bytes (what the network delivers) to the client's readers
// of the feature web service's replies: the layer definition, a page of
// features (with and without geometry, counting only) and an edit reply. The
// first byte picks the reader. Any crash, sanitizer report, leak or hang is a
// finding; a refused reply is the expected outcome for most inputs.
#include <cstddef>
#include <cstdint>

#include "FeatureClass/CLField.h"
#include "FeatureClass/FeatureDefn.h"
#include "FeatureClass/FeatureServiceReplies.h"

namespace {

// One field of every kind a record can carry.
FeatureDefn *PageFields() {
    static FeatureDefn *fields = [] {
        auto *definition = FeatureDefn::CreateFeatureDefn(nullptr);
        definition->Reference();
        for (FieldBaseType type : {FieldTypeString, FieldTypeInteger, FieldTypeSingle,
                                   FieldTypeDouble, FieldTypeDateTime, FieldTypeUnknown}) {
            const CLField field(type, L"F" + std::to_wstring(type));
            definition->AddFieldDefn(&field);
        }
        return definition;
    }();
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t selector = data[0];
    ++data;
    --size;
    featureservice::Failure failure;
    switch (selector % 4) {
    case 0: {
        featureservice::Definition definition;
        featureservice::ReadDefinitionReply(data, size, L"roads@host", definition, failure);
        break;
    }
    case 1:
    case 2: {
        featureservice::Page page;
        featureservice::ReadPageReply(data, size, L"roads@host", PageFields(), selector % 4 == 2,
                                      (selector & 0x80) != 0, page, failure);
        break;
    }
    default:
        featureservice::ReadEditReply(data, size, L"roads@host", failure);
        break;
    }
    return 0;
}
