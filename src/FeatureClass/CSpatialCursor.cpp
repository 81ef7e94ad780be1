/*
 * Reads the features of one class page by page, either from an OGR layer or from a feature
 * service, as the class's record says. InitCursorInternal must run first, because it sets up the
 * field selection that both readers use. NextFeatureOne then serves features from m_page and calls
 * RequestFeatures when the page is used up. The first OGR request borrows a layer copy, sets the
 * filters, counts the matches and picks one of several ways to read them. The m_total, m_received
 * and m_finished members carry the progress between calls, and used features go through m_spares
 * to be filled again.
 */
#include "FeatureClass/CSpatialCursor.h"

#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include <cwctype>

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLFeature.h"
#include "FeatureClass/CLField.h"
#include "FeatureClass/CSpatialFitler.h"
#include "FeatureClass/CursorFilter.h"
#include "FeatureClass/DataEngineAccess.h"
#include "FeatureClass/FeatureDefn.h"
#include "FeatureClass/FeatureServiceReplies.h"
#include "FeatureClass/FeatureSource.h"
#include "FeatureClass/GeoPackageCandidates.h"
#include "FeatureClass/GeoPackageRows.h"
#include "FeatureClass/SpatialRelation.h"
#include "FeatureClass/WktWriter.h"
#include "core/LogFile.h"
#include "core/UrlCodec.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/gdalbuild/GdalBuild.h"
#include "platform/gdalbuild/QuietGdalErrors.h"
#include "platform/oleaut/OleAuto.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "platform/text/Utf16.h"
#include "platform/text/WideFormat.h"

using platform::CriticalSectionGuard;
using platform::VARIANT;

namespace {

// The underscore counts as part of a word, so MY_ORDER does not contain the word ORDER.
bool IsWordCharacter(wchar_t c) {
    return std::iswalnum(static_cast<wint_t>(c)) || c == L'_';
}

// The whole word `word` (upper case) starts at `at` of the text, in any case.
bool WordAt(const std::wstring &text, size_t at, std::wstring_view word) {
    if (at + word.size() > text.size())
        return false;
    // Both neighbours are checked: the character before here and the one after the word at the
    // end.
    if (at > 0 && IsWordCharacter(text[at - 1]))
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::towupper(static_cast<wint_t>(text[at + i])) != static_cast<wint_t>(word[i]))
            return false;
    const size_t end = at + word.size();
    return end == text.size() || !IsWordCharacter(text[end]);
}

VARIANT Empty() {
    VARIANT value;
    platform::VariantInit(&value);
    return value;
}

} // namespace

CSpatialCursor::CSpatialCursor() = default;

// Class and filter are borrowed: the destructor frees neither, and both are used for as long as
// pages are read. A missing record counts as kind -1 and gets the default page size.
CSpatialCursor::CSpatialCursor(CFeatureClass *featureClass, CSpatialFitler *filter)
    : m_class(featureClass), m_filter(filter) {
    if (!featureClass)
        return;
    m_source = featureClass->GetDataSource();
    const FEATUREINFO *record = featureClass->GetRecord();
    const int32_t kind = record ? record->sourceKind : -1;
    m_pageSize = kind == 1 ? kServicePageSize : kind == 0 ? kOgrPageSize : kDefaultPageSize;
}

CSpatialCursor::~CSpatialCursor() {
    {
        CriticalSectionGuard guard(m_lock);
        // The order matters: ReleasePage moves the page's features to m_spares, and ReleaseSpares
        // then deletes them.
        ReleasePage();
        ReleaseSpares();
        if (m_fields)
            m_fields->Release();
        m_fields = nullptr;
        ReleaseLayerCopy();
        // The test was built on m_filterGeometry, so it goes before the geometry does.
        m_relationTest.reset();
        OGRGeometryFactory::destroyGeometry(m_filterGeometry);
        m_filterGeometry = nullptr;
    }
    m_event.Set();
}

// Returns the text before the first ORDER BY that stands outside quotes. For "A=1 ORDER BY B",
// ORDER is found at index 4 and the result is "A=1 " with its trailing space. A clause that starts
// with ORDER BY becomes empty, which means no filter, and an unclosed quote hides everything after
// it.
std::wstring CSpatialCursor::CutOrderBy(const std::wstring &where) {
    wchar_t quote = 0;
    for (size_t i = 0; i < where.size(); ++i) {
        const wchar_t c = where[i];
        if (quote) {
            // A doubled quote inside a text closes and at once reopens it, so 'it''s' is skipped
            // correctly without a special case.
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == L'\'' || c == L'"') {
            quote = c;
            continue;
        }
        if (!WordAt(where, i, L"ORDER"))
            continue;
        size_t by = i + 5;
        while (by < where.size() && std::iswspace(static_cast<wint_t>(where[by])))
            ++by;
        if (by > i + 5 && WordAt(where, by, L"BY"))
            return where.substr(0, i);
    }
    return where;
}

