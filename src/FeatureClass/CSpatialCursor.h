#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FeatureClass/CLField.h"
#include "core/Export.h"
#include "platform/oleaut/OleAuto.h"
#include "platform/sync/CriticalSection.h"
#include "platform/sync/Event.h"

class SpatialRelationTest;

class CFeatureClass;
class CLFeature;
class CSpatialFitler;
class FeatureDefn;
class FeatureSource;
class GeoPackageRows;
class OGRFeature;
class OGRGeometry;
class OGRLayer;

// A forward reader over the features of one class that match one filter. It
// fetches a page at a time and hands the features out one by one; a page's
// features live until the next page replaces them. OGR layers are read
// through a layer copy of the cursor's own, so cursors never disturb each
// other's reading.
//
// Made and prepared by CFeatureClass::Search, given back with
// CFeatureClass::ReleaseCursor (never deleted by callers).
class ORBELUNE_API CSpatialCursor {
public:
    static constexpr int32_t kOgrPageSize = 2000;
    static constexpr int32_t kServicePageSize = 10000;
    static constexpr int32_t kDefaultPageSize = 6000;
    // Fewer matches of a relation test than this are fetched again by FID;
    // more are read once more from the start.
    static constexpr int32_t kFidListLimit = 1000;

    CSpatialCursor();
    CSpatialCursor(CFeatureClass *featureClass, CSpatialFitler *filter);
    CSpatialCursor(const CSpatialCursor &) = delete;
    CSpatialCursor &operator=(const CSpatialCursor &) = delete;
    virtual ~CSpatialCursor();

    // The next feature (the cursor's), or null at the end; throws the code
    // of a failed fetch, after which the cursor is finished.
    virtual CLFeature *NextFeatureOne();
    // The fields each feature of the cursor carries, in order.
    virtual FeatureDefn *Fields() const { return m_fields; }

    CFeatureClass *GetFeatureClass() const { return m_class; }
    const std::vector<CLFeature *> &GetFeatureCollection() const { return m_page; }

    // Called once by the class under its lock: fields, filter SRS check and
    // where clause. False with the reason as the class's last message.
    bool InitCursorInternal();

    // The matching total once a request was made (kept after the end in
    // count-only mode).
    int32_t GetTotal() const { return m_total; }
    void ClearTotal() { m_total = 0; }
    void SetPageSize(int32_t size) { m_pageSize = size; }
    int32_t GetPageSize() const { return m_pageSize; }
    // Count-only: the first request computes the total and fetches nothing.
    void SetCountOnly(bool on) { m_countOnly = on; }
    const std::wstring &GetLayerQueryId() const { return m_layerQueryId; }
    // Held reset by callers around a fetch; ReleaseCursor waits for it.
    platform::Event &GetEvent() { return m_event; }

    // Whether the rows come straight from the GeoPackage's table rather than
    // through OGR (known once the first page was fetched).
    bool ReadsRowsDirectly() const { return m_readsRowsDirectly; }
    // Whether a relation test's count read the candidate rows straight from
    // the GeoPackage rather than through OGR's features.
    bool CountedMatchesDirectly() const { return m_matchesCountedDirectly; }

    // A where clause without its trailing ORDER BY clause (found as whole
    // words outside quotes); anything else is kept as it is.
    static std::wstring CutOrderBy(const std::wstring &where);

private:
    long RequestFeatures();
    long RequestOgrPage();
    long RequestServicePage();
    long PrepareOgrQuery(OGRLayer *layer);
    long ApplyAttributeFilter(OGRLayer *layer);
    // Counts (and for few, lists) the features that pass the relation test.
    void CountRelationMatches(OGRLayer *layer);
    // The count from the candidate rows of OGR's own statement for a
    // GeoPackage (see GeoPackageCandidates); false, with nothing counted,
    // where that read is not possible.
    bool CountCandidatesDirectly(OGRLayer *layer, int32_t &matches);
    // No match counted or listed yet.
    void StartMatchList(int32_t &matches);
    // One more match, listed by its FID.
    void NoteMatch(int64_t fid, int32_t &matches);
    bool PassesRelation(OGRFeature *feature) const;
    void SelectOgrFields(OGRLayer *layer);
    // The layer's index and OGR type of each of the cursor's fields.
    void MapOgrFields(OGRLayer *layer);
    // Reads the rows straight from the GeoPackage's table when the query
    // allows it (see GeoPackageRows).
    void OpenTableRows();
    // The straight read OpenTableRows chose, or none.
    void OpenRows();
    long ReadTableRows();
    // The layer or table gave its last record: the read is finished, or
    // failed when fewer came than were counted.
    long EndOfRecords();
    void AppendOgrFeature(OGRFeature *feature, const std::vector<int> &ogrIndices);
    void ReleaseLayerCopy();
    // A blank feature of the cursor: one of a replaced page when there is
    // one, else a new one.
    CLFeature *NewFeature();
    // The page's features become spares for the next page.
    void ReleasePage();
    void ReleaseSpares();
    void EndFetchFeature();
    long Fail(long code, const std::wstring &message);

    CFeatureClass *m_class = nullptr;
    int32_t m_received = 0;
    int32_t m_layerReadCount = 0;
    int32_t m_pageCount = 0;
    int32_t m_nextIndex = 0;
    uint8_t m_ignoreGeometry = 1;
    CSpatialFitler *m_filter = nullptr;
    std::vector<CLFeature *> m_page;
    // Features of replaced pages, blank, kept so that paging allocates no
    // feature (and its value storage) per record; freed when the query ends.
    std::vector<CLFeature *> m_spares;
    int32_t m_pageSize = kDefaultPageSize;
    int32_t m_start = -1;
    std::wstring m_layerQueryId;
    uint8_t m_finished = 0;
    uint8_t m_prepared = 0;
    int32_t m_total = 0;
    FeatureSource *m_source = nullptr;
    platform::CriticalSection m_lock;
    FeatureDefn *m_fields = nullptr;
    std::vector<int32_t> m_fidList;
    size_t m_fidListNext = 0;
    // More matches of a relation test than the FID-list limit, each with a
    // known 32-bit FID, stay in the FID list in the order OGR read them:
    // their records can then be fetched straight from the table by FID
    // instead of being read and tested again.
    bool m_matchesListed = false;
    // The straight read fetches the rows of the FID list.
    bool m_rowsByMatch = false;
    OGRGeometry *m_filterGeometry = nullptr;
    // The relation test against m_filterGeometry, prepared once per query.
    std::unique_ptr<SpatialRelationTest> m_relationTest;
    OGRLayer *m_layerCopy = nullptr;
    int32_t m_spatialFilter = 0;
    int32_t m_fidListMode = 0;
    bool m_countOnly = false;
    // Per query: the kind of each of the cursor's fields; per feature: its
    // values before they go to the feature in one step.
    std::vector<FieldBaseType> m_fieldTypes;
    // Per query: the layer's index and OGR type of each field (-1 where the
    // layer lacks it).
    std::vector<int> m_ogrIndices;
    std::vector<int> m_ogrTypes;
    // The table's rows when the cursor reads them without OGR; closed with
    // the layer copy.
    std::unique_ptr<GeoPackageRows> m_rows;
    bool m_readsRowsDirectly = false;
    bool m_matchesCountedDirectly = false;
    std::vector<platform::VARIANT> m_values;
    // Per feature: its geometry's text before it goes to the feature.
    std::string m_wkt;
    bool m_endReported = false;
    platform::Event m_event{true, true};
};
