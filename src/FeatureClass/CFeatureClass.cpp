/*
 * Serves one vector layer, an OGR layer (kind 0) or a feature service layer (kind 1), through the
 * same reading and editing calls. Init has to succeed first: it builds the field definition, and
 * Search hands out no cursor without it. Select, GetFeatureCount and GetFeatureByFID read through
 * Search, which lists the open cursors, and ReleaseCursor takes them off the list again. Edits go
 * another way: OGR edits are written through a separate update handle, while service edits gather
 * in the edit buffer and are posted at once or at commit. After OGR writes the source's idle
 * readers are dropped, so that later reads see the change.
 */
#include "FeatureClass/CFeatureClass.h"

#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <memory>

#include "FeatureClass/CLFeature.h"
#include "FeatureClass/CLField.h"
#include "FeatureClass/CSpatialCursor.h"
#include "FeatureClass/CSpatialFitler.h"
#include "FeatureClass/DataEngineAccess.h"
#include "FeatureClass/FeatureDefn.h"
#include "FeatureClass/FeatureEditBuffer.h"
#include "FeatureClass/FeatureServiceReplies.h"
#include "FeatureClass/FeatureSource.h"
#include "core/LogFile.h"
#include "core/UrlCodec.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/gdalbuild/GdalBuild.h"
#include "platform/gdalbuild/QuietGdalErrors.h"
#include "platform/oleaut/OleAuto.h"
#include "platform/sendrik/CommonFunc.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "platform/text/Utf16.h"
#include "platform/text/WideFormat.h"
#include "platform/time/Clock.h"

using platform::CriticalSectionGuard;
using platform::VARIANT;

namespace {

// OGR takes and gives UTF-8 for every driver the sources open (shapefiles
// are written with their encoding declared), so text crosses as UTF-8.
std::string ToOgr(const std::wstring &text) {
    return platform::WideToUtf8(text);
}

// Picks the OGR type a field gets in the scratch definition that Validate compiles a where clause
// against. When `known` comes back false the returned OFTString is mere filler, and the caller
// must skip the field.
OGRFieldType OgrTypeForValidation(FieldBaseType type, bool &known) {
    known = true;
    switch (type) {
    case FieldTypeString:
        return OFTString;
    case FieldTypeBinary:
        return OFTBinary;
    case FieldTypeDateTime:
        return OFTDateTime;
    case FieldTypeDate:
        return OFTDate;
    case FieldTypeTime:
        return OFTTime;
    case FieldTypeInteger:
    case FieldTypeInteger2:
        return OFTInteger;
    case FieldTypeSingle:
    case FieldTypeDouble:
        return OFTReal;
    default:
        known = false;
        return OFTString;
    }
}

} // namespace

// A null record is accepted: the names stay empty and Init then returns false. The holder counted
// here is given back in the destructor.
CFeatureClass::CFeatureClass(FEATUREINFO *record)
    : m_editBuffer(std::make_unique<FeatureEditBuffer>(this)),
      m_defaultFilter(std::make_unique<CSpatialFitler>()), m_record(record) {
    if (record) {
        ++record->refCount;
        m_layerName = record->layerName;
        m_layerSrsWkt = record->wkt;
    }
}

// The order matters: releasing a cursor of a service layer reads host and port from the record, so
// the cursors go first and the hold on the record is given up last.
CFeatureClass::~CFeatureClass() {
    m_selection.clear();
    // ReleaseCursor erases the entry from this same vector, so the loop takes the front anew each
    // time; an iterator would not survive the erase.
    while (!m_openCursors.empty())
        ReleaseCursor(m_openCursors.front());
    m_fidCursor = nullptr;
    if (m_updateLayer)
        gdalbuild::ReleaseLayer(m_updateLayer);
    if (m_definition)
        m_definition->Release();
    // A feature's Release waiting for the event goes on before the lock goes.
    m_featureEvent.Set();
    if (m_record)
        --m_record->refCount;
}

void CFeatureClass::Release() {
    if (m_released)
        return;
    m_released = true;
    delete this;
}