bool CSpatialCursor::InitCursorInternal() {
    if (!m_class || !m_filter)
        return false;
    m_ignoreGeometry = m_filter->GetIgnoreGeometry() ? 1 : 0;
    // Made before the checks that can fail; the destructor releases it in either case.
    m_fields = cursorfilter::SelectFields(m_class->GetFeatureDefn(), *m_filter, true);
    const std::wstring refusal = cursorfilter::CheckGeometrySRS(*m_filter);
    if (!refusal.empty()) {
        m_class->SetLastMessage(refusal);
        return false;
    }
    // An ORDER BY tail is no filter expression, and ApplyAttributeFilter would refuse the whole
    // clause. Records therefore come in the source's own order.
    m_filter->PutWhereClause(CutOrderBy(m_filter->GetWhereClause()));
    return true;
}

// The returned feature stays the cursor's. It is valid until a later call finds the page used up,
// when ReleasePage blanks it for another record. Failures are thrown as a long code, with the text
// left in the class's last message.
CLFeature *CSpatialCursor::NextFeatureOne() {
    CriticalSectionGuard guard(m_lock);
    if (!m_class)
        return nullptr;
    m_class->ClearLastMessage();
    if (!m_finished && m_nextIndex >= m_pageCount) {
        m_nextIndex = 0;
        m_pageCount = 0;
        // Empties m_page before the request, because the request appends to it and its size is
        // then taken as the page's count.
        ReleasePage();
        const long code = RequestFeatures();
        m_pageCount = static_cast<int32_t>(m_page.size());
        m_received += m_pageCount;
        // Reaching the counted total ends the query without another request: 25 records at 10 a
        // page take three requests, with m_received at 10, 20 and 25. The last page is still
        // served, since m_finished only stops further requests.
        if (!m_finished && (m_received == m_total || m_countOnly))
            m_finished = 1;
        g_reportLog.Info(L"开始发送数据请求.目前:记录总数%d,已经接收记录%d,当前接收记录%d", m_total,
                         m_received, m_pageCount);
        // Records read into the page before the failure are not handed out; EndFetchFeature drops
        // them.
        if (code != 0) {
            if (m_finished)
                EndFetchFeature();
            throw code;
        }
    }
    if (m_nextIndex >= m_pageCount) {
        if (m_finished)
            EndFetchFeature();
        return nullptr;
    }
    return m_page[static_cast<size_t>(m_nextIndex++)];
}

// A spare already has this cursor's definition and the class's lock and event, so it needs only
// new contents.
CLFeature *CSpatialCursor::NewFeature() {
    if (m_spares.empty())
        return new CLFeature(this);
    CLFeature *feature = m_spares.back();
    m_spares.pop_back();
    return feature;
}

// Blanks the page's features and moves them to m_spares instead of deleting them, so later pages
// allocate little. Without a class there is no shared lock to do this under, and each feature is
// released by itself.
void CSpatialCursor::ReleasePage() {
    if (m_page.empty())
        return;
    if (!m_class) {
        for (CLFeature *feature : m_page)
            feature->Release();
        m_page.clear();
        return;
    }
    // The page's features share the class's lock and event: one wait for a
    // value being handed out and one lock serve the whole page.
    m_class->GetFeatureEvent().Wait();
    {
        CriticalSectionGuard features(m_class->GetFeatureLock());
        // Only OGR reads rewrite texts in place; a service page comes with
        // texts of its own, so kept ones would only hold memory.
        const FEATUREINFO *record = m_class->GetRecord();
        const bool keepTexts = record && record->sourceKind == 0;
        for (CLFeature *feature : m_page)
            feature->Recycle(keepTexts);
    }
    m_spares.insert(m_spares.end(), m_page.begin(), m_page.end());
    m_page.clear();
}

void CSpatialCursor::ReleaseSpares() {
    for (CLFeature *feature : m_spares)
        feature->Release();
    m_spares.clear();
}

