#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataengine/Kelvoran.h"
#include "support/NullDataEngine.h"
#include "support/PointsDataset.h"

namespace test {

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
