#include "FeatureTestSupport.h"

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLFeature.h"
#include "FeatureClass/CLField.h"
#include "FeatureClass/CSpatialCursor.h"
#include "FeatureClass/DataEngineAccess.h"
#include "FeatureClass/FeatureDefn.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/FeatureServiceExchange.h"
#include "platform/dataengine/FeatureServiceWire.h"
#include "platform/oleaut/OleAuto.h"

namespace test {

// GDAL's drivers must be registered before this call. Destroying the returned pointer closes the
// dataset, which writes out what is still pending.
std::unique_ptr<GDALDataset> OpenForUpdate(const std::filesystem::path &gpkg) {
    return std::unique_ptr<GDALDataset>(static_cast<GDALDataset *>(GDALOpenEx(
        gpkg.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr)));
}

bool AddSquares(GDALDataset &dataset, bool bigField) {
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    OGRLayer *squares = dataset.CreateLayer("squares", &wgs84, wkbPolygon, nullptr);
    if (!squares)
        return false;
    OGRFieldDefn big("BIG", OFTInteger64);
    if (bigField && squares->CreateField(&big) != OGRERR_NONE)
        return false;
    for (int i = 0; i < 3; ++i) {
        OGRFeature feature(squares->GetLayerDefn());
        // The cast comes before the shift because 2^40 does not fit a 32-bit int. The low bits are
        // zero, so OR acts as addition: i = 2 gives 2^40 + 2.
        if (bigField)
            feature.SetField("BIG", static_cast<GIntBig>(1) << 40 | i);
        // For i = 1 the ring runs (10 0, 20 0, 20 10, 10 10, 10 0), so neighbouring squares share
        // an edge.
        const std::string x0 = std::to_string(10 * i), x1 = std::to_string(10 * i + 10);
        const std::string wkt = "POLYGON ((" + x0 + " 0," + x1 + " 0," + x1 + " 10," + x0 +
                                " 10," + x0 + " 0))";
        OGRGeometry *square = nullptr;
        OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &square);
        // The feature takes ownership of the geometry, so it must not be deleted here.
        feature.SetGeometryDirectly(square);
        if (squares->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    return true;
}

// Only exceptions of type long are turned into a result; others pass through to the test.
long NextFeatureCode(CSpatialCursor &cursor) {
    try {
        cursor.NextFeatureOne();
    } catch (long code) {
        return code;
    }
    return 0;
}

std::vector<std::pair<std::wstring, int32_t>> FieldsOf(CFeatureClass *featureClass) {
    std::vector<std::pair<std::wstring, int32_t>> fields;
    FeatureDefn *definition = featureClass->GetFeatureDefn();
    for (int32_t i = 0; i < definition->GetFieldCount(); ++i)
        fields.emplace_back(definition->GetFieldDefn(i)->GetName(),
                            definition->GetFieldDefn(i)->GetFieldType());
    return fields;
}

namespace editwire {

std::string BigEndian(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(value >> (24 - 8 * i));
    return bytes;
}

CLFeature *IdEdit(CFeatureClass &featureClass, int32_t fid, int32_t id) {
    CLFeature *edit = featureClass.CreateFeature();
    edit->SetFID(fid);
    platform::VARIANT value;
    platform::VariantInit(&value);
    // The type tag must agree with the union member filled in next, since readers choose the
    // member by it.
    value.vt = platform::VT_I4;
    value.lVal = id;
    edit->SetField(L"ID", value);
    return edit;
}

CLFeature *NameEdit(CFeatureClass &featureClass, const std::wstring &name) {
    CLFeature *edit = featureClass.CreateFeature();
    platform::VARIANT value;
    platform::VariantInit(&value);
    value.vt = platform::VT_BSTR;
    value.bstrVal = platform::SysAllocStringFromWide(name);
    edit->SetField(L"NAME", value);
    return edit;
}

std::string IdEditData(int32_t fid, int32_t id) {
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    const std::string record = std::string("\0\x01\0\x63", 4) + BigEndian(4) +
                               BigEndian(static_cast<uint32_t>(fid)) +
                               std::string("\0\x1f\0\0", 4) + BigEndian(4) +
                               BigEndian(static_cast<uint32_t>(id));
    // The total counts the header too: 24 record bytes + 18 header bytes = 42. The same 18 is
    // written below as the record's offset.
    const uint32_t total = static_cast<uint32_t>(record.size()) + 14 + 4;
    return BigEndian(total) + BigEndian(featurewire::CheckWord(total)) + std::string(2, '\0') +
           BigEndian(1) + BigEndian(18) + record;
}

std::string NamedRecordWithoutFid(const std::string &utf8) {
    // All bits set stands where a FID's length would be, and no FID bytes follow. The text's
    // length counts UTF-8 bytes, not characters.
    return std::string("\0\x01\0\x63", 4) + BigEndian(0xFFFFFFFF) +
           std::string("\0\x0b\0\x01", 4) + BigEndian(static_cast<uint32_t>(utf8.size())) + utf8;
}

std::string EditRequestBody(const std::string &b, const std::string &serverName,
                            const std::string &featureData) {
    return "--" + b + "\r\nContent-Disposition: form-data; name=\"serverName\"\r\n\r\n" +
           serverName + "\r\n" + "--" + b +
           "\r\nContent-Disposition: form-data; name=\"transaction\"\r\n\r\nfalse\r\n" + "--" +
           b + "\r\nContent-Disposition: form-data; name=\"featureData\"\r\n\r\n" +
           featureData + "\r\n--" + b + "--\r\n";
}

} // namespace editwire

// A refused call is still counted and still sets the result code. Otherwise callers get a pointer
// to the engine's own record, valid only while the engine lives.
FEATUREINFO *FakeDataEngine::registerFeatureLayer(const std::wstring &layerInfo,
                                                  const std::wstring &password, long &result) {
    ++registrations;
    lastLayerInfo = layerInfo;
    lastPassword = password;
    result = resultCode;
    return refuse ? nullptr : &record;
}

bool ServiceEngine::getFeatureLayerDefine(FILEHANDLE &handle, const std::wstring &path,
                                          const std::wstring &name) {
    return featureexchange::GetDefinition(handle, path, name);
}

bool ServiceEngine::getFeatureLayerData(FILEHANDLE &handle, const std::wstring &query,
                                        const std::wstring &where, const std::wstring &srs,
                                        const std::wstring &geometry, const std::wstring &fields) {
    return featureexchange::GetPage(handle, query, where, srs, geometry, fields);
}

bool ServiceEngine::setFeatureLayerData(FILEHANDLE &handle) {
    // Header and body are copied before submitting, so they are kept even if the exchange fails,
    // and equal indexes in the two lists belong to one edit.
    extraHeaders.push_back(handle.extraHeader);
    bodies.emplace_back(reinterpret_cast<const char *>(handle.requestBody),
                        handle.requestBodyLength);
    return featureexchange::SubmitEdits(handle);
}

bool ServiceEngine::CloseHandle(FILEHANDLE &handle) {
    handle.init();
    return true;
}

namespace {
Kelvoran *g_engine = nullptr;
} // namespace

ScopedDataEngine::ScopedDataEngine(Kelvoran *engine) {
    // The pointer is set before the lookup that reads it is installed. The engine is not owned and
    // must outlive this object.
    g_engine = engine;
    DataEngineAccess::SetLookup([] { return g_engine; });
}

// Clears the lookup instead of restoring an earlier one, so two of these objects must not overlap.
ScopedDataEngine::~ScopedDataEngine() {
    DataEngineAccess::SetLookup(nullptr);
    g_engine = nullptr;
}

} // namespace test