void CSpatialCursor::EndFetchFeature() {
    // Worked out before the counters are cleared below, since it decides whether the end is logged
    // again.
    const bool hadSomething = !m_page.empty() || m_received != 0;
    ReleasePage();
    ReleaseSpares();
    m_received = 0;
    m_layerReadCount = 0;
    m_pageCount = 0;
    m_nextIndex = 0;
    // For a count-only query the total is the result, so it must survive the end of the fetch.
    if (!m_countOnly)
        m_total = 0;
    // Calls past the end find nothing more to report.
    if (hadSomething || !m_endReported)
        g_reportLog.Info(L"本次查询所有数据请求完毕!");
    m_endReported = true;
}

// Marks the query finished along with the message, so a failed request is not repeated by the next
// NextFeatureOne. Needs m_class to be set.
long CSpatialCursor::Fail(long code, const std::wstring &message) {
    m_finished = 1;
    m_class->SetLastMessage(message);
    return code;
}

// Returns 0 on success, with the new features in m_page, or the code that NextFeatureOne throws. A
// class without a record arrives as kind -1 and is refused as unsupported.
long CSpatialCursor::RequestFeatures() {
    const FEATUREINFO *record = m_class->GetRecord();
    const int32_t kind = record ? record->sourceKind : -1;
    if (kind == 0)
        return RequestOgrPage();
    if (kind == 1)
        return RequestServicePage();
    const std::wstring message =
        platform::FormatWide(L"unsupported data source type %d, data source %s.", kind,
                             record ? record->layerInfo.c_str() : L"");
    g_reportLog.Error(L"%s", message.c_str());
    return Fail(featurecode::kUnsupportedKind, message);
}

// The row reader was opened on this copy's data source, so it is dropped before the copy is
// returned. Calling it again does nothing, which lets the many exits of a read call it freely.
void CSpatialCursor::ReleaseLayerCopy() {
    m_rows.reset();
    if (m_layerCopy)
        FeatureSource::ReturnOGRDupLayer(m_layerCopy);
    m_layerCopy = nullptr;
}

// In FID mode the where clause holds the FID itself, so it is treated as empty here and any filter
// on the layer is cleared.
long CSpatialCursor::ApplyAttributeFilter(OGRLayer *layer) {
    // Double quotes stay: they name columns (PostgreSQL's capitalised ones
    // can be named no other way).
    const std::wstring where = m_filter->GetFIDMode() ? std::wstring() : m_filter->GetWhereClause();
    QuietGdalErrors quiet;
    if (where.empty()) {
        layer->SetAttributeFilter(nullptr);
        return 0;
    }
    const std::string text = platform::WideToUtf8(where);
    // A where clause only ever filters attributes: it must read as one in
    // OGR's own grammar before a driver that hands it to its server (as
    // PostgreSQL's does) sees it, so it can never end the statement and add
    // one of its own.
    if (gdalbuild::Compile2(layer->GetLayerDefn(), text.c_str()) != 0 ||
        layer->SetAttributeFilter(text.c_str()) != OGRERR_NONE)
        return Fail(featurecode::kAttributeFilter,
                    platform::FormatWide(L"attribute filter failed! %s", where.c_str()));
    return 0;
}

bool CSpatialCursor::PassesRelation(OGRFeature *feature) const {
    return m_relationTest->Passes(feature->GetGeometryRef());
}

// Also called when a direct count breaks off, so that the count through OGR starts from zero and
// no match is listed twice.
void CSpatialCursor::StartMatchList(int32_t &matches) {
    matches = 0;
    m_fidList.clear();
    m_fidListNext = 0;
    m_matchesListed = true;
}

// Counts every match, but m_matchesListed stays true only while each one is in the list under its
// true 32-bit FID. An FID of 3000000000 is above INT32_MAX (2147483647), so it counts and rules
// out reading the rows by this list.
void CSpatialCursor::NoteMatch(int64_t fid, int32_t &matches) {
    ++matches;
    if (fid >= 0)
        m_fidList.push_back(static_cast<int32_t>(fid));
    if (fid < 0 || fid > INT32_MAX)
        m_matchesListed = false;
}

// Returns false when the candidates cannot be opened or read to the end. Matches and list are then
// as StartMatchList leaves them, and the caller counts again through OGR.
bool CSpatialCursor::CountCandidatesDirectly(OGRLayer *layer, int32_t &matches) {
    // The candidates come without OGR's test against its spatial filter
    // (meets the filter geometry): every relation counted here but
    // disjoint, for which no spatial filter is set, implies it.
    std::unique_ptr<GeoPackageCandidates> candidates =
        GeoPackageCandidates::Open(gdalbuild::DataSourceOf(layer), layer);
    if (!candidates)
        return false;
    for (;;) {
        switch (candidates->Next()) {
        case GeoPackageCandidates::Step::kRow:
            if (m_relationTest->Passes(candidates->Geometry()))
                NoteMatch(candidates->Fid(), matches);
            break;
        case GeoPackageCandidates::Step::kEnd:
            return true;
        case GeoPackageCandidates::Step::kUnreadable:
            StartMatchList(matches);
            return false;
        }
    }
}

