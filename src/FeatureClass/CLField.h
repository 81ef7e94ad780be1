#pragma once

#include <cstdint>
#include <string>

#include "core/Export.h"

// Kind of an attribute field (32-bit: records and filters store it).
enum FieldBaseType : int32_t {
    FieldTypeUnknown = 0,
    FieldTypeFID = 1,
    FieldTypeGeometry = 2,
    FieldTypeRaster = 3, // the value holds a raster by reference (VT_BYREF)
    FieldTypeString = 11,
    FieldTypeBinary = 12,
    FieldTypeDateTime = 21,
    FieldTypeDate = 22,
    FieldTypeTime = 23,
    FieldTypeInteger = 31,
    FieldTypeSingle = 32,
    FieldTypeDouble = 33,
    FieldTypeInteger2 = 34, // checked like 31 in where clauses
};

// One attribute field: its name, an alias and its kind. The four numbers and
// the text attribute travel with the field for the data engine's layout; the
// data access only copies them.
class ORBELUNE_API CLField {
public:
    CLField() = default;
    CLField(FieldBaseType type, const std::wstring &name);
    // Copies the given field; null gives a field with empty texts.
    explicit CLField(const CLField *other);
    CLField(const CLField &other) = default;
    CLField &operator=(const CLField &other) = default;
    ~CLField();

    // Same name regardless of case and same kind.
    bool operator==(const CLField &other) const;

    const wchar_t *GetFieldTypeString() const;
    // Empties the texts once; later calls do nothing.
    void Release();

    const std::wstring &GetName() const { return m_name; }
    const std::wstring &GetAlias() const { return m_alias; }
    FieldBaseType GetFieldType() const { return m_type; }
    bool IsReleased() const { return m_released != 0; }

private:
    std::wstring m_alias;
    int32_t m_attribute1 = -1;
    std::wstring m_name;
    int32_t m_attribute2 = -1;
    int32_t m_attribute3 = 0;
    int32_t m_attribute4 = -1;
    std::wstring m_textAttribute = L"0000";
    FieldBaseType m_type = FieldTypeUnknown;
    uint8_t m_released = 0;
};

// Case-insensitive equality of field names (as OGR and the where clauses
// treat them).
bool FieldNamesEqual(const std::wstring &left, const std::wstring &right);
