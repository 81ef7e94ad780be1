#pragma once

#include <cstdint>
#include <vector>

#include "platform/dataengine/FeatureServiceWire.h"

class CFeatureClass;
class CLFeature;

// The attribute edits of a web-service class not yet submitted: one record
// per edited feature, and the binary body that carries them to the service.
class FeatureEditBuffer {
public:
    // The kind SetFeature passes; the buffer handles no other.
    static constexpr int kEditModify = 2;

    explicit FeatureEditBuffer(CFeatureClass *owner) : m_owner(owner) {}

    // Appends the feature's record: its FID and each modified field the
    // class knows; a null feature or another kind adds nothing.
    void AddEditedFeature(CLFeature *feature, int kind);
    bool IsEmpty() const { return m_offsets.empty(); }
    // The body (header, record offsets, records); owned by the buffer until
    // the next build or Clear. Null when no edit was added.
    const uint8_t *BuildEditRequest(uint32_t &length);
    void Clear();

private:
    CFeatureClass *m_owner;
    featurewire::Writer m_records;
    std::vector<uint32_t> m_offsets;
    std::vector<uint8_t> m_body;
};