// Counts the matches OGR's spatial filter cannot decide alone, and notes their FIDs so that the
// read need not test them again where the list can be used.
void CSpatialCursor::CountRelationMatches(OGRLayer *layer) {
    int32_t matches = 0;
    StartMatchList(matches);
    // The count tests geometries only: drivers then skip the attributes. A
    // where clause may read any field, so it keeps them all.
    if (m_filter->GetWhereClause().empty()) {
        OGRFeatureDefn *definition = layer->GetLayerDefn();
        CPLStringList ignored;
        for (int i = 0; i < definition->GetFieldCount(); ++i)
            ignored.AddString(definition->GetFieldDefn(i)->GetNameRef());
        layer->SetIgnoredFields(const_cast<const char **>(ignored.List()));
    }
    m_matchesCountedDirectly = CountCandidatesDirectly(layer, matches);
    if (!m_matchesCountedDirectly) {
        layer->ResetReading();
        while (OGRFeature *feature = layer->GetNextFeature()) {
            if (PassesRelation(feature))
                NoteMatch(feature->GetFID(), matches);
            OGRFeature::DestroyFeature(feature);
        }
    }
    // Brings every field back; SelectOgrFields later sets the list the read itself needs.
    layer->SetIgnoredFields(nullptr);
    m_total = matches;
    // Below the limit, records are fetched one by one by FID. At or above it, a complete list is
    // kept for OpenTableRows, and an incomplete one is dropped, so the layer is scanned and tested
    // again.
    m_fidListMode = matches < kFidListLimit ? 1 : 0;
    // More matches are read once more; the list stays for a straight read
    // of their rows (OpenTableRows), which needs every one of them.
    m_matchesListed = m_matchesListed && !m_fidListMode;
    if (!m_fidListMode && !m_matchesListed)
        m_fidList.clear();
}

long CSpatialCursor::PrepareOgrQuery(OGRLayer *layer) {
    // Comes before any counting, because the feature counts below must already respect the where
    // clause.
    if (const long code = ApplyAttributeFilter(layer))
        return code;
    QuietGdalErrors quiet;
    OGRGeometry *geometry =
        m_filter->GetFIDMode()
            ? nullptr
            : cursorfilter::GeometryInLayerSRS(*m_filter, m_class->GetLayerSRSWKT());
    if (!geometry) {
        m_spatialFilter = 0;
        // FID mode leaves m_total alone; RequestOgrPage sets it to 1 or 0 once it has looked the
        // record up.
        layer->SetSpatialFilter(nullptr);
        if (!m_filter->GetFIDMode())
            m_total = static_cast<int32_t>(layer->GetFeatureCount(TRUE));
        return 0;
    }
    // The old test goes before the geometry it was built on. The new geometry is owned by the
    // cursor from here, as both the test and the layer's filter use it.
    m_relationTest.reset();
    OGRGeometryFactory::destroyGeometry(m_filterGeometry);
    m_filterGeometry = geometry;
    m_spatialFilter = 1;
    const SpatialRelType relation = m_filter->GetSpatialRel();
    m_relationTest = std::make_unique<SpatialRelationTest>(m_filterGeometry, relation);
    // OGR's spatial filter keeps what meets the geometry, which is exactly what a disjoint query
    // must leave out.
    if (relation != SpatialRelDisjoint)
        layer->SetSpatialFilter(m_filterGeometry);
    // For this relation OGR's own filter is the whole test, so its count is final and the read
    // needs no further check.
    if (relation == SpatialRelIntersects)
        m_total = static_cast<int32_t>(layer->GetFeatureCount(TRUE));
    else if (OGRGeometryFactory::haveGEOS())
        CountRelationMatches(layer);
    else
        m_total = 0;
    // Counting may have moved the layer's read position, so the read has to start again from the
    // first record.
    layer->ResetReading();
    return 0;
}