std::wstring CFeatureClass::GetLastMessage() const {
    std::lock_guard lock(m_messageLock);
    return m_lastMessage;
}

void CFeatureClass::SetLastMessage(const std::wstring &message) {
    std::lock_guard lock(m_messageLock);
    m_lastMessage = message;
    // Written under the same lock as the text, so flag and text agree whenever the lock is free.
    m_hasMessage = !message.empty();
}

void CFeatureClass::ClearLastMessage() {
    // Read without the lock to keep the usual case, no message, cheap. A message set by another
    // thread just after this read simply stays.
    if (m_hasMessage.load(std::memory_order_acquire))
        SetLastMessage(std::wstring());
}

void CFeatureClass::Raise(long code, const std::wstring &message) {
    SetLastMessage(message);
    // Thrown as long because the handlers in Select, GetFeatureCount and GetFeatureByFID catch
    // exactly that type; another integer type would pass them by and leave their cursor events
    // reset.
    throw code;
}

// The counterpart of Raise for methods that return their result code: it logs and keeps the text
// but does not throw.
void CFeatureClass::ReportFailure(const std::wstring &message) {
    // The text goes in as an argument, not as the format, because layer names and service text in
    // it may contain percent signs.
    g_reportLog.Error(L"%s", message.c_str());
    SetLastMessage(message);
}

ObjectTypeCode CFeatureClass::ShapeTypeOfOgr(int ogrGeometryType) {
    // Flattening drops the Z and M variants, so wkbPolygon25D becomes wkbPolygon and gives
    // ObjectTypePolygon. Single and multi forms share a code, and collections or unknown types end
    // as ObjectTypeNone, which IsSpatialLayer takes for a layer without shapes.
    switch (wkbFlatten(static_cast<OGRwkbGeometryType>(ogrGeometryType))) {
    case wkbPoint:
    case wkbMultiPoint:
        return ObjectTypePoint;
    case wkbLineString:
    case wkbMultiLineString:
        return ObjectTypeLine;
    case wkbPolygon:
    case wkbMultiPolygon:
        return ObjectTypePolygon;
    default:
        // wkbLinearRing (101) has no flat form of its own.
        return static_cast<OGRwkbGeometryType>(ogrGeometryType) == wkbLinearRing ? ObjectTypeLine
                                                                                 : ObjectTypeNone;
    }
}

int32_t CFeatureClass::FieldTypeOfOgr(int ogrFieldType) {
    switch (static_cast<OGRFieldType>(ogrFieldType)) {
    case OFTInteger:
        return FieldTypeInteger;
    case OFTReal:
    // 64-bit integers (GeoPackage INTEGER, PostgreSQL bigint) come as
    // doubles: exact up to 2^53, where a 32-bit value would wrap.
    case OFTInteger64:
        return FieldTypeDouble;
    case OFTString:
    case OFTStringList:
    case OFTWideString:
    case OFTWideStringList:
    // Dates and times are read as text, so a filter that selects such a field of an OGR layer must
    // name it as a string field to pass Validate.
    case OFTDate:
    case OFTTime:
    case OFTDateTime:
        return FieldTypeString;
    default:
        // Binary and number list fields land here. InitOgrLayer still adds them to the definition,
        // under the unknown type.
        return FieldTypeUnknown;
    }
}

// A source given here is taken over even when the definition has been read already; the definition
// itself is read once. If the set-up throws, m_initialised stays 0 and a later call tries again.
bool CFeatureClass::Init(FeatureSource *source) {
    CriticalSectionGuard guard(m_classLock);
    if (source) {
        m_source = source;
        m_hasSource = 1;
    } else {
        m_hasSource = 0;
    }
    if (m_initialised)
        return true;
    if (!m_record)
        return false;
    InitInternal();
    m_initialised = m_definition ? 1 : 0;
    return m_initialised != 0;
}

