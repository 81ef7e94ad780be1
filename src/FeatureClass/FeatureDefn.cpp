/*
 * Keeps an ordered list of fields it owns and deletes itself when its last reference is released.
 * Fields enter only as copies through AddFieldDefn, which Clone uses too, so two definitions never
 * share a field object. A new definition has count 0, so a holder calls Reference before its
 * matching Release.
 */
#include "FeatureClass/FeatureDefn.h"

#include "FeatureClass/StringHelpers.h"

FeatureDefn::FeatureDefn(const wchar_t *name) : m_name(CPStrdup(name)) {}

FeatureDefn::~FeatureDefn() {
    CPFree(m_name);
    for (CLField *field : m_fields)
        delete field;
}

FeatureDefn *FeatureDefn::CreateFeatureDefn(const wchar_t *name) {
    return new FeatureDefn(name);
}

void FeatureDefn::DestroyFeatureDefn(FeatureDefn *definition) {
    delete definition;
}

int32_t FeatureDefn::Reference() {
    return ++m_referenceCount;
}

int32_t FeatureDefn::Dereference() {
    return --m_referenceCount;
}

void FeatureDefn::Release() {
    // A definition nobody referenced goes from 0 to -1 here, and the comparison with <= deletes it
    // as well.
    if (--m_referenceCount <= 0)
        delete this;
}

CLField *FeatureDefn::GetFieldDefn(int32_t index) const {
    if (index < 0 || index >= GetFieldCount())
        return nullptr;
    return m_fields[static_cast<size_t>(index)];
}

int32_t FeatureDefn::GetFieldIndex(const wchar_t *name) const {
    if (!name)
        return -1;
    const std::wstring wanted(name);
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (FieldNamesEqual(m_fields[i]->GetName(), wanted))
            return static_cast<int32_t>(i);
    return -1;
}

void FeatureDefn::AddFieldDefn(const CLField *field) {
    if (field)
        m_fields.push_back(new CLField(field));
}

FeatureDefn *FeatureDefn::Clone() const {
    auto *copy = new FeatureDefn(m_name);
    for (const CLField *field : m_fields)
        copy->AddFieldDefn(field);
    return copy;
}