// Prepares the query on the first call, then fills one page in one of four ways: rows read
// directly from the table, a single record by FID, the short list of counted matches, or a plain
// scan of the layer. The layer copy is kept between pages and given back at the end or on failure.
long CSpatialCursor::RequestOgrPage() {
    if (!m_prepared) {
        m_fidList.clear();
        if (!m_source)
            return Fail(featurecode::kNoLayer, L"");
        m_layerCopy = m_source->GetOGRDupLayer(m_class->GetLayerName().c_str());
        if (!m_layerCopy)
            return Fail(featurecode::kNoLayer, L"");
        GeoPackageRows::MapFileForReading(gdalbuild::DataSourceOf(m_layerCopy));
        m_prepared = 1;
        if (const long code = PrepareOgrQuery(m_layerCopy)) {
            ReleaseLayerCopy();
            return code;
        }
        // The count is all that was asked for, so the copy goes back at once; NextFeatureOne then
        // marks the query finished.
        if (m_countOnly) {
            ReleaseLayerCopy();
            return 0;
        }
        if (m_total < 1 && !m_filter->GetFIDMode()) {
            m_finished = 1;
            ReleaseLayerCopy();
            return 0;
        }
        // These three go in order: the mapping fills the arrays of field kinds and indices that
        // OpenTableRows hands to the row reader.
        SelectOgrFields(m_layerCopy);
        MapOgrFields(m_layerCopy);
        OpenTableRows();
    }
    if (!m_layerCopy) {
        m_finished = 1;
        return 0;
    }
    if (m_rows)
        return ReadTableRows();
    const bool relationTest = m_spatialFilter && OGRGeometryFactory::haveGEOS() &&
                              m_filter->GetSpatialRel() != SpatialRelIntersects;
    const std::vector<int> &ogrIndices = m_ogrIndices;

    QuietGdalErrors quiet;
    for (int32_t step = 0; step < m_pageSize && !m_finished; ++step) {
        if (m_filter->GetFIDMode()) {
            // The where clause is read as a decimal number, so "17" fetches record 17; text that
            // does not start with a number gives 0.
            const int32_t fid =
                static_cast<int32_t>(std::wcstol(m_filter->GetWhereClause().c_str(), nullptr, 10));
            OGRFeature *feature = m_layerCopy->GetFeature(fid);
            m_finished = 1;
            if (!feature) {
                m_total = 0;
                ReleaseLayerCopy();
                return Fail(featurecode::kMissingFeature, L"");
            }
            m_total = 1;
            AppendOgrFeature(feature, ogrIndices);
            ReleaseLayerCopy();
            break;
        }
        if (m_fidListMode) {
            if (m_fidListNext >= m_fidList.size()) {
                m_finished = 1;
                ReleaseLayerCopy();
                break;
            }
            // No relation test here: every FID in the list passed it during the count.
            OGRFeature *feature = m_layerCopy->GetFeature(m_fidList[m_fidListNext]);
            if (!feature) {
                ReleaseLayerCopy();
                return Fail(featurecode::kMissingFeature, L"");
            }
            ++m_fidListNext;
            AppendOgrFeature(feature, ogrIndices);
            // Finishing together with the last match avoids another request that would find
            // nothing.
            if (m_fidListNext >= m_fidList.size()) {
                m_finished = 1;
                ReleaseLayerCopy();
            }
            continue;
        }
        OGRFeature *feature = m_layerCopy->GetNextFeature();
        if (!feature)
            return EndOfRecords();
        if (relationTest && !PassesRelation(feature)) {
            OGRFeature::DestroyFeature(feature);
            continue;
        }
        // Counts only the records handed on, over all pages, for EndOfRecords to compare with
        // m_total.
        ++m_layerReadCount;
        AppendOgrFeature(feature, ogrIndices);
    }
    return 0;
}

// Fills three parallel arrays with one entry per cursor field, in the cursor's order. A name the
// layer does not have gets index -1 and type -1; the index marks it as unset and the type equals
// no OGR field type.
void CSpatialCursor::MapOgrFields(OGRLayer *layer) {
    OGRFeatureDefn *layerDefinition = layer->GetLayerDefn();
    m_ogrIndices.clear();
    m_fieldTypes.clear();
    m_ogrTypes.clear();
    for (int32_t i = 0; i < m_fields->GetFieldCount(); ++i) {
        const int k = layerDefinition->GetFieldIndex(
            platform::WideToUtf8(m_fields->GetFieldDefn(i)->GetName()).c_str());
        m_ogrIndices.push_back(k);
        m_fieldTypes.push_back(m_fields->GetFieldDefn(i)->GetFieldType());
        m_ogrTypes.push_back(k >= 0 ? layerDefinition->GetFieldDefn(k)->GetType() : -1);
    }
}

