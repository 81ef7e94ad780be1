#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "FeatureClass/CLField.h"
#include "core/Export.h"

// The ordered field list of a feature class, shared by reference count
// between the class, its cursors and their features.
class ORBELUNE_API FeatureDefn {
public:
    // Copies the name (null allowed); no fields, count 0.
    explicit FeatureDefn(const wchar_t *name = nullptr);
    virtual ~FeatureDefn();
    FeatureDefn(const FeatureDefn &) = delete;
    FeatureDefn &operator=(const FeatureDefn &) = delete;

    static FeatureDefn *CreateFeatureDefn(const wchar_t *name);
    static void DestroyFeatureDefn(FeatureDefn *definition);

    // New count after the change; Dereference never deletes.
    int32_t Reference();
    int32_t Dereference();
    // Drops one reference and deletes the definition when none is left.
    void Release();
    int32_t GetReferenceCount() const { return m_referenceCount.load(); }

    int32_t GetFieldCount() const { return static_cast<int32_t>(m_fields.size()); }
    // Null outside 0 .. count - 1.
    CLField *GetFieldDefn(int32_t index) const;
    // First field of that name regardless of case; -1 for none or null.
    int32_t GetFieldIndex(const wchar_t *name) const;
    const wchar_t *GetName() const { return m_name; }

    // Appends a copy of the field; null adds nothing.
    void AddFieldDefn(const CLField *field);
    // Name and fields copied, count 0.
    FeatureDefn *Clone() const;

private:
    std::atomic<int32_t> m_referenceCount{0};
    std::vector<CLField *> m_fields;
    wchar_t *m_name = nullptr;
};