// Comes back normally only after one of the two set-ups has stored a definition; each failure
// leaves by an exception.
void CFeatureClass::InitInternal() {
    if (m_record->sourceKind == 0) {
        InitOgrLayer();
        return;
    }
    if (m_record->sourceKind == 1) {
        InitServiceLayer();
        return;
    }
    const std::wstring message =
        platform::FormatWide(L"unsopported datasource type %d,data source %s.",
                             m_record->sourceKind, m_record->layerInfo.c_str());
    // Logged here because Raise keeps the text without writing it to the log.
    g_reportLog.Error(L"%s", message.c_str());
    Raise(featurecode::kUnsupportedKind, message);
}

void CFeatureClass::InitOgrLayer() {
    const std::wstring &info = m_record->layerInfo;
    if (info.empty())
        Raise(featurecode::kEmptyLayerInfo, L"layerinfo empty!");
    // The dataset and the layer are borrowed from the source; the destructor releases neither,
    // just the update handle.
    m_dataSource = m_source ? m_source->GetOGRDataSource() : nullptr;
    if (!m_dataSource)
        Raise(featurecode::kNoLayer, platform::FormatWide(L"layer %s open failed!", info.c_str()));
    // The lookup goes by the record's layer name; the layer info serves the empty check and the
    // error texts.
    m_layer = m_dataSource->GetLayerByName(ToOgr(m_layerName).c_str());
    if (!m_layer)
        Raise(featurecode::kNoLayer, platform::FormatWide(L"layer %s inexist.", info.c_str()));

    OGRFeatureDefn *ogrDefinition = m_layer->GetLayerDefn();
    const std::string fidColumn = m_layer->GetFIDColumn();
    const std::string geometryColumn = m_layer->GetGeometryColumn();
    // OGR reports an empty column name where the format has no named FID or geometry column, as
    // with shapefiles, so fixed names stand in.
    m_fidFieldName = fidColumn.empty() ? L"FID" : platform::Utf8ToWide(fidColumn);
    m_shapeFieldName = geometryColumn.empty() ? L"GEOM" : platform::Utf8ToWide(geometryColumn);
    m_shapeType = ShapeTypeOfOgr(m_layer->GetGeomType());

    auto *definition = FeatureDefn::CreateFeatureDefn(nullptr);
    // This reference is the class's own; it is given back when a later definition replaces this
    // one or in the destructor.
    definition->Reference();
    for (int i = 0; i < ogrDefinition->GetFieldCount(); ++i) {
        const OGRFieldDefn *field = ogrDefinition->GetFieldDefn(i);
        const char *name = field->GetNameRef();
        // The definition holds attributes only, and EQUAL ignores case, so a field "FID" is
        // skipped for a column "fid". Skipping shifts the numbering: with OGR fields fid, name,
        // area, the field "area" is 1 here but 2 in OGR. Indexes must therefore be carried across
        // by name.
        if (EQUAL(name, fidColumn.c_str()) || EQUAL(name, geometryColumn.c_str()))
            continue;
        const CLField added(static_cast<FieldBaseType>(FieldTypeOfOgr(field->GetType())),
                            platform::Utf8ToWide(name));
        definition->AddFieldDefn(&added);
    }
    if (m_definition)
        m_definition->Release();
    m_definition = definition;
}

void CFeatureClass::InitServiceLayer() {
    using namespace featureservice;
    const std::wstring &info = m_record->layerInfo;
    Failure failure;
    std::wstring serviceName;
    if (!ServiceName(info, m_layerName, Exchange::Definition, serviceName, failure))
        Raise(failure.code, failure.message);
    Kelvoran *engine = DataEngineAccess::Current();
    FILEHANDLE handle;
    handle.layer = m_record;
    // The handle may hold something even after a refused request, so it is closed before Raise,
    // whose exception would skip any later clean-up.
    if (!engine || !engine->getFeatureLayerDefine(handle, L"/getFeatureDefn.do", serviceName)) {
        if (engine)
            engine->CloseHandle(handle);
        Raise(kDefinitionFailed,
              platform::FormatWide(L"access service:%s layer,failed", info.c_str()));
    }
    Definition definition;
    const bool read =
        ReadDefinitionReply(handle.data(), handle.length(), info, definition, failure);
    // The reply bytes are reached through the handle, so it is closed after the parsing, and
    // before the Raise below so that a bad reply does not leave it open.
    engine->CloseHandle(handle);
    if (!read)
        Raise(failure.code, failure.message);
    auto *fields = FeatureDefn::CreateFeatureDefn(nullptr);
    fields->Reference();
    for (const CLField &field : definition.fields)
        fields->AddFieldDefn(&field);
    if (m_definition)
        m_definition->Release();
    m_definition = fields;
    // A reply without a FID field leaves m_fidFieldName as it was, which is empty on the first
    // set-up.
    if (!definition.fidField.empty())
        m_fidFieldName = definition.fidField;
    // Without a shape the type keeps its value, ObjectTypeNone unless SetShapeType changed it.
    if (definition.hasShape) {
        m_shapeFieldName = L"GEOM";
        m_shapeType = definition.shapeType;
    }
}