void CSpatialCursor::OpenTableRows() {
    // Only a read of records without geometry: all of them, those of a where
    // clause (which the layer accepted as its filter, so it is one
    // expression), or those a relation test passed while counting, fetched
    // by FID in the order they were counted (OGR's order). Geometry, and
    // spatial filters not counted that way, stay with OGR, which decodes and
    // evaluates them.
    m_rowsByMatch = m_spatialFilter && m_matchesListed;
    OpenRows();
    m_readsRowsDirectly = m_rows != nullptr;
    // A listed match that is read through OGR needs its list no more.
    if (m_rowsByMatch && !m_rows) {
        m_rowsByMatch = false;
        // Swapping with an empty vector gives the memory back, which clear() would not do for a
        // long list.
        std::vector<int32_t>().swap(m_fidList);
    }
}

// Leaves m_rows null when the query does not suit a direct read or the table cannot be opened that
// way; RequestOgrPage then goes on through OGR.
void CSpatialCursor::OpenRows() {
    if (m_filter->GetFIDMode() || (m_spatialFilter && !m_rowsByMatch) || !m_ignoreGeometry)
        return;
    std::vector<GeoPackageRows::Field> fields;
    for (size_t i = 0; i < m_fieldTypes.size(); ++i)
        fields.push_back({m_fieldTypes[i], m_ogrIndices[i], m_ogrTypes[i]});
    QuietGdalErrors quiet;
    GDALDataset *dataSource = gdalbuild::DataSourceOf(m_layerCopy);
    m_rows = m_rowsByMatch
                 ? GeoPackageRows::OpenByFid(dataSource, m_layerCopy, fields)
                 : GeoPackageRows::Open(dataSource, m_layerCopy, fields,
                                        platform::WideToUtf8(m_filter->GetWhereClause()));
}

// With 25 records counted and 25 read, the query ends normally; with only 24 read it fails with
// kMissingFeature instead of passing a short result off as complete.
long CSpatialCursor::EndOfRecords() {
    ReleaseLayerCopy();
    // The layer changed under the query (or its table could not be read):
    // fewer records than counted.
    if (m_layerReadCount != m_total)
        return Fail(featurecode::kMissingFeature, L"");
    m_layerReadCount = 0;
    m_finished = 1;
    return 0;
}

// Fills a page from the row reader instead of OGR features. When reading by match, each page first
// fetches its own slice of m_fidList: with a page size of 1000, 2500 matches are fetched as 1000,
// 1000 and 500.
long CSpatialCursor::ReadTableRows() {
    const size_t count = m_fieldTypes.size();
    // Fetched by FID: the page's share of the counted matches.
    size_t listed = 0;
    if (m_rowsByMatch) {
        listed = std::min(m_fidList.size() - m_fidListNext, static_cast<size_t>(m_pageSize));
        if (listed == 0)
            return EndOfRecords();
        if (!m_rows->Fetch(m_fidList.data() + m_fidListNext, listed)) {
            ReleaseLayerCopy();
            return Fail(featurecode::kMissingFeature, L"");
        }
        // Moved on by the whole slice at once; the loop below fails if any record of the slice
        // does not turn up.
        m_fidListNext += listed;
    }
    for (int32_t step = 0; step < m_pageSize && !m_finished; ++step) {
        if (!m_rows->Next()) {
            if (!m_rowsByMatch)
                return EndOfRecords();
            // A counted record that is gone: the layer changed under the
            // query, as when a fetch by FID finds nothing.
            if (static_cast<size_t>(step) < listed) {
                ReleaseLayerCopy();
                return Fail(featurecode::kMissingFeature, L"");
            }
            // All listed records of a last, shorter slice have been read, so the page simply ends
            // here.
            break;
        }
        ++m_layerReadCount;
        CLFeature *feature = NewFeature();
        feature->SetFID(static_cast<int32_t>(m_rows->Fid()));
        // Blanks the scratch array, so a field without a value stays VT_EMPTY. The previous
        // record's entries are overwritten without being freed, because their texts went over to
        // its feature.
        m_values.assign(count, Empty());
        m_rows->Read(*feature, m_values.data());
        feature->AppendValues(m_values.data(), count);
        m_page.push_back(feature);
    }
    return 0;
}

