/*
 * Holds one record's values, WKT geometry and extent, and hands them out under a lock that
 * features of one class share. A cursor fills a feature through SetFID, SetTextValue and
 * AppendValues, callers read it through GetField or Value, and it ends either in Release, which
 * deletes it, or in Recycle, which blanks it for the next record. A stored text belongs to the
 * feature, so reads copy it and FreeValues frees it or sets it aside as a spare. Locked methods
 * call one another, so the lock must let the same thread enter again.
 */
#include "FeatureClass/CLFeature.h"

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CSpatialCursor.h"
#include "FeatureClass/FeatureDefn.h"
#include "FeatureClass/StringHelpers.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "platform/text/Utf16.h"

using platform::VARIANT;

namespace {

// Atomic because it may be installed while features are freed on other threads; FreeValues loads
// it once, so a whole pass uses the same function.
std::atomic<CLFeature::RasterRelease> g_rasterRelease{nullptr};

VARIANT EmptyValue() {
    VARIANT value;
    platform::VariantInit(&value);
    return value;
}

} // namespace

void CLFeature::SetRasterRelease(RasterRelease release) {
    g_rasterRelease = release;
}

// Leaves m_values empty for the cursor to append to and only sizes the flags. HasIndex goes by
// m_values, so every index counts as unknown until the values are in.
CLFeature::CLFeature(CSpatialCursor *cursor) : m_cursor(cursor) {
    // NaN marks an extent nobody has stored; zero could not, being a valid coordinate.
    std::fill(std::begin(m_extent), std::end(m_extent), std::numeric_limits<double>::quiet_NaN());
    if (!cursor)
        return;
    m_definition = cursor->Fields();
    if (m_definition) {
        // The feature keeps its own reference until its destructor, because FreeValues still looks
        // up field kinds in the definition.
        m_definition->Reference();
        m_modified.assign(static_cast<size_t>(m_definition->GetFieldCount()), 0);
        m_values.reserve(m_modified.size());
    }
    if (CFeatureClass *featureClass = cursor->GetFeatureClass())
        AttachToClass(*featureClass);
}

CLFeature::CLFeature(FeatureDefn *definition) : m_definition(definition) {
    std::fill(std::begin(m_extent), std::end(m_extent), std::numeric_limits<double>::quiet_NaN());
    if (!definition)
        return;
    definition->Reference();
    const auto count = static_cast<size_t>(definition->GetFieldCount());
    m_values.assign(count, EmptyValue());
    m_modified.assign(count, 0);
}

// Leaves m_values alone, since Release has already emptied them through FreeValues. The geometry
// and the spare texts outlast that step and are freed here.
CLFeature::~CLFeature() {
    if (m_definition)
        m_definition->Release();
    m_stop = true;
    m_event->Set();
    CPFree(m_geometry);
    for (platform::BSTR text : m_spareTexts)
        platform::SysFreeString(text);
}

// Keeps addresses inside the class rather than copies, so the class must outlive the feature.
void CLFeature::AttachToClass(CFeatureClass &featureClass) {
    m_srsWkt = &featureClass.GetLayerSRSWKT();
    m_lock = &featureClass.GetFeatureLock();
    m_event = &featureClass.GetFeatureEvent();
}

void CLFeature::SetGeometry(const char *wkt) {
    platform::CriticalSectionGuard lock(*m_lock);
    // The old text goes before the new one is copied, so the argument must not point into the text
    // this feature holds.
    CPFree(m_geometry);
    m_geometry = CPStrdup(wkt);
}

void CLFeature::ShapeWkt(std::wstring &wkt) {
    platform::CriticalSectionGuard lock(*m_lock);
    wkt = m_geometry ? CPChar2CString(m_geometry) : std::wstring();
}

bool CLFeature::HasIndex(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_values.size();
}

int32_t CLFeature::GetFieldIndex(const wchar_t *name) const {
    return m_definition ? m_definition->GetFieldIndex(name) : -1;
}

