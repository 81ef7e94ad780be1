#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Export.h"
#include "platform/sync/CriticalSection.h"
#include "platform/sync/Event.h"

struct FEATUREINFO;
class CLFeature;
class CLField;
class CSpatialCursor;
class CSpatialFitler;
class FeatureDefn;
class FeatureEditBuffer;
class FeatureSource;
class GDALDataset;
class OGRFeature;
class OGRLayer;

// Kind of geometry of a layer (32-bit).
enum ObjectTypeCode : int32_t {
    ObjectTypeNone = 0,
    ObjectTypePolygon = 2,
    ObjectTypePoint = 48,
    ObjectTypeLine = 49,
    ObjectTypeMultiLine = 50, // the web service's multi-line layers
};

// Result codes the feature classes and their cursors raise (thrown as long)
// or return.
namespace featurecode {
inline constexpr long kAttributeFilter = 0x800407DBL;
inline constexpr long kUnsupportedKind = 0x800407E1L;
inline constexpr long kEmptyLayerInfo = 0x800407E2L;
inline constexpr long kNoLayer = 0x800407E4L;
inline constexpr long kNoFeatureObject = 0x800407E5L;
inline constexpr long kNoModify = 0x800407E7L;
inline constexpr long kUpdateFailed = 0x800407E9L;
inline constexpr long kMissingFeature = 0x800407EBL;
} // namespace featurecode

// The one check of a filter against a layer.
class ORBELUNE_API SQLCheck {
public:
    virtual bool Validate(CSpatialFitler *filter, std::wstring &message) = 0;
    virtual ~SQLCheck() = default;
};

// One layer of vector features opened from a feature source: its field
// definition, cursors over filtered features, selections, counts and
// attribute edits. Layers of kind 0 are OGR layers of a file or database
// source, layers of kind 1 those of the feature web service reached through
// the current window's data engine.
//
// Failures of set-up and fetching are thrown as long result codes with the
// text kept as the last message; SetFeature and the transactions return
// theirs. The class lock guards set-up, cursor hand-out and release; a cursor
// fetches under its own lock only.
class ORBELUNE_API CFeatureClass : public SQLCheck {
public:
    // Takes the record (one more holder in its count) and copies its layer
    // name and spatial reference; makes the lock and the (signalled) event
    // the class's features share.
    explicit CFeatureClass(FEATUREINFO *record);
    // Copies would share cursors, definition and locks: a class is handed
    // out by pointer only.
    CFeatureClass(const CFeatureClass &) = delete;
    CFeatureClass &operator=(const CFeatureClass &) = delete;

    // Checks the filter's fields (exact names and kinds) and its where clause
    // against the layer; the reason of a refusal goes to `message`.
    bool Validate(CSpatialFitler *filter, std::wstring &message) override;
    ~CFeatureClass() override;
    // The layer's attribute fields (no reference added).
    virtual FeatureDefn *GetFeatureDefn() { return m_definition; }
    // The feature of that FID, or null. It belongs to the class and stays
    // valid until the next call or the class's destruction.
    virtual CLFeature *GetFeatureByFID(int32_t fid);
    // The FIDs of the features the filter (not null) selects; valid until the
    // next Select. The FID field is added to the filter's fields.
    virtual const std::vector<int32_t> &Select(CSpatialFitler *filter);
    // A prepared cursor (null filter: the default one), or null; give it
    // back with ReleaseCursor.
    virtual CSpatialCursor *Search(CSpatialFitler *filter);
    virtual int GetFeatureCount(CSpatialFitler *filter);
    // Writes the modified values of the feature: 0, -1 or a result code.
    virtual int SetFeature(CLFeature *feature);
    // 0 on success, -1 on failure.
    virtual int StartTransaction();
    virtual int CommitTransaction();
    virtual int RollbackTransaction();
    // Waits for a fetch in progress and destroys the cursor; null is ignored.
    virtual void ReleaseCursor(CSpatialCursor *cursor);
    // A copy: cursors of other threads may write it meanwhile.
    virtual std::wstring GetLastMessage() const;

    // Reads the layer's definition once; false when there is none. Codes of
    // the set-up are thrown to the caller.
    bool Init(FeatureSource *source);
    // Destroys the class once; later calls do nothing.
    void Release();