bool CFeatureClass::IsSpatialLayer() {
    // Worked out anew on each call, since SetShapeType can change the type after the set-up.
    m_spatial = m_shapeType != ObjectTypeNone ? 1 : 0;
    return m_spatial != 0;
}

int CFeatureClass::GetLayerFieldIndex(const CLField *field) const {
    if (!field || !m_definition)
        return -1;
    // Matched by name alone; the field's type is not compared.
    return m_definition->GetFieldIndex(field->GetName().c_str());
}

CLFeature *CFeatureClass::CreateFeature() {
    if (!m_definition)
        return nullptr;
    auto *feature = new CLFeature(m_definition);
    feature->AttachToClass(*this);
    return feature;
}

CSpatialCursor *CFeatureClass::Search(CSpatialFitler *filter) {
    // Select, GetFeatureCount and GetFeatureByFID already hold this lock when they call Search, so
    // it has to be re-entrant.
    CriticalSectionGuard guard(m_classLock);
    if (!m_initialised)
        return nullptr;
    SetLastMessage(L"");
    // Cursors opened with a null filter share the one default filter, which lives as long as the
    // class.
    auto *cursor = new CSpatialCursor(this, filter ? filter : m_defaultFilter.get());
    if (!cursor->InitCursorInternal()) {
        // Deleted directly: the cursor is not on the open list yet, so there is nothing for
        // ReleaseCursor to undo.
        delete cursor;
        return nullptr;
    }
    m_openCursors.push_back(cursor);
    return cursor;
}

void CFeatureClass::ReleaseCursor(CSpatialCursor *cursor) {
    CriticalSectionGuard guard(m_classLock);
    if (!cursor)
        return;
    const auto found = std::find(m_openCursors.begin(), m_openCursors.end(), cursor);
    if (found != m_openCursors.end()) {
        m_openCursors.erase(found);
        // Waits under the class lock until a running fetch signals its end. A fetch on another
        // thread must therefore not need the class lock, or the two would block each other.
        cursor->GetEvent().Wait();
    }
    // Cleared so that the next GetFeatureByFID does not release the same cursor a second time.
    if (cursor == m_fidCursor)
        m_fidCursor = nullptr;
    // Copied out because the id is needed for the service request after the cursor is gone.
    const std::wstring layerQueryId = cursor->GetLayerQueryId();
    delete cursor;
    if (m_record && m_record->sourceKind == 1 && !layerQueryId.empty())
        ReleaseServiceQuery(layerQueryId);
}

void CFeatureClass::ReleaseServiceQuery(const std::wstring &layerQueryId) const {
    // The id is the service's text: encoded, it cannot add to the URL.
    const std::wstring url =
        L"http://" + std::wstring(m_record->serverHost) + L":" +
        std::to_wstring(m_record->serverPort) + L"/deleteFeatureCacheLayer.do?layerQueryId=" +
        platform::Utf8ToWide(UrlCodec::PercentEncode(platform::WideToUtf8(layerQueryId)));
    // The outcome is not looked at: the cursor is already destroyed, and a failed request does not
    // change that. An id "a&b" travels as "a%26b" and stays one parameter.
    platform::GetCommonFunc()->RequestUrl(url, 3000, 10000, 60000);
}

