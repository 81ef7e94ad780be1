#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLField.h"
#include "platform/oleaut/OleAuto.h"

class FeatureDefn;

// Readers of the feature web service's replies (bytes from the network: every
// length is checked against what was received) and the codes of its
// exchanges.
namespace featureservice {

inline constexpr long kEmptyServiceName = 0x800407D1L;
inline constexpr long kBadServiceName = 0x800407D2L;
inline constexpr long kCheckWordMismatch = 0x800407D3L;
inline constexpr long kNoFields = 0x800407DEL;
inline constexpr long kDefinitionFailed = 0x800407E0L;
inline constexpr long kPageFailed = 0x800407E5L;

// Which exchange a status belongs to: the texts differ, and status 11 is a
// failure of pages and edits only.
enum class Exchange { Definition, Page };

struct Failure {
    long code = 0;
    std::wstring message;
};

// The service name of a layer information "service@server": the text before
// the last at sign. False with the failure for an empty text or one without
// a name.
bool ServiceName(const std::wstring &layerInfo, const std::wstring &layerName, Exchange exchange,
                 std::wstring &name, Failure &failure);

// The code and text of a reply status (0 when the status is a success).
Failure StatusFailure(int status, Exchange exchange, const std::wstring &layerInfo);

struct Definition {
    std::wstring fidField;
    bool hasShape = false;
    ObjectTypeCode shapeType = ObjectTypeNone;
    std::vector<CLField> fields;
};

// Shape type of an Oracle SDO_GTYPE text (null or not a number: none).
ObjectTypeCode ShapeTypeOfGType(const char *gtype);

bool ReadDefinitionReply(const uint8_t *data, size_t length, const std::wstring &layerInfo,
                         Definition &definition, Failure &failure);

struct PageRecord {
    int32_t fid = -1;
    bool hasGeometry = false;
    std::string geometry;
    // Owned until taken (a text is freed with the record otherwise).
    std::vector<platform::VARIANT> values;
};

struct Page {
    Page() = default;
    Page(const Page &) = delete;
    Page &operator=(const Page &) = delete;
    ~Page();

    int32_t count = 0;
    std::wstring queryId;
    int32_t total = 0;
    std::vector<PageRecord> records;
};

// Reads a page whose records carry one value per field of `fields`, and a
// geometry length when `withGeometry`; no records in count-only mode.
bool ReadPageReply(const uint8_t *data, size_t length, const std::wstring &layerInfo,
                   const FeatureDefn *fields, bool withGeometry, bool countOnly, Page &page,
                   Failure &failure);

// The header of an edit reply: its check word against the bytes received.
bool ReadEditReply(const uint8_t *data, size_t length, const std::wstring &layerInfo,
                   Failure &failure);

} // namespace featureservice
