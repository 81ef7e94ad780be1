/*
 * Builds connection strings for several kinds of vector data, keeps one FeatureSource per key, and
 * takes stored layer informations apart again. The Create methods make a string and pass it to
 * HandOut, which looks up or makes the source and validates it. GetFeatureSourceByLayerInfo goes
 * the other way: SplitLayerInfoStr yields connection and layer name, and GetFeatureSourceByConnStr
 * searches the map before CreateFeatureSource derives a kind from the text. Builders and splitter
 * therefore have to agree on the exact text, because the connection string is the map key. Lookups
 * nest inside each other while holding m_lock, so that lock must stay re-entrant.
 */
#include "FeatureClass/FeatureSourceFactory.h"

#include <filesystem>
#include <system_error>

#include "FeatureClass/FeatureSource.h"
#include "FeatureClass/SourceText.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "platform/text/Utf16.h"

namespace {

// The error_code overload reports a failed file system query as false instead of throwing. A
// directory counts as existing too.
bool PathExists(const std::wstring &path) {
    std::error_code error;
    return !path.empty() &&
           std::filesystem::exists(std::filesystem::path(platform::WideToUtf8(path)), error);
}

size_t CountOf(const std::wstring &text, wchar_t c) {
    size_t count = 0;
    for (const wchar_t each : text)
        count += each == c ? 1 : 0;
    return count;
}

std::wstring Trim(const std::wstring &text) {
    const size_t begin = text.find_first_not_of(L" \t\r\n");
    // Blank or empty text has to leave here: substr with npos as its start would throw.
    if (begin == std::wstring::npos)
        return {};
    const size_t end = text.find_last_not_of(L" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

} // namespace

FeatureSourceFactory &FeatureSourceFactory::Instance() {
    // Constructed at the first call, which C++ guarantees to happen once even with several
    // threads, and destroyed at process exit.
    static FeatureSourceFactory factory;
    return factory;
}

FeatureSourceFactory::~FeatureSourceFactory() {
    // The map holds plain pointers that the factory owns. Pointers handed out earlier end here, so
    // callers must neither delete them nor use them after the factory is gone.
    for (auto &[key, source] : m_sources)
        source->Release();
    m_sources.clear();
}

std::wstring
FeatureSourceFactory::SdeConnection(const std::wstring &server, const std::wstring &instance,
                                    const std::wstring &database, const std::wstring &user,
                                    const std::wstring &password, const std::wstring &version) {
    // The empty sixth field is the layer slot of the SDE syntax.
    return L"SDE:" + server + L"," + instance + L"," + database + L"," + user + L"," + password +
           L",," + version;
}

std::wstring FeatureSourceFactory::OciConnection(const std::wstring &host, const std::wstring &port,
                                                 const std::wstring &service,
                                                 const std::wstring &user,
                                                 const std::wstring &password) {
    return L"OCI:" + user + L"/" + password + L"@" + host + L":" + port + L"/" + service;
}

std::wstring FeatureSourceFactory::MSSpatialConnection(const std::wstring &server,
                                                       const std::wstring &database,
                                                       const std::wstring &user,
                                                       const std::wstring &password,
                                                       zkMSSQLAuthenticationMode mode) {
    // Kept exactly so (blank after the first semicolon only): the cache
    // compares the strings exactly.
    if (mode == zkMSSQLTrustedConnection)
        return L"MSSQL:server=" + server + L"; database=" + database + L";trusted_connection=yes";
    if (mode == zkMSSQLUserPassword)
        return L"MSSQL:server=" + server + L"; database=" + database + L";uid=" + user + L";pwd=" +
               password;
    return {};
}

std::wstring FeatureSourceFactory::PostGISConnection(const std::wstring &host,
                                                     const std::wstring &port,
                                                     const std::wstring &database,
                                                     const std::wstring &user,
                                                     const std::wstring &password) {
    // PostgreSQL's key=value syntax separates pairs by blanks, so a value that contains a blank
    // has to be quoted to stay in one piece.
    return L"PG:dbname=" + QuotePostgresValue(database) + L" host=" + QuotePostgresValue(host) +
           L" port=" + QuotePostgresValue(port) + L" user=" + QuotePostgresValue(user) +
           L" password=" + QuotePostgresValue(password);
}

std::wstring FeatureSourceFactory::ServedConnection(const std::wstring &server,
                                                    const std::wstring &port,
                                                    const std::wstring &service) {
    return service + L"@" + server + L":" + port;
}

std::wstring FeatureSourceFactory::SourceKey(const std::wstring &connection,
                                             const std::wstring &password) {
    // "roads@host:80" with password "pw" gives "roads@host:80,pw". CreateVQSFeatureSource stores
    // under this key and GetFeatureSourceByConnStr searches with it, so both must go on using this
    // method.
    return password.empty() ? connection : connection + L"," + password;
}

FeatureSource *FeatureSourceFactory::HandOut(const std::wstring &key,
                                             const std::wstring &connection,
                                             zkFeatureSourceType kind,
                                             const std::wstring &password) {
    // Held through IsValid as well, so a slow connection attempt makes other callers of the
    // factory wait.
    platform::CriticalSectionGuard lock(m_lock);
    // A reference to the map slot: a new key starts as null and the assignment below fills the map
    // itself. Connection, kind and password count only when the source is made; a later call with
    // the same key gets the existing source whatever it passes.
    FeatureSource *&source = m_sources[key];
    if (!source)
        source = new FeatureSource(connection.c_str(), kind, password.c_str());
    // An invalid source stays cached and is validated again next time.
    return source->IsValid() ? source : nullptr;
}

FeatureSource *FeatureSourceFactory::CreateSHPFeatureSource(const std::wstring &path) {
    // The text is the key exactly as given, so "/data/a.shp" and "SHP:/data/a.shp" become two
    // separate sources.
    return HandOut(path, path, zkShapefileSource, L"");
}

FeatureSource *FeatureSourceFactory::CreateSdeFeatureSource(
    const std::wstring &server, const std::wstring &instance, const std::wstring &database,
    const std::wstring &user, const std::wstring &password, const std::wstring &version) {
    const std::wstring connection =
        SdeConnection(server, instance, database, user, password, version);
    // User and password are already part of the string, so the password argument stays empty and
    // different logins get different keys.
    return HandOut(connection, connection, zkSdeSource, L"");
}

FeatureSource *FeatureSourceFactory::CreateWFSFeatureSource(const std::wstring &first,
                                                            const std::wstring &second,
                                                            const std::wstring &third,
                                                            const std::wstring &fourth) {
    const std::wstring connection = L"WFS:" + first + L"," + second + L"," + third + L"," + fourth;
    return HandOut(connection, connection, zkWfsSource, L"");
}

FeatureSource *FeatureSourceFactory::CreateOCIFeatureSource(
    const std::wstring &host, const std::wstring &port, const std::wstring &service,
    const std::wstring &, const std::wstring &user, const std::wstring &password) {
    const std::wstring connection = OciConnection(host, port, service, user, password);
    return HandOut(connection, connection, zkOciSource, L"");
}

FeatureSource *FeatureSourceFactory::CreateMSSpatialFeatureSource(const std::wstring &server,
                                                                  const std::wstring &database,
                                                                  const std::wstring &user,
                                                                  const std::wstring &password,
                                                                  zkMSSQLAuthenticationMode mode) {
    const std::wstring connection = MSSpatialConnection(server, database, user, password, mode);
    return HandOut(connection, connection, zkMSSpatialSource, L"");
}

FeatureSource *FeatureSourceFactory::CreatePostGISFeatureSource(const std::wstring &host,
                                                                const std::wstring &port,
                                                                const std::wstring &database,
                                                                const std::wstring &user,
                                                                const std::wstring &password) {
    const std::wstring connection = PostGISConnection(host, port, database, user, password);
    return HandOut(connection, connection, zkPostGISSource, L"");
}

FeatureSource *FeatureSourceFactory::CreateVQSFeatureSource(const std::wstring &server,
                                                            const std::wstring &port,
                                                            const std::wstring &service,
                                                            const std::wstring &password) {
    const std::wstring connection = ServedConnection(server, port, service);
    // The served string does not contain the password, which is why it is passed on its own and
    // joined to the key.
    return HandOut(SourceKey(connection, password), connection, zkServedLayerSource, password);
}

FeatureSource *FeatureSourceFactory::CreateFeatureSource(const std::wstring &connection) {
    platform::CriticalSectionGuard lock(m_lock);
    // Tested before the prefix, because a Windows path such as C:\data\a.shp has a colon too. If
    // the source does not validate, the text still gets its chance as a prefixed string.
    if (PathExists(connection))
        if (FeatureSource *source = CreateSHPFeatureSource(connection))
            return source;
    const size_t colon = connection.find(L':');
    if (colon == std::wstring::npos || colon < 1)
        return nullptr;
    // Upper case serves the comparison only. The key keeps the caller's spelling, so "pg:" and
    // "PG:" strings are cached apart.
    const std::wstring prefix = ToUpper(connection.substr(0, colon));
    if (prefix == L"SHP")
        return CreateSHPFeatureSource(connection);
    static const std::pair<const wchar_t *, zkFeatureSourceType> kinds[] = {
        {L"SDE", zkSdeSource},
        {L"WFS", zkWfsSource},
        {L"OCI", zkOciSource},
        {L"MSSQL", zkMSSpatialSource},
        {L"PG", zkPostGISSource}};
    for (const auto &[name, kind] : kinds)
        if (prefix == name)
            return HandOut(connection, connection, kind, L"");
    // A served string ends here: "roads@host:80" has the prefix "ROADS@HOST", which matches no
    // kind. GetFeatureSourceByConnStr can therefore find such a source only after
    // CreateVQSFeatureSource has made it.
    return nullptr;
}

FeatureSource *FeatureSourceFactory::GetFeatureSourceByConnStr(const wchar_t *connection,
                                                               const wchar_t *password) {
    platform::CriticalSectionGuard lock(m_lock);
    const std::wstring text = connection ? connection : L"";
    const std::wstring secret = password ? password : L"";
    // Uses find, not the index operator, so that an unknown key leaves no null entry in the map.
    const auto found = m_sources.find(SourceKey(text, secret));
    if (found != m_sources.end())
        return found->second->IsValid() ? found->second : nullptr;
    // Sources with a password come only from CreateVQSFeatureSource.
    return secret.empty() ? CreateFeatureSource(text) : nullptr;
}

FeatureSource *FeatureSourceFactory::GetFeatureSourceByLayerInfo(const wchar_t *layerInfo,
                                                                 std::wstring &layerName,
                                                                 const wchar_t *password) {
    std::wstring connection;
    // Starts empty, so when the split sets no name, as for a bare "roads.shp" without a folder,
    // the caller gets an empty name and not its old value.
    std::wstring name;
    if (!SplitLayerInfoStr(layerInfo, connection, name))
        return nullptr;
    layerName = name;
    return GetFeatureSourceByConnStr(connection.c_str(), password);
}

// The tests run from the most specific form to the least. A result of 1 does not promise a layer
// name, which may be empty; on 0 both outputs are left untouched.
int FeatureSourceFactory::SplitLayerInfoStr(const wchar_t *layerInfo, std::wstring &connection,
                                            std::wstring &layerName) {
    const std::wstring info = layerInfo ? layerInfo : L"";
    if (info.empty())
        return 0;
    // The path before the last separator must itself be a GeoPackage, since the separator may
    // occur in other strings. The connection is then a bare path, which CreateFeatureSource treats
    // like other existing paths.
    const size_t separator = info.rfind(kGeoPackageLayerSeparator);
    if (separator != std::wstring::npos &&
        IsGeoPackagePath(std::wstring_view(info).substr(0, separator))) {
        connection = info.substr(0, separator);
        layerName = info.substr(separator + 1);
        return 1;
    }
    const bool shapefile =
        StartsWithNoCase(info, L"SHP:") ||
        (info.size() >= 4 &&
         StartsWithNoCase(std::wstring_view(info).substr(info.size() - 4), L".SHP"));
    if (shapefile) {
        connection = info;
        // Either separator: stored strings come from Windows hosts too.
        const size_t separator = info.find_last_of(L"/\\");
        if (separator != std::wstring::npos && separator >= 1) {
            const std::wstring file = info.substr(separator + 1);
            // The last dot counts: "/data/roads.v2.shp" gives "roads.v2". A file named just ".shp"
            // keeps its whole name.
            const size_t dot = file.rfind(L'.');
            if (dot == std::wstring::npos)
                layerName.clear();
            else
                layerName = dot >= 1 ? file.substr(0, dot) : file;
        }
        return 1;
    }
    const size_t colon = info.find(L':');
    if (colon != std::wstring::npos && colon >= 1) {
        const std::wstring prefix = ToUpper(info.substr(0, colon));
        if (prefix == L"SDE") {
            // Six commas mean a trailing version, which is dropped: "SDE:s,i,d,u,p,roads,v"
            // becomes "SDE:s,i,d,u,p" and "roads". With five commas the layer is already last.
            const size_t commas = CountOf(info, L',');
            std::wstring text = info;
            if (commas == 6)
                text.erase(text.rfind(L','));
            else if (commas != 5)
                return 0;
            const size_t last = text.rfind(L',');
            connection = text.substr(0, last);
            layerName = text.substr(last + 1);
            return 1;
        }
        if (prefix == L"WFS") {
            // The layer is the last field: "WFS:a,b,c,d,roads" gives back the four-part string of
            // CreateWFSFeatureSource and "roads".
            const size_t last = info.rfind(L',');
            connection = info.substr(0, last);
            layerName = last == std::wstring::npos ? std::wstring() : info.substr(last + 1);
            return 1;
        }
        if (prefix == L"OCI") {
            // The last colon is the layer's, as earlier ones follow the prefix and the host:
            // "OCI:u/p@h:1521/svc:roads" splits into "OCI:u/p@h:1521/svc" and "roads".
            const size_t last = info.rfind(L':');
            connection = info.substr(0, last);
            layerName = info.substr(last + 1);
            return 1;
        }
        if (prefix == L"MSSQL") {
            // Cutting before the semicolon leaves exactly the text MSSpatialConnection builds.
            // When the mark is absent, substr(0, npos) takes the whole text and the layer is
            // empty; the 8 is the mark's length.
            const size_t tables = info.find(L";tables=");
            connection = info.substr(0, tables);
            layerName = tables == std::wstring::npos ? std::wstring() : info.substr(tables + 8);
            return 1;
        }
        if (prefix == L"PG") {
            const size_t tables = info.find(L"tables=");
            // Trim removes the blank before "tables=", which would otherwise make the key differ
            // from the string of PostGISConnection.
            connection = Trim(info.substr(0, tables));
            layerName = tables == std::wstring::npos ? std::wstring() : info.substr(tables + 7);
            return 1;
        }
    }
    // A served layer: service@server:port.
    const size_t at = info.find(L'@');
    layerName = at == std::wstring::npos ? std::wstring() : info.substr(0, at);
    connection = info;
    return 1;
}

int FeatureSourceFactory::ReleaseFeatureSource(const std::wstring &) {
    return 0;
}
