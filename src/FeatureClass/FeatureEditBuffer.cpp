/*
 * Collects edited features as binary records and joins them into one request body.
 * AddEditedFeature appends to a running stream and notes where each record starts;
 * BuildEditRequest puts a header with the shifted offsets in front. Building leaves the records in
 * place, so it can be repeated after further edits, and Clear starts over.
 */
#include "FeatureClass/FeatureEditBuffer.h"

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLFeature.h"
#include "FeatureClass/CLField.h"
#include "FeatureClass/FeatureDefn.h"
#include "platform/oleaut/OleAuto.h"
#include "platform/text/Utf16.h"

namespace {

// The FID entry of a record: its type and the index the service knows it by.
constexpr int16_t kFidEntryIndex = 99;

} // namespace

void FeatureEditBuffer::AddEditedFeature(CLFeature *feature, int kind) {
    if (!feature || kind != kEditModify)
        return;
    // Taken before anything is written: the record begins where the stream ends now, counted from
    // the first record and not yet from the start of the body.
    m_offsets.push_back(static_cast<uint32_t>(m_records.Data().size()));
    featurewire::Writer &out = m_records;
    out.Int16(FieldTypeFID);
    out.Int16(kFidEntryIndex);
    // An entry is type, index, length and value; length -1 means that no value follows.
    if (feature->GetFID() == -1) {
        out.Int32(-1);
    } else {
        out.Int32(4);
        out.Int32(feature->GetFID());
    }
    FeatureDefn *fields = feature->Fields();
    for (int32_t i = 0; fields && i < fields->GetFieldCount(); ++i) {
        const CLField *field = fields->GetFieldDefn(i);
        const FieldBaseType type = field->GetFieldType();
        if (type == FieldTypeFID || !feature->IsFieldModified(i))
            continue;
        // The index sent is the field's index in the owner's layer, not its position i in the
        // feature; a field without one is left out.
        const int index = m_owner ? m_owner->GetLayerFieldIndex(field) : -1;
        if (index < 0)
            continue;
        out.Int16(static_cast<int16_t>(type));
        out.Int16(static_cast<int16_t>(index));
        platform::VARIANT value;
        feature->GetField(i, value);
        if (value.vt == platform::VT_EMPTY) {
            out.Int32(-1);
        } else if (type == FieldTypeInteger) {
            out.Int32(4);
            // The variant may hold the other number kind, so it is converted to fill exactly the
            // length just written.
            out.Int32(value.vt == platform::VT_R8 ? static_cast<int32_t>(value.dblVal)
                                                  : value.lVal);
        } else if (type == FieldTypeDouble) {
            out.Int32(8);
            out.Double(value.vt == platform::VT_I4 ? value.lVal : value.dblVal);
        } else {
            // Text goes straight to UTF-8: no 8-bit code page in between to
            // lose the characters it lacks.
            const std::string text =
                value.vt == platform::VT_BSTR
                    ? platform::WideToUtf8(platform::WideFromBstr(value.bstrVal))
                    : std::string();
            out.Text(text);
        }
        if (value.vt == platform::VT_BSTR && (type == FieldTypeString || type == FieldTypeGeometry))
            platform::VariantClear(&value);
    }
}

const uint8_t *FeatureEditBuffer::BuildEditRequest(uint32_t &length) {
    m_body.clear();
    length = 0;
    if (m_offsets.empty())
        return nullptr;
    const auto n = static_cast<uint32_t>(m_offsets.size());
    // The fixed part is 4 + 4 + 2 + 4 = 14 bytes, followed by 4 for each offset. Two records of 30
    // and 20 bytes give a header of 22, a total of 72 and offsets 22 and 52.
    const uint32_t headerSize = 14 + 4 * n;
    const uint32_t total = static_cast<uint32_t>(m_records.Data().size()) + headerSize;
    featurewire::Writer header;
    header.UInt32(total);
    header.UInt32(featurewire::CheckWord(total));
    header.Int16(0);
    header.UInt32(n);
    for (uint32_t offset : m_offsets)
        header.UInt32(offset + headerSize);
    m_body = header.Data();
    m_body.insert(m_body.end(), m_records.Data().begin(), m_records.Data().end());
    length = total;
    return m_body.data();
}

void FeatureEditBuffer::Clear() {
    m_records = featurewire::Writer();
    m_offsets.clear();
    m_body.clear();
}
