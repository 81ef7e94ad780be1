/*
 * Implements a field's copying, comparison, kind names and one-time release, along with the name
 * comparison its equality is built on.
 */
#include "FeatureClass/CLField.h"

#include <cwctype>

// The alias starts out equal to the name.
CLField::CLField(FieldBaseType type, const std::wstring &name)
    : m_alias(name), m_name(name), m_type(type) {}

// m_released is not copied, so a copy always starts as not released.
CLField::CLField(const CLField *other) {
    if (!other)
        return;
    m_alias = other->m_alias;
    m_attribute1 = other->m_attribute1;
    m_name = other->m_name;
    m_attribute2 = other->m_attribute2;
    m_attribute3 = other->m_attribute3;
    m_attribute4 = other->m_attribute4;
    m_textAttribute = other->m_textAttribute;
    m_type = other->m_type;
}

CLField::~CLField() {
    Release();
}

// Alias and attributes do not count, so fields that differ only in those are equal.
bool CLField::operator==(const CLField &other) const {
    return m_type == other.m_type && FieldNamesEqual(m_name, other.m_name);
}

const wchar_t *CLField::GetFieldTypeString() const {
    switch (m_type) {
    case FieldTypeFID:
        return L"FieldTypeFID";
    case FieldTypeGeometry:
        return L"FieldTypeGeometry";
    case FieldTypeString:
        return L"FieldTypeString";
    case FieldTypeDateTime:
        return L"FieldTypeDateTime";
    case FieldTypeDate:
        return L"FieldTypeDate";
    case FieldTypeTime:
        return L"FieldTypeTime";
    case FieldTypeInteger:
        return L"FieldTypeInteger";
    case FieldTypeSingle:
        return L"FieldTypeSingle";
    case FieldTypeDouble:
        return L"FieldTypeDouble";
    // Raster, binary and FieldTypeInteger2 kinds have no case above and end here too.
    default:
        return L"FieldTypeUnk";
    }
}

// The kind and the numbers survive, so GetFieldType still answers afterwards.
void CLField::Release() {
    if (m_released)
        return;
    m_alias.clear();
    m_name.clear();
    m_textAttribute.clear();
    m_released = 1;
}

bool FieldNamesEqual(const std::wstring &left, const std::wstring &right) {
    // Characters are compared one to one, so unequal lengths can never match; "Name" equals
    // "NAME".
    if (left.size() != right.size())
        return false;
    for (size_t i = 0; i < left.size(); ++i)
        if (std::towlower(static_cast<wint_t>(left[i])) !=
            std::towlower(static_cast<wint_t>(right[i])))
            return false;
    return true;
}
