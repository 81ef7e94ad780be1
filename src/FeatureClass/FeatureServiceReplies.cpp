/*
 * Decodes the binary replies of the feature service into definitions and pages, and turns what
 * went wrong into a code with a text. The three reply readers first go through ReadHeader, which
 * tests the check word and maps the status, and touch the body only when it succeeds. Several
 * values are read in a row and Failed is asked afterwards, before they are relied on. After a
 * failure the output object may hold what was read up to that point.
 */
#include "FeatureClass/FeatureServiceReplies.h"

#include <cstdlib>

#include "FeatureClass/FeatureDefn.h"
#include "platform/dataengine/FeatureServiceWire.h"
#include "platform/text/Utf16.h"
#include "platform/text/WideFormat.h"

namespace featureservice {

namespace {

using platform::VARIANT;

// Indexed by status - 1, so the order must follow the service's status numbers: status 7 gives the
// text about the empty query result.
const wchar_t *const kStatusReasons[] = {
    L"service does't exist",
    L"is not a feature service",
    L"datasource does't exist",
    L"fail to connect to gis datasource",
    L"layer does't exist",
    L"query failed(server side exception)",
    L"query result is empty under this query condition",
    L"attribute filter illegal",
    L"spatial filter illegal",
    L"wkt of filter crs is illegal",
    L"session time out",
};

Failure Make(long code, const std::wstring &message) {
    return Failure{code, message};
}

// Length, check word and status; false with the failure when the check
// word does not match `expectedLength` or the status is a failure.
bool ReadHeader(featurewire::Reader &reader, const std::wstring &layerInfo, Exchange exchange,
                bool againstReceived, size_t received, Failure &failure) {
    const uint32_t total = reader.UInt32();
    const uint32_t check = reader.UInt32();
    const int16_t status = reader.Int16();
    // An edit reply is checked against the number of bytes received, a definition or page reply
    // against the length it states itself.
    const uint32_t expected = againstReceived ? static_cast<uint32_t>(received) : total;
    if (reader.Failed() || check != featurewire::CheckWord(expected)) {
        failure =
            Make(kCheckWordMismatch,
                 exchange == Exchange::Definition
                     ? platform::FormatWide(
                           L"access service :%s layer definition,failure check code returned",
                           layerInfo.c_str())
                     : platform::FormatWide(
                           L"access to layer service:%s featue data,check code returned error",
                           layerInfo.c_str()));
        return false;
    }
    // StatusFailure gives code 0 for a success, which also resets whatever the caller's failure
    // held before.
    failure = StatusFailure(status, exchange, layerInfo);
    return failure.code == 0;
}

std::wstring FromUtf8(const std::string &bytes) {
    return platform::Utf8ToWide(bytes);
}

} // namespace

bool ServiceName(const std::wstring &layerInfo, const std::wstring &layerName, Exchange exchange,
                 std::wstring &name, Failure &failure) {
    if (layerInfo.empty()) {
        failure =
            Make(kEmptyServiceName, platform::FormatWide(exchange == Exchange::Definition
                                                             ? L"layer:%s service name is empty"
                                                             : L"layer :%s service name empty",
                                                         layerName.c_str()));
        return false;
    }
    // Splitting at the last at sign lets the name contain one itself: "a@b@host" gives "a@b". With
    // the sign at position 0 there would be no name.
    const size_t at = layerInfo.rfind(L'@');
    if (at == std::wstring::npos || at == 0) {
        failure =
            Make(kBadServiceName, platform::FormatWide(exchange == Exchange::Definition
                                                           ? L"service name :%s illegal"
                                                           : L"layer service name :%s illegal",
                                                       layerInfo.c_str()));
        return false;
    }
    name = layerInfo.substr(0, at);
    return true;
}

Failure StatusFailure(int status, Exchange exchange, const std::wstring &layerInfo) {
    const int last = exchange == Exchange::Definition ? 10 : 11;
    // A status outside the range, 0 and negative ones included, counts as success; so does 11 for
    // a definition.
    if (status < 1 || status > last)
        return {};
    // Statuses 1 to 10 become 0x800407D4 to 0x800407DD. Status 11 would land on 0x800407DE, which
    // is kNoFields, so it has a code of its own.
    const long code = status == 11 ? 0x800407E6L : 0x800407D4L + (status - 1);
    const wchar_t *what = exchange == Exchange::Definition ? L"layer definition" : L"layer data";
    return Make(code, platform::FormatWide(L"access service:%s %s,%s", layerInfo.c_str(), what,
                                           kStatusReasons[status - 1]));
}

ObjectTypeCode ShapeTypeOfGType(const char *gtype) {
    // The first digit is the number of dimensions and the last two are the geometry kind, so 2003
    // and 3003 are both polygons. Multipolygons (2007, 3007) share the polygon shape, and
    // multipoints (2005, 3005) the point shape. A text without a leading number gives 0 and ends
    // in the default.
    switch (gtype ? std::atoi(gtype) : 0) {
    case 2001:
    case 2005:
    case 3001:
    case 3005:
        return ObjectTypePoint;
    case 2002:
    case 3002:
        return ObjectTypeLine;
    case 2003:
    case 2007:
    case 3003:
    case 3007:
        return ObjectTypePolygon;
    case 2006:
    case 3006:
        return ObjectTypeMultiLine;
    default:
        return ObjectTypeNone;
    }
}

bool ReadDefinitionReply(const uint8_t *data, size_t length, const std::wstring &layerInfo,
                         Definition &definition, Failure &failure) {
    featurewire::Reader reader(data, length);
    if (!ReadHeader(reader, layerInfo, Exchange::Definition, false, length, failure))
        return false;
    const int32_t count = reader.Int32();
    if (reader.Failed() || count < 1) {
        failure =
            Make(kNoFields, platform::FormatWide(L"access service:%s layer,number of field is zero",
                                                 layerInfo.c_str()));
        return false;
    }
    // Reset only after the field count has proved usable: an earlier failure leaves the caller's
    // definition untouched, a later one leaves the fields read so far.
    definition = Definition();
    for (int32_t i = 0; i < count; ++i) {
        const int16_t type = reader.Int16();
        const std::string name = reader.Bytes(reader.Int32());
        if (reader.Failed()) {
            failure =
                Make(kDefinitionFailed,
                     platform::FormatWide(L"access service:%s layer,failed", layerInfo.c_str()));
            return false;
        }
        if (type == FieldTypeFID) {
            definition.fidField = FromUtf8(name);
        } else if (type == FieldTypeGeometry) {
            definition.hasShape = true;
            // In a geometry entry the name text carries the geometry type number, so it is not
            // stored as a field name.
            definition.shapeType = ShapeTypeOfGType(name.c_str());
        } else {
            definition.fields.emplace_back(static_cast<FieldBaseType>(type), FromUtf8(name));
        }
    }
    return true;
}

// Frees the values still in the records. Code that takes a value out must leave its slot empty, or
// the text would be freed twice.
Page::~Page() {
    for (PageRecord &record : records)
        for (VARIANT &value : record.values)
            platform::VariantClear(&value);
}

namespace {

// Reads one value as a length followed by its data; length -1 gives an empty variant. For numbers
// the length only tells null from present, and the width read follows from the field type. The
// variant's type is set after its data, so a text cut short stays empty.
VARIANT ReadValue(featurewire::Reader &reader, FieldBaseType type) {
    VARIANT value;
    platform::VariantInit(&value);
    switch (type) {
    case FieldTypeString:
    case FieldTypeDateTime:
    case FieldTypeDate:
    case FieldTypeTime: {
        const int32_t size = reader.Int32();
        if (size == -1 || reader.Failed())
            break;
        // Length 0 is a text without characters, which stays distinct from the null that -1 stands
        // for.
        const std::string text = size > 0 ? reader.Bytes(size) : std::string();
        if (reader.Failed())
            break;
        value.vt = platform::VT_BSTR;
        value.bstrVal = platform::SysAllocStringFromWide(FromUtf8(text));
        break;
    }
    case FieldTypeInteger:
        if (reader.Int32() != -1 && !reader.Failed()) {
            value.lVal = reader.Int32();
            value.vt = platform::VT_I4;
        }
        break;
    case FieldTypeSingle:
        if (reader.Int32() != -1 && !reader.Failed()) {
            value.fltVal = reader.Float();
            value.vt = platform::VT_R4;
        }
        break;
    case FieldTypeDouble:
        if (reader.Int32() != -1 && !reader.Failed()) {
            value.dblVal = reader.Double();
            value.vt = platform::VT_R8;
        }
        break;
    // A type without a case takes nothing from the stream and gives an empty variant.
    default:
        break;
    }
    // A number cut off midway already has its type set and is made empty again. A text is exempt,
    // because overwriting it would lose the string without freeing it.
    if (reader.Failed() && value.vt != platform::VT_BSTR)
        platform::VariantInit(&value);
    return value;
}

} // namespace

bool ReadPageReply(const uint8_t *data, size_t length, const std::wstring &layerInfo,
                   const FeatureDefn *fields, bool withGeometry, bool countOnly, Page &page,
                   Failure &failure) {
    featurewire::Reader reader(data, length);
    if (!ReadHeader(reader, layerInfo, Exchange::Page, false, length, failure))
        return false;
    const Failure truncated =
        Make(kPageFailed, platform::FormatWide(L"access to layer service:%s feature data,failed",
                                               layerInfo.c_str()));
    page.count = reader.Int32();
    page.queryId = FromUtf8(reader.Bytes(reader.Int32()));
    page.total = reader.Int32();
    if (reader.Failed()) {
        failure = truncated;
        return false;
    }
    // Count and total are already filled in; the record list stays empty.
    if (countOnly)
        return true;
    const int32_t fieldCount = fields ? fields->GetFieldCount() : 0;
    // A count of zero or less gives no records. Each record is filled in place, so on a truncated
    // reply the page already owns the values read and its destructor frees them.
    for (int32_t i = 0; i < page.count; ++i) {
        PageRecord &record = page.records.emplace_back();
        // The first number is the length of the FID; at -1 no FID follows and the record keeps -1.
        if (reader.Int32() != -1)
            record.fid = reader.Int32();
        if (withGeometry) {
            const int32_t size = reader.Int32();
            if (size >= 1) {
                record.geometry = reader.Bytes(size);
                record.hasGeometry = true;
            }
        }
        // Nothing in the stream names a field, so `fields` must have the order and types of the
        // values in the reply; otherwise this and all later reads are misaligned.
        for (int32_t f = 0; f < fieldCount && !reader.Failed(); ++f)
            record.values.push_back(ReadValue(reader, fields->GetFieldDefn(f)->GetFieldType()));
        if (reader.Failed()) {
            failure = truncated;
            return false;
        }
    }
    return true;
}

bool ReadEditReply(const uint8_t *data, size_t length, const std::wstring &layerInfo,
                   Failure &failure) {
    featurewire::Reader reader(data, length);
    // Read as a page exchange, so status 11 is a failure here and the texts speak of layer data.
    return ReadHeader(reader, layerInfo, Exchange::Page, true, length, failure);
}

} // namespace featureservice
