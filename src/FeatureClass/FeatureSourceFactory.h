#pragma once

#include <map>
#include <string>

#include "FeatureClass/FeatureSourceTypes.h"
#include "core/Export.h"
#include "platform/sync/CriticalSection.h"

class FeatureSource;

// Makes feature sources from their parts or a connection string and keeps
// each for the rest of the process under its key (the connection string;
// for a served layer with a password the string, "," and the password). A
// source is validated, and so reconnected when needed, at every hand-out.
// Every operation is serialised by the factory's (re-entrant) lock.
class ORBELUNE_API FeatureSourceFactory {
public:
    static FeatureSourceFactory &Instance();
    FeatureSourceFactory(const FeatureSourceFactory &) = delete;
    FeatureSourceFactory &operator=(const FeatureSourceFactory &) = delete;

    FeatureSource *CreateSHPFeatureSource(const std::wstring &path);
    FeatureSource *CreateSdeFeatureSource(const std::wstring &server, const std::wstring &instance,
                                          const std::wstring &database, const std::wstring &user,
                                          const std::wstring &password,
                                          const std::wstring &version);
    FeatureSource *CreateWFSFeatureSource(const std::wstring &first, const std::wstring &second,
                                          const std::wstring &third, const std::wstring &fourth);
    // The fourth argument is not part of the string.
    FeatureSource *CreateOCIFeatureSource(const std::wstring &host, const std::wstring &port,
                                          const std::wstring &service, const std::wstring &unused,
                                          const std::wstring &user, const std::wstring &password);
    FeatureSource *CreateMSSpatialFeatureSource(const std::wstring &server,
                                                const std::wstring &database,
                                                const std::wstring &user,
                                                const std::wstring &password,
                                                zkMSSQLAuthenticationMode mode);
    FeatureSource *CreatePostGISFeatureSource(const std::wstring &host, const std::wstring &port,
                                              const std::wstring &database,
                                              const std::wstring &user,
                                              const std::wstring &password);
    FeatureSource *CreateVQSFeatureSource(const std::wstring &server, const std::wstring &port,
                                          const std::wstring &service,
                                          const std::wstring &password);

    // The kind taken from the string: an existing path is a shapefile,
    // otherwise the text before the first colon names it.
    FeatureSource *CreateFeatureSource(const std::wstring &connection);
    // The cached source of the key, or one made from the connection string
    // when there is no password.
    FeatureSource *GetFeatureSourceByConnStr(const wchar_t *connection, const wchar_t *password);
    // The source of a layer information; the layer name goes to `layerName`.
    FeatureSource *GetFeatureSourceByLayerInfo(const wchar_t *layerInfo, std::wstring &layerName,
                                               const wchar_t *password);
    // Splits a layer information into connection string and layer name: 1
    // when split, 0 when not.
    static int SplitLayerInfoStr(const wchar_t *layerInfo, std::wstring &connection,
                                 std::wstring &layerName);
    // Sources stay cached for the process: answers 0 and releases nothing.
    int ReleaseFeatureSource(const std::wstring &connection);

    // Connection strings and keys the creation operations use.
    static std::wstring SdeConnection(const std::wstring &server, const std::wstring &instance,
                                      const std::wstring &database, const std::wstring &user,
                                      const std::wstring &password, const std::wstring &version);
    static std::wstring OciConnection(const std::wstring &host, const std::wstring &port,
                                      const std::wstring &service, const std::wstring &user,
                                      const std::wstring &password);
    static std::wstring MSSpatialConnection(const std::wstring &server,
                                            const std::wstring &database, const std::wstring &user,
                                            const std::wstring &password,
                                            zkMSSQLAuthenticationMode mode);
    static std::wstring PostGISConnection(const std::wstring &host, const std::wstring &port,
                                          const std::wstring &database, const std::wstring &user,
                                          const std::wstring &password);
    static std::wstring ServedConnection(const std::wstring &server, const std::wstring &port,
                                         const std::wstring &service);
    static std::wstring SourceKey(const std::wstring &connection, const std::wstring &password);

private:
    FeatureSourceFactory() = default;
    ~FeatureSourceFactory();

    // The cached source of the key, made with the kind when absent, validated.
    FeatureSource *HandOut(const std::wstring &key, const std::wstring &connection,
                           zkFeatureSourceType kind, const std::wstring &password);

    std::map<std::wstring, FeatureSource *> m_sources;
    platform::CriticalSection m_lock;
};
