#pragma once

#include <cstdint>
#include <string>

// How a feature-block record holds an attribute.
enum FieldType : uint8_t {
    FieldInteger = 0, // 32-bit integer
    FieldReal = 1,    // double
    FieldText = 2,    // text (every other OGR field type: lists, dates, bytes)
};

// One entry of a layer's field list: fixes the order and kind of the
// attributes in every feature-block record of the layer.
struct LayerField {
    std::wstring name;
    FieldType type = FieldText;
    bool operator==(const LayerField &) const = default;
};