    // A blank feature of the class's fields (FID -1); the caller releases it.
    CLFeature *CreateFeature();
    int GetLayerFieldIndex(const CLField *field) const;

    ObjectTypeCode GetShapeType() const { return m_shapeType; }
    void SetShapeType(ObjectTypeCode type) { m_shapeType = type; }
    bool IsSpatialLayer();
    FeatureSource *GetDataSource() const { return m_source; }
    std::wstring GetFIDFieldName() const { return m_fidFieldName; }
    std::wstring GetShapeFieldName() const { return m_shapeFieldName; }
    std::wstring GetAreaFieldName() const { return {}; }
    std::wstring GetLengthFieldName() const { return {}; }

    FEATUREINFO *GetRecord() const { return m_record; }
    const std::wstring &GetLayerName() const { return m_layerName; }
    const std::wstring &GetLayerSRSWKT() const { return m_layerSrsWkt; }
    // Shared by every feature of the class: the lock guards their values,
    // the event is held reset while one of them hands out a value.
    platform::CriticalSection &GetFeatureLock() { return m_featureLock; }
    platform::Event &GetFeatureEvent() { return m_featureEvent; }

    // Cursors report their failures through the class.
    void SetLastMessage(const std::wstring &message);
    // SetLastMessage(L"") that costs no lock when there is no message, as
    // cursors clear it for every feature they hand out.
    void ClearLastMessage();
    // Sets the message and throws the code.
    [[noreturn]] void Raise(long code, const std::wstring &message);

    // Shape type of an OGR geometry type and field base type of an OGR field
    // type, as the set-up reads a layer.
    static ObjectTypeCode ShapeTypeOfOgr(int ogrGeometryType);
    static int32_t FieldTypeOfOgr(int ogrFieldType);

private:
    void InitInternal();
    void InitOgrLayer();
    void InitServiceLayer();
    // Sends the edit buffer and empties it; false (reason as the last
    // message) when the service did not take the edits.
    bool SubmitSetFeature();
    // Asks the service to drop the cached query of a released cursor.
    void ReleaseServiceQuery(const std::wstring &layerQueryId) const;
    int SetOgrFeature(CLFeature *feature);
    // The class's own update handle of the layer, opened at the first edit.
    OGRLayer *UpdateLayer();
    OGRFeature *TranslateOGRFeature(CLFeature *feature, OGRLayer *layer);
    // Commits (and writes out) or rolls back the update handle's transaction.
    int EndOgrTransaction(bool commit);
    // After a write: the source's idle readers would serve what was before.
    void ForgetIdleReaders();
    // Writes the text to the main log as an error and keeps it.
    void ReportFailure(const std::wstring &message);

    uint8_t m_hasSource = 0;
    FeatureSource *m_source = nullptr;
    uint8_t m_inTransaction = 0;
    std::unique_ptr<FeatureEditBuffer> m_editBuffer;
    std::unique_ptr<CSpatialFitler> m_defaultFilter;
    std::wstring m_fidFieldName;
    std::wstring m_shapeFieldName;
    ObjectTypeCode m_shapeType = ObjectTypeNone;
    FeatureDefn *m_definition = nullptr;
    platform::CriticalSection m_featureLock;
    platform::Event m_featureEvent{true, true};
    bool m_released = false;
    FEATUREINFO *m_record = nullptr;
    uint8_t m_initialised = 0;
    std::vector<int32_t> m_selection;
    uint8_t m_spatial = 0;
    std::wstring m_layerSrsWkt;
    CSpatialCursor *m_fidCursor = nullptr;
    std::vector<CSpatialCursor *> m_openCursors;
    std::wstring m_lastMessage;
    mutable std::mutex m_messageLock;
    // Whether m_lastMessage holds text; written under m_messageLock.
    std::atomic<bool> m_hasMessage{false};
    platform::CriticalSection m_classLock;
    GDALDataset *m_dataSource = nullptr;
    OGRLayer *m_layer = nullptr;
    std::wstring m_layerName;
    // Sources open their layers read-only; edits go through this one.
    OGRLayer *m_updateLayer = nullptr;
};