void CLFeature::AppendValue(const VARIANT &value) {
    platform::CriticalSectionGuard lock(*m_lock);
    m_values.push_back(value);
    // Keeps m_modified at least as long as m_values; SetField and IsFieldModified check an index
    // against m_values alone and then use it on both.
    if (m_modified.size() < m_values.size())
        m_modified.resize(m_values.size(), 0);
}

void CLFeature::AppendValues(const VARIANT *values, size_t count) {
    platform::CriticalSectionGuard lock(*m_lock);
    m_values.insert(m_values.end(), values, values + count);
    if (m_modified.size() < m_values.size())
        m_modified.resize(m_values.size(), 0);
}

void CLFeature::SetField(int32_t index, VARIANT value) {
    platform::CriticalSectionGuard lock(*m_lock);
    if (!HasIndex(index))
        return;
    VARIANT &stored = m_values[static_cast<size_t>(index)];
    // The text the value held was the feature's: it goes with the value
    // (setting the same text again keeps it).
    if (stored.vt == platform::VT_BSTR &&
        !(value.vt == platform::VT_BSTR && value.bstrVal == stored.bstrVal))
        platform::SysFreeString(stored.bstrVal);
    stored = value;
    m_modified[static_cast<size_t>(index)] = 1;
}

void CLFeature::SetField(const wchar_t *name, VARIANT value) {
    // Held across the name lookup and the store; the overload called below takes the same lock
    // again.
    platform::CriticalSectionGuard lock(*m_lock);
    SetField(GetFieldIndex(name), value);
}

void CLFeature::GetField(int32_t index, VARIANT &value) {
    platform::CriticalSectionGuard lock(*m_lock);
    if (!HasIndex(index)) {
        value = EmptyValue();
        return;
    }
    const VARIANT &stored = m_values[static_cast<size_t>(index)];
    // Every text goes out as a copy: the feature frees its own in Release,
    // so handing out the stored one would free it twice.
    if (stored.vt == platform::VT_BSTR) {
        // Overwrites whatever the caller's variable held without freeing it.
        value = EmptyValue();
        value.vt = platform::VT_BSTR;
        value.bstrVal = stored.bstrVal ? platform::SysAllocStringLen(
                                             stored.bstrVal, platform::SysStringLen(stored.bstrVal))
                                       : nullptr;
        return;
    }
    value = stored;
}

void CLFeature::GetField(const wchar_t *name, VARIANT &value) {
    platform::CriticalSectionGuard lock(*m_lock);
    GetField(GetFieldIndex(name), value);
}

void CLFeature::Value(int32_t index, VARIANT &value) {
    platform::CriticalSectionGuard lock(*m_lock);
    // Checked under the lock, which Release also holds when it sets the flag. The caller's value
    // is left as it was.
    if (m_stop)
        return;
    m_event->Reset();
    GetField(index, value);
    m_event->Set();
}

void CLFeature::Value(const wchar_t *name, VARIANT &value) {
    platform::CriticalSectionGuard lock(*m_lock);
    if (m_stop)
        return;
    m_event->Reset();
    GetField(name, value);
    m_event->Set();
}

bool CLFeature::IsFieldModified(int32_t index) const {
    return HasIndex(index) && m_modified[static_cast<size_t>(index)] == 1;
}

void CLFeature::SetCachedExtent(double minX, double maxX, double maxY, double minY) {
    platform::CriticalSectionGuard lock(*m_lock);
    m_extent[0] = minX;
    m_extent[1] = maxX;
    m_extent[2] = maxY;
    m_extent[3] = minY;
}