const std::vector<int32_t> &CFeatureClass::Select(CSpatialFitler *filter) {
    CriticalSectionGuard guard(m_classLock);
    m_selection.clear();
    // Returns before Search, which would take null as the default filter. An empty result can also
    // mean that Search gave no cursor.
    if (!filter)
        return m_selection;
    filter->AddField(m_fidFieldName, FieldTypeFID);
    CSpatialCursor *cursor = Search(filter);
    if (!cursor)
        return m_selection;
    try {
        while (CLFeature *feature = cursor->NextFeatureOne())
            m_selection.push_back(feature->GetFID());
    } catch (long) {
        ReleaseCursor(cursor);
        // Drops the FIDs gathered before the failure, so that a reference from an earlier Select
        // does not show half a selection.
        m_selection.clear();
        throw;
    }
    ReleaseCursor(cursor);
    return m_selection;
}

// Does not walk the features: the cursor is set to count only with a page of one, a single fetch
// is made, and the total is read from the cursor.
int CFeatureClass::GetFeatureCount(CSpatialFitler *filter) {
    CriticalSectionGuard guard(m_classLock);
    CSpatialCursor *cursor = Search(filter);
    if (!cursor)
        return 0;
    cursor->SetCountOnly(true);
    cursor->SetPageSize(1);
    cursor->GetEvent().Reset();
    int32_t total = 0;
    try {
        cursor->NextFeatureOne();
    } catch (long) {
        // Must come before ReleaseCursor, which waits for this event; left reset, it would block
        // this thread on itself.
        cursor->GetEvent().Set();
        ReleaseCursor(cursor);
        throw;
    }
    cursor->GetEvent().Set();
    // Read before ReleaseCursor destroys the cursor that holds it.
    total = cursor->GetTotal();
    cursor->ClearTotal();
    ReleaseCursor(cursor);
    // A negative total, such as -1, is returned as 0. So 0 can mean no match, no total or no
    // cursor.
    return total < 0 ? 0 : total;
}

CLFeature *CFeatureClass::GetFeatureByFID(int32_t fid) {
    CriticalSectionGuard guard(m_classLock);
    SetLastMessage(L"");
    auto filter = std::make_unique<CSpatialFitler>();
    filter->PutFIDMode(true);
    filter->PutIgnoreGeometry(false);
    // In FID mode the clause is the bare number: FID 42 gives "42", not a condition on a field.
    filter->PutWhereClause(std::to_wstring(fid));
    // Ends the life of the feature returned by the previous call, even if the new search then
    // fails.
    if (m_fidCursor)
        ReleaseCursor(m_fidCursor);
    // Search has also put this cursor on the open list, so the destructor frees it from there
    // without a special case.
    m_fidCursor = Search(filter.get());
    if (!m_fidCursor)
        return nullptr;
    CSpatialCursor *cursor = m_fidCursor;
    cursor->GetEvent().Reset();
    CLFeature *feature = nullptr;
    try {
        feature = cursor->NextFeatureOne();
    } catch (long) {
        // The cursor stays in m_fidCursor after a failure and is released by the next call or the
        // destructor; both would wait forever if the event stayed reset.
        cursor->GetEvent().Set();
        throw;
    }
    cursor->GetEvent().Set();
    // The cursor keeps its (finished) page; it reads the filter no more.
    return feature;
}

int CFeatureClass::SetFeature(CLFeature *feature) {
    SetLastMessage(L"");
    if (!feature) {
        ReportFailure(L"feature is NULL pointer");
        return -1;
    }
    const int32_t kind = m_record ? m_record->sourceKind : -1;
    if (kind == 1) {
        m_editBuffer->AddEditedFeature(feature, FeatureEditBuffer::kEditModify);
        // Inside a transaction 0 means that the edit is buffered, not that the service took it; a
        // refusal shows at CommitTransaction.
        if (m_inTransaction)
            return 0;
        return SubmitSetFeature() ? 0 : -1;
    }
    if (kind != 0) {
        ReportFailure(platform::FormatWide(L"unsupported data source type %d, data source %s.",
                                           kind, m_record ? m_record->layerInfo.c_str() : L""));
        // The codes have their top bit set, so as a 32-bit int they are negative: 0x800407E1
        // becomes -2147219487.
        return static_cast<int>(featurecode::kUnsupportedKind);
    }
    return SetOgrFeature(feature);
}