void CSpatialCursor::SelectOgrFields(OGRLayer *layer) {
    // Only the cursor's fields are read (and the geometry when it is wanted
    // or tested): drivers then skip the rest of each record. A where clause
    // may read any field, so it keeps them all.
    OGRFeatureDefn *definition = layer->GetLayerDefn();
    CPLStringList ignored;
    const bool attributeFilter = !m_filter->GetFIDMode() && !m_filter->GetWhereClause().empty();
    for (int i = 0; i < definition->GetFieldCount() && !attributeFilter; ++i) {
        const char *name = definition->GetFieldDefn(i)->GetNameRef();
        if (m_fields->GetFieldIndex(platform::Utf8ToWide(name).c_str()) < 0)
            ignored.AddString(name);
    }
    // A spatial filter needs the geometry even when the caller does not want it, so it is skipped
    // only when neither uses it.
    if (m_ignoreGeometry && !m_spatialFilter)
        ignored.AddString("OGR_GEOMETRY");
    QuietGdalErrors quiet;
    layer->SetIgnoredFields(const_cast<const char **>(ignored.List()));
}

// Takes ownership of the OGR feature and destroys it at the end. The new feature gets its values
// in the cursor's field order, so value i belongs to field i of the definition.
void CSpatialCursor::AppendOgrFeature(OGRFeature *ogrFeature, const std::vector<int> &ogrIndices) {
    CLFeature *feature = NewFeature();
    feature->SetFID(static_cast<int32_t>(ogrFeature->GetFID()));
    const OGRGeometry *geometry = ogrFeature->GetGeometryRef();
    if (!m_ignoreGeometry && geometry) {
        if (WktWriter::Write(*geometry, m_wkt))
            feature->SetGeometry(m_wkt.c_str());
        // The envelope is stored even if the WKT could not be written, and it spares Extent from
        // parsing the text again.
        OGREnvelope envelope;
        geometry->getEnvelope(&envelope);
        feature->SetCachedExtent(envelope.MinX, envelope.MaxX, envelope.MaxY, envelope.MinY);
    }
    // The values go in under one lock (the class's feature lock, shared with
    // every feature of the class) rather than one per field.
    const size_t count = ogrIndices.size();
    m_values.assign(count, Empty());
    for (size_t i = 0; i < count; ++i) {
        const int k = ogrIndices[i];
        VARIANT &value = m_values[i];
        const FieldBaseType type = m_fieldTypes[i];
        const int ogrType = m_ogrTypes[i];
        // The index is the layer definition's own, so the feature has the
        // field; where its OGR type is the one read, the value is taken as
        // it stands, else through OGR's conversion.
        const bool set = k >= 0 && ogrFeature->IsFieldSetAndNotNullUnsafe(k);
        switch (type) {
        // Taken from the record itself, so it is filled whether or not the layer has a field of
        // that name.
        case FieldTypeFID:
            value.vt = platform::VT_I4;
            value.lVal = static_cast<int32_t>(ogrFeature->GetFID());
            break;
        case FieldTypeGeometry:
        case FieldTypeString:
        case FieldTypeDateTime:
        case FieldTypeDate:
        case FieldTypeTime:
            if (set) {
                // The unsafe getters do not check the field's type, so each is used only where
                // m_ogrTypes shows the matching one.
                const char *text = ogrType == OFTString ? ogrFeature->GetFieldAsStringUnsafe(k)
                                                        : ogrFeature->GetFieldAsString(k);
                feature->SetTextValue(i, text ? text : "", value);
            }
            break;
        case FieldTypeInteger:
            if (set) {
                value.vt = platform::VT_I4;
                value.lVal = ogrType == OFTInteger ? ogrFeature->GetFieldAsIntegerUnsafe(k)
                                                   : ogrFeature->GetFieldAsInteger(k);
            }
            break;
        case FieldTypeSingle:
        case FieldTypeDouble:
            if (set) {
                // Single and double fields both come out as VT_R8. A 64-bit integer is converted
                // as well, and is exact up to 2^53 (9007199254740992).
                value.vt = platform::VT_R8;
                value.dblVal =
                    ogrType == OFTReal ? ogrFeature->GetFieldAsDoubleUnsafe(k)
                    : ogrType == OFTInteger64
                        ? static_cast<double>(ogrFeature->GetFieldAsInteger64Unsafe(k))
                        : ogrFeature->GetFieldAsDouble(k);
            }
            break;
        // Raster, binary and FieldTypeInteger2 fields are not read here and stay VT_EMPTY.
        default:
            break;
        }
    }
    feature->AppendValues(m_values.data(), count);
    m_page.push_back(feature);
    // Comes last, because the geometry and the field texts used above live inside the OGR feature.
    OGRFeature::DestroyFeature(ogrFeature);
}