// Gives the stored order back as left, top, right, bottom: a cached 1, 3, 8, 2 (minimum x, maximum
// x, maximum y, minimum y) comes out as 1, 8, 3, 2. On false the outputs are untouched.
bool CLFeature::Extent(double &left, double &top, double &right, double &bottom) {
    platform::CriticalSectionGuard lock(*m_lock);
    if (!std::isnan(m_extent[0]) && !std::isnan(m_extent[1]) && !std::isnan(m_extent[2]) &&
        !std::isnan(m_extent[3])) {
        left = m_extent[0];
        top = m_extent[2];
        right = m_extent[1];
        bottom = m_extent[3];
        return true;
    }
    if (!m_srsWkt || m_srsWkt->empty() || !m_geometry)
        return false;
    OGRSpatialReference srs;
    // Keeps x as longitude for geographic systems, even where the authority lists latitude first.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (srs.SetFromUserInput(platform::WideToUtf8(*m_srsWkt).c_str()) != OGRERR_NONE)
        return false;
    OGRGeometry *parsed = nullptr;
    if (OGRGeometryFactory::createFromWkt(m_geometry, &srs, &parsed) != OGRERR_NONE || !parsed)
        return false;
    std::unique_ptr<OGRGeometry> geometry(parsed);
    OGREnvelope envelope;
    geometry->getEnvelope(&envelope);
    left = envelope.MinX;
    top = envelope.MaxY;
    right = envelope.MaxX;
    bottom = envelope.MinY;
    return true;
}

void CLFeature::FreeValues(bool keepTexts) {
    const RasterRelease releaseRaster = g_rasterRelease.load();
    if (keepTexts && m_spareTexts.size() < m_values.size())
        m_spareTexts.resize(m_values.size(), nullptr);
    for (size_t i = 0; i < m_values.size(); ++i) {
        VARIANT &value = m_values[i];
        // Every text the feature holds is its own, whatever the field's kind.
        if (value.vt == platform::VT_BSTR) {
            // A spare still waiting in the slot wins and the newer text is freed. If field 2 is
            // empty in one record, its spare stays in slot 2 until a later record takes it.
            if (keepTexts && !m_spareTexts[i])
                m_spareTexts[i] = value.bstrVal;
            else
                platform::SysFreeString(value.bstrVal);
        } else if (value.vt == platform::VT_BYREF && value.byref && releaseRaster) {
            const CLField *field =
                m_definition ? m_definition->GetFieldDefn(static_cast<int32_t>(i)) : nullptr;
            if (field && field->GetFieldType() == FieldTypeRaster)
                releaseRaster(value.byref);
        }
    }
    m_values.clear();
}

platform::BSTR CLFeature::TakeSpareText(size_t index) {
    if (index >= m_spareTexts.size())
        return nullptr;
    // Clearing the slot passes ownership on, so the destructor will not free the same text.
    platform::BSTR text = m_spareTexts[index];
    m_spareTexts[index] = nullptr;
    return text;
}

void CLFeature::SetTextValue(size_t index, std::string_view text, platform::VARIANT &value) {
    platform::BSTR reused = TakeSpareText(index);
    if (platform::SysReAllocStringFromUtf8(&reused, text)) {
        value.vt = platform::VT_BSTR;
        value.bstrVal = reused;
    } else {
        // A failed reallocation leaves the old text allocated, and it is no longer in its slot, so
        // it has to be freed here.
        platform::SysFreeString(reused);
    }
}

// Definition, class pointers and spare texts stay, so the feature can be filled again without
// being attached anew. The flags are zeroed but not shortened.
void CLFeature::Recycle(bool keepTexts) {
    FreeValues(keepTexts);
    std::fill(m_modified.begin(), m_modified.end(), 0);
    m_fid = -1;
    CPFree(m_geometry);
    m_geometry = nullptr;
    std::fill(std::begin(m_extent), std::end(m_extent), std::numeric_limits<double>::quiet_NaN());
}

void CLFeature::Release() {
    // A value handed out on another thread holds the event reset and the
    // lock; once both are free no reader is inside this feature.
    m_event->Wait();
    {
        // The inner scope ends before the delete because the lock may be m_ownLock, a member of
        // the object being deleted.
        platform::CriticalSectionGuard lock(*m_lock);
        m_stop = true;
        if (m_released)
            return;
        m_released = true;
        // Must come before the delete: the destructor gives up the definition that tells raster
        // fields apart.
        FreeValues(false);
    }
    delete this;
}