// Opens the handle at first need and keeps it; a failed open is tried again on the next call. A
// layer that cannot modify features gives null, but its handle stays stored for the destructor to
// release. Both callers hold the class lock.
OGRLayer *CFeatureClass::UpdateLayer() {
    if (!m_updateLayer && m_source)
        m_updateLayer = m_source->GetOGRUpdateLayer(m_layerName.c_str());
    if (m_updateLayer && !gdalbuild::TestCapability(m_updateLayer, gdalbuild::OLCModifyFeature))
        return nullptr;
    return m_updateLayer;
}

int CFeatureClass::SetOgrFeature(CLFeature *feature) {
    CriticalSectionGuard guard(m_classLock);
    OGRLayer *layer = UpdateLayer();
    if (!layer) {
        ReportFailure(L"unsupported modify feature");
        return static_cast<int>(featurecode::kNoModify);
    }
    OGRFeature *ogrFeature = TranslateOGRFeature(feature, layer);
    if (!ogrFeature) {
        ReportFailure(L" Create Ogrfeature failed");
        return static_cast<int>(featurecode::kUpdateFailed);
    }
    OGRErr error = OGRERR_NONE;
    {
        QuietGdalErrors quiet;
        error = layer->SetFeature(ogrFeature);
        // Outside a transaction the change is written out at once; inside one that waits for
        // EndOgrTransaction.
        if (error == OGRERR_NONE && !m_inTransaction)
            error = layer->SyncToDisk();
    }
    // OGR's SetFeature does not take ownership, so the feature is destroyed here whether the write
    // worked or not.
    OGRFeature::DestroyFeature(ogrFeature);
    // Done after errors too: SetFeature may have succeeded and just the writing out failed.
    ForgetIdleReaders();
    if (error != OGRERR_NONE) {
        ReportFailure(L" update feature failed");
        return static_cast<int>(featurecode::kUpdateFailed);
    }
    return 0;
}

OGRFeature *CFeatureClass::TranslateOGRFeature(CLFeature *feature, OGRLayer *layer) {
    // Unmodified fields keep their stored values: the feature starts from the
    // stored one (a missing FID has none, and fails at SetFeature).
    OGRFeature *ogrFeature = nullptr;
    {
        QuietGdalErrors quiet;
        ogrFeature = layer->GetFeature(feature->GetFID());
    }
    if (!ogrFeature)
        ogrFeature = gdalbuild::CreateEmptyFeature(layer);
    if (!ogrFeature)
        return nullptr;
    ogrFeature->SetFID(feature->GetFID());
    FeatureDefn *fields = feature->Fields();
    OGRFeatureDefn *ogrDefinition = layer->GetLayerDefn();
    for (int32_t i = 0; fields && i < fields->GetFieldCount(); ++i) {
        const CLField *field = fields->GetFieldDefn(i);
        const FieldBaseType type = field->GetFieldType();
        if (type == FieldTypeFID || type == FieldTypeGeometry || !feature->IsFieldModified(i))
            continue;
        if (!m_definition || m_definition->GetFieldIndex(field->GetName().c_str()) < 0)
            continue;
        // The update handle's own index: its definition is the layer's.
        const int k = ogrDefinition->GetFieldIndex(ToOgr(field->GetName()).c_str());
        if (k < 0)
            continue;
        VARIANT value;
        feature->GetField(i, value);
        // An empty value is written as null. The OGR setters convert to the column's own type, so
        // a 64-bit column read as a double takes 42.0 back as 42, and a date read as text is
        // parsed again. A value of a kind not listed here leaves the stored one unchanged.
        if (value.vt == platform::VT_EMPTY)
            ogrFeature->SetFieldNull(k);
        else if (type == FieldTypeInteger && value.vt == platform::VT_I4)
            ogrFeature->SetField(k, value.lVal);
        else if (type == FieldTypeDouble && value.vt == platform::VT_R8)
            ogrFeature->SetField(k, value.dblVal);
        else if (value.vt == platform::VT_BSTR)
            ogrFeature->SetField(k, ToOgr(platform::WideFromBstr(value.bstrVal)).c_str());
        else if (value.vt == platform::VT_I4)
            ogrFeature->SetField(k, value.lVal);
        else if (value.vt == platform::VT_R8)
            ogrFeature->SetField(k, value.dblVal);
        if (value.vt == platform::VT_BSTR && (type == FieldTypeString || type == FieldTypeGeometry))
            platform::VariantClear(&value);
    }
    return ogrFeature;
}

