#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dataengine/Kelvoran.h"
#include "support/NullDataEngine.h"
#include "support/PointsDataset.h"

class CFeatureClass;
class CLFeature;
class CSpatialCursor;

namespace test {

// A GeoPackage GDAL opened for update, to add layers; null when it refuses.
std::unique_ptr<GDALDataset> OpenForUpdate(const std::filesystem::path &gpkg);
// Adds layer "squares" in WGS 84: three 10-degree squares whose lower left
// corners are (10 i, 0), i = 0..2; with `bigField`, a 64-bit integer field
// "BIG" holding 2^40 + i. False when GDAL refuses.
bool AddSquares(GDALDataset &dataset, bool bigField);

// The code the cursor's next fetch raises; 0 when it raises none.
long NextFeatureCode(CSpatialCursor &cursor);

// A class's fields as (name, field base type), in order.
std::vector<std::pair<std::wstring, int32_t>> FieldsOf(CFeatureClass *featureClass);

// What the feature web service's edits carry, built by hand from the wire
// format so that tests check the class's bytes against an independent copy.
namespace editwire {
// A 32-bit value as the service's messages carry it, most significant first.
std::string BigEndian(uint32_t value);
// A new feature of the class that sets field "ID" to `id`, with FID `fid`.
// The test releases it.
CLFeature *IdEdit(CFeatureClass &featureClass, int32_t fid, int32_t id);
// A new feature of the class without a FID that sets field "NAME" to the
// text. The test releases it.
CLFeature *NameEdit(CFeatureClass &featureClass, const std::wstring &name);
// The featureData of IdEdit(fid, id) alone: the header (total, check word,
// status 0, one record, its offset) and the record (FID entry, then field 0
// as a 32-bit integer).
std::string IdEditData(int32_t fid, int32_t id);
// The bytes of a record without a FID whose field 1 is the text, as it
// stands within a featureData.
std::string NamedRecordWithoutFid(const std::string &utf8);
// The multipart body of an edit request, byte for byte, with boundary `b`.
std::string EditRequestBody(const std::string &b, const std::string &serverName,
                            const std::string &featureData);
} // namespace editwire

// The private server of the test run (scripts/pgtest.sh); none when it is
// not running because the server programs are missing.
inline std::optional<std::map<std::string, std::string>> PostgresFixture() {
    return ReadPostgresFixture(ORBELUNE_PGTEST_STATE);
}

// A data engine that answers feature-layer registrations from a record of
// its own, counts them, and fails every other call.
class FakeDataEngine : public NullDataEngine {
public:
    FEATUREINFO record;
    long resultCode = 0;
    bool refuse = false;
    int registrations = 0;

    FEATUREINFO *registerFeatureLayer(const std::wstring &layerInfo, const std::wstring &password,
                                      long &result) override;

    std::wstring lastLayerInfo;
    std::wstring lastPassword;
};

// A data engine whose feature web-service exchanges go over HTTP to the
// layer record's server, keeping what the class handed over for an edit
// byte for byte.
class ServiceEngine : public FakeDataEngine {
public:
    bool getFeatureLayerDefine(FILEHANDLE &handle, const std::wstring &path,
                               const std::wstring &name) override;
    bool getFeatureLayerData(FILEHANDLE &handle, const std::wstring &query,
                             const std::wstring &where, const std::wstring &srs,
                             const std::wstring &geometry, const std::wstring &fields) override;
    bool setFeatureLayerData(FILEHANDLE &handle) override;
    bool CloseHandle(FILEHANDLE &handle) override;

    std::vector<std::string> extraHeaders;
    std::vector<std::string> bodies;
};

// Installs the engine as the current window's for the object's life.
class ScopedDataEngine {
public:
    explicit ScopedDataEngine(Kelvoran *engine);
    ~ScopedDataEngine();
    ScopedDataEngine(const ScopedDataEngine &) = delete;
    ScopedDataEngine &operator=(const ScopedDataEngine &) = delete;
};

} // namespace test
