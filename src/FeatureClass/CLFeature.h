#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Export.h"
#include "platform/oleaut/OleAuto.h"
#include "platform/sync/CriticalSection.h"
#include "platform/sync/Event.h"

class CFeatureClass;
class CSpatialCursor;
class FeatureDefn;

// One feature: its FID, one VARIANT per field of its definition with a
// modified flag each, its geometry as WKT and its extent. Features of one
// class share the class's lock and event, through which Release waits for a
// value being handed out on another thread.
class ORBELUNE_API CLFeature {
public:
    // Releases the raster a raster-reference value points at. Rasters belong
    // to the raster side, which the data access does not see: the composing
    // layer installs the release; without one such values are left alone.
    using RasterRelease = void (*)(void *raster);
    static void SetRasterRelease(RasterRelease release);

    // A feature of the cursor: its definition, its class's spatial reference,
    // lock and event. The cursor appends the values.
    explicit CLFeature(CSpatialCursor *cursor);
    // A blank feature: one VT_EMPTY value per field; its own lock and event
    // until AttachToClass.
    explicit CLFeature(FeatureDefn *definition);
    virtual ~CLFeature();
    CLFeature(const CLFeature &) = delete;
    CLFeature &operator=(const CLFeature &) = delete;

    // Shares the class's spatial reference, lock and event (CreateFeature).
    void AttachToClass(CFeatureClass &featureClass);

    int32_t FID() const { return m_fid; }
    int32_t GetFID() const { return m_fid; }
    void SetFID(int32_t fid) { m_fid = fid; }
    FeatureDefn *Fields() const { return m_definition; }
    CSpatialCursor *GetSpatialCursor() const { return m_cursor; }

    const char *GetGeometry() const { return m_geometry; }
    // Stores a copy (null stores the empty text).
    void SetGeometry(const char *wkt);
    void ShapeWkt(std::wstring &wkt);

    // Takes the value over bit for bit (the feature then owns its text; a
    // text it held for the field before is freed) and marks the field
    // modified; an unknown index or name is ignored.
    void SetField(int32_t index, platform::VARIANT value);
    void SetField(const wchar_t *name, platform::VARIANT value);
    // VT_EMPTY for an unknown index or name. A text comes as a new copy the
    // caller frees; other values are copies of the bits.
    void GetField(int32_t index, platform::VARIANT &value);
    void GetField(const wchar_t *name, platform::VARIANT &value);
    // GetField with the class's event held reset, so Release of any feature
    // of the class waits; nothing once the feature is being released.
    void Value(int32_t index, platform::VARIANT &value);
    void Value(const wchar_t *name, platform::VARIANT &value);
    bool IsFieldModified(int32_t index) const;

    // The cached envelope when the cursor filled it, else the geometry's
    // parsed in the feature's spatial reference; false without either.
    bool Extent(double &left, double &top, double &right, double &bottom);
    // Cursors store the envelope of the geometry they read.
    void SetCachedExtent(double minX, double maxX, double maxY, double minY);

    // Waits for a value being handed out, frees what the values own and
    // deletes the feature (once).
    void Release();

    // A cursor readies a feature of the page it replaces for a record of the
    // next: what the values own is freed as Release frees it, and the feature
    // is blank again (no FID, values, geometry or extent) with its storage
    // kept. With `keepTexts` its texts are kept aside, one a field, for the
    // same field of the next record (TakeSpareText), else freed. The caller
    // holds the class's feature lock, so no value of the feature is being
    // handed out.
    void Recycle(bool keepTexts);
    // The text kept aside for field `index` by Recycle, now the caller's
    // (null when there is none); the cursor rewrites it in place.
    platform::BSTR TakeSpareText(size_t index);
    // `value` becomes `text` in the text kept aside for field `index`,
    // rewritten in place (no allocation for most records); it stays empty
    // when the text cannot be allocated.
    void SetTextValue(size_t index, std::string_view text, platform::VARIANT &value);

    // The cursor appends one value per field in order.
    void AppendValue(const platform::VARIANT &value);
    // The same for `count` values at once, under one lock.
    void AppendValues(const platform::VARIANT *values, size_t count);

private:
    // Frees what the values own (rasters, and texts unless they are kept
    // aside as spares) and drops the values.
    void FreeValues(bool keepTexts);
    int32_t GetFieldIndex(const wchar_t *name) const;
    bool HasIndex(int32_t index) const;

    int32_t m_fid = -1;
    std::vector<platform::VARIANT> m_values;
    FeatureDefn *m_definition = nullptr;
    const std::wstring *m_srsWkt = nullptr;
    // A feature of no class guards itself.
    platform::CriticalSection m_ownLock;
    platform::Event m_ownEvent{true, true};
    platform::CriticalSection *m_lock = &m_ownLock;
    platform::Event *m_event = &m_ownEvent;
    std::vector<uint16_t> m_modified;
    // Texts of a recycled feature's values by field, owned here until taken.
    std::vector<platform::BSTR> m_spareTexts;
    bool m_released = false;
    char *m_geometry = nullptr;
    std::atomic<bool> m_stop{false};
    CSpatialCursor *m_cursor = nullptr;
    // Minimum x, maximum x, maximum y, minimum y; NaN until a cursor fills them.
    double m_extent[4];
};