// Posts the buffered edits as one multipart form with the parts serverName, transaction and
// featureData. A service name that cannot be built sends nothing, and its reason is reported like
// that of a refused request.
bool CFeatureClass::SubmitSetFeature() {
    using namespace featureservice;
    const std::wstring &info = m_record->layerInfo;
    Failure failure;
    std::wstring serviceName;
    bool submitted = false;
    if (ServiceName(info, m_layerName, Exchange::Page, serviceName, failure)) {
        // Header and body must use the same boundary. With 123456, parts start with "--123456" and
        // the body ends with "--123456--".
        const std::string boundary = std::to_string(platform::timeGetTime());
        const std::string extraHeader =
            "Content-Type:multipart/form-data;charset=UTF-8; boundary=" + boundary + "\r\n";
        auto part = [&](const char *name, const std::string &value) {
            return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                   "\"\r\n\r\n" + value + "\r\n";
        };
        // The last part is opened by hand, without the helper, because the edit bytes are appended
        // straight to the body.
        std::string body = part("serverName", platform::WideToUtf8(serviceName)) +
                           part("transaction", m_inTransaction ? "true" : "false") + "--" +
                           boundary + "\r\nContent-Disposition: form-data; name=\"featureData\"" +
                           "\r\n\r\n";
        uint32_t length = 0;
        if (const uint8_t *edits = m_editBuffer->BuildEditRequest(length))
            body.append(reinterpret_cast<const char *>(edits), length);
        body += "\r\n--" + boundary + "--\r\n";

        Kelvoran *engine = DataEngineAccess::Current();
        FILEHANDLE handle;
        handle.layer = m_record;
        handle.requestPath = L"/setFeatureData.do";
        // Points into body, so it is set after the last append, which could move the bytes, and
        // body must stay untouched until the exchange is over.
        handle.requestBody = reinterpret_cast<const uint8_t *>(body.data());
        handle.requestBodyLength = static_cast<uint32_t>(body.size());
        handle.extraHeader = extraHeader;
        // A refused exchange is a failed submission, not a success.
        if (!engine || !engine->setFeatureLayerData(handle)) {
            failure = Failure{
                kPageFailed, platform::FormatWide(L"access to layer service:%s feature data,failed",
                                                  info.c_str())};
        } else {
            // An exchange that went through is not enough: the reply itself decides whether the
            // edits count as taken.
            submitted = ReadEditReply(handle.data(), handle.length(), info, failure);
        }
        if (engine)
            engine->CloseHandle(handle);
    }
    // Emptied on failure as well, so refused edits are not sent again with the next one; the
    // caller has to set the features anew.
    m_editBuffer->Clear();
    if (!submitted)
        ReportFailure(failure.message);
    return submitted;
}

int CFeatureClass::StartTransaction() {
    m_inTransaction = 1;
    // A service transaction exists on this side only, as edits held back in the buffer, so there
    // is nothing to send yet.
    if (m_record && m_record->sourceKind == 1)
        return 0;
    if (!m_record || m_record->sourceKind != 0)
        return -1;
    CriticalSectionGuard guard(m_classLock);
    OGRLayer *layer = UpdateLayer();
    QuietGdalErrors quiet;
    return layer && layer->StartTransaction() == OGRERR_NONE ? 0 : -1;
}