// Asks the service for one page, parses the reply and turns its records into features. Unlike the
// OGR read it holds no layer between pages; the query id from the last reply links the requests.
long CSpatialCursor::RequestServicePage() {
    using namespace featureservice;
    FEATUREINFO *record = m_class->GetRecord();
    const std::wstring &info = record->layerInfo;
    Failure failure;
    std::wstring serviceName;
    if (!ServiceName(info, m_class->GetLayerName(), Exchange::Page, serviceName, failure))
        return Fail(failure.code, failure.message);
    // Encoded so that characters such as & or = in a layer name cannot split the query string.
    const std::string serverName = UrlCodec::PercentEncode(platform::WideToUtf8(serviceName));
    const int showGeometry = m_ignoreGeometry ? 0 : 1;
    std::string query;
    if (m_filter->GetFIDMode()) {
        // A single record is asked for by its FID, so no start, page size or query id is sent.
        query = "/getFeatureData.do?serverName=" + serverName +
                "&showGeom=" + std::to_string(showGeometry) +
                "&fid=" + UrlCodec::PercentEncode(platform::WideToUtf8(m_filter->GetWhereClause()));
    } else {
        query = "/getFeatureData.do?serverName=" + serverName +
                "&showGeom=" + std::to_string(showGeometry) + "&start=" + std::to_string(m_start) +
                "&pageSize=" + std::to_string(m_pageSize) +
                "&layerQueryId=" + UrlCodec::PercentEncode(platform::WideToUtf8(m_layerQueryId)) +
                "&spatialFilter=" + platform::WideToUtf8(m_filter->GetSpatialRelStr());
    }
    std::wstring fieldList;
    // Joins the names with commas and no leading one: fields A, B and C give "A,B,C".
    for (int32_t i = 0; i < m_fields->GetFieldCount(); ++i)
        fieldList += (i ? L"," : L"") + m_fields->GetFieldDefn(i)->GetName();

    std::wstring srsText;
    std::wstring geometryText;
    if (OGRGeometry *geometry =
            cursorfilter::GeometryInLayerSRS(*m_filter, m_class->GetLayerSRSWKT())) {
        char *wkt = nullptr;
        if (geometry->exportToWkt(&wkt) == OGRERR_NONE) {
            geometryText = platform::Utf8ToWide(wkt);
            // Set only along with the geometry text, so the service never gets a spatial reference
            // without a geometry.
            srsText = m_class->GetLayerSRSWKT();
        }
        // The text is OGR's allocation and is freed even after a failed export; freeing null is
        // harmless.
        CPLFree(wkt);
        OGRGeometryFactory::destroyGeometry(geometry);
    }

    Kelvoran *engine = DataEngineAccess::Current();
    FILEHANDLE handle;
    handle.layer = record;
    if (!engine || !engine->getFeatureLayerData(handle, platform::Utf8ToWide(query),
                                                m_filter->GetWhereClause(), srsText, geometryText,
                                                fieldList)) {
        // The handle is closed on this path too, as after a successful request.
        if (engine)
            engine->CloseHandle(handle);
        return Fail(
            kPageFailed,
            platform::FormatWide(L"access to layer service:%s feature data,failed", info.c_str()));
    }
    Page page;
    const bool read = ReadPageReply(handle.data(), handle.length(), info, m_fields,
                                    showGeometry != 0, m_countOnly, page, failure);
    // Closed only after ReadPageReply has parsed the reply, since the data it reads belongs to the
    // handle.
    engine->CloseHandle(handle);
    if (!read)
        return Fail(failure.code, failure.message);
    // Sent back with the next request as layerQueryId.
    m_layerQueryId = page.queryId;
    // Taken anew from every reply, so NextFeatureOne compares m_received with the latest total.
    m_total = page.total;
    if (m_countOnly)
        return 0;
    for (PageRecord &pageRecord : page.records) {
        CLFeature *feature = NewFeature();
        feature->SetFID(pageRecord.fid);
        if (pageRecord.hasGeometry)
            feature->SetGeometry(pageRecord.geometry.c_str());
        // The values are copied bit for bit, so for a moment both the record and the feature point
        // at the same texts.
        for (const VARIANT &value : pageRecord.values)
            feature->AppendValue(value);
        // The feature owns the values now.
        pageRecord.values.clear();
        m_page.push_back(feature);
    }
    // A service that sends no more records than it promised ends the query
    // rather than being asked for ever.
    if (page.records.empty())
        m_finished = 1;
    return 0;
}