int CFeatureClass::CommitTransaction() {
    m_inTransaction = 0;
    // A transaction without edits succeeds without a request.
    if (m_record && m_record->sourceKind == 1)
        return m_editBuffer->IsEmpty() || SubmitSetFeature() ? 0 : -1;
    return EndOgrTransaction(true);
}

int CFeatureClass::RollbackTransaction() {
    m_inTransaction = 0;
    if (m_record && m_record->sourceKind == 1) {
        // Nothing has been sent during the transaction, so dropping the buffer is the whole
        // rollback.
        m_editBuffer->Clear();
        return 0;
    }
    return EndOgrTransaction(false);
}

int CFeatureClass::EndOgrTransaction(bool commit) {
    if (!m_record || m_record->sourceKind != 0)
        return -1;
    CriticalSectionGuard guard(m_classLock);
    // Without an update handle no OGR transaction can have been started here.
    if (!m_updateLayer)
        return -1;
    QuietGdalErrors quiet;
    // Readers kept open across the transaction would keep its counts.
    struct Forget {
        CFeatureClass &owner;
        // Runs on each return below, once the transaction has ended. Being declared last, it is
        // destroyed first, while the class lock is still held.
        ~Forget() { owner.ForgetIdleReaders(); }
    } forget{*this};
    if (!commit)
        return m_updateLayer->RollbackTransaction() == OGRERR_NONE ? 0 : -1;
    if (m_updateLayer->CommitTransaction() != OGRERR_NONE)
        return -1;
    // A failure here comes after the commit went through, so -1 does not mean that the edits were
    // undone.
    return m_updateLayer->SyncToDisk() == OGRERR_NONE ? 0 : -1;
}

void CFeatureClass::ForgetIdleReaders() {
    if (m_source)
        m_source->ForgetIdleDupLayers();
}

// Checks the selected fields first, then the where clause; the first failure ends the check with
// its reason in `message`. A filter with no fields and no clause passes.
bool CFeatureClass::Validate(CSpatialFitler *filter, std::wstring &message) {
    if (!filter) {
        message = L"Filter is NULL pointer";
        return false;
    }
    for (const FldNameTypeStru &entry : filter->GetSelectFields()) {
        // These two kinds are not looked up among the attribute fields of the definition.
        if (entry.type == FieldTypeFID || entry.type == FieldTypeGeometry)
            continue;
        bool found = false;
        for (int32_t i = 0; m_definition && i < m_definition->GetFieldCount() && !found; ++i) {
            const CLField *field = m_definition->GetFieldDefn(i);
            // Name and type must both match, with case: "Name" does not match "NAME", and an
            // integer entry does not match a double field.
            found = field->GetFieldType() == entry.type && field->GetName() == entry.name;
        }
        if (!found) {
            message = platform::FormatWide(L"Field:%s is not exist", entry.name.c_str());
            return false;
        }
    }
    const std::wstring &where = filter->GetWhereClause();
    if (where.empty())
        return true;
    // A scratch definition with the layer's fields, so that the clause can be compiled without
    // touching the layer or reading a feature. The reference taken next is the one whose release
    // below destroys it.
    OGRFeatureDefn *check = new OGRFeatureDefn("");
    check->Reference();
    for (int32_t i = 0; m_definition && i < m_definition->GetFieldCount(); ++i) {
        const CLField *field = m_definition->GetFieldDefn(i);
        bool known = false;
        const OGRFieldType type = OgrTypeForValidation(field->GetFieldType(), known);
        if (!known)
            continue;
        OGRFieldDefn ogrField(ToOgr(field->GetName()).c_str(), type);
        // OGR copies the field definition, so the local one may go at the end of the pass.
        check->AddFieldDefn(&ogrField);
    }
    const int result = gdalbuild::Compile2(check, ToOgr(where).c_str());
    // Released before the result is tested, so both outcomes free it.
    check->Release();
    if (result != 0) {
        message = platform::FormatWide(L"SQL WhereClause:%s is not Validate", where.c_str());
        return false;
    }
    return true;
}
