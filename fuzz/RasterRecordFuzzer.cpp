// Feeds arbitrary bytes to the raster record reader (the raster of an imagery
// layer inside a project file): kind, name, connection strings, WKT and the
// no-data list, then the open through the source the record names. Any
// crash, sanitizer report, leak or hang is a finding; -1 is the expected
// outcome for most inputs.
//
// A record names addresses, and mutation turns a loopback one into any
// other. The reader opens what it read, so the input is read first as the
// reader's wide strings (and as bytes): only when every host it names lies
// in 127.0.0.0/8 (or is localhost or ::1) does it reach the reader. Should a
// host slip past that (an address without a scheme, which libcurl takes for
// http), the name lookup and connect calls below refuse it before any
// traffic leaves.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <string>

#include "raster/LRaster.h"
#include "scene/CMemoryStream.h"
#include "scene/ResPacker.h"

namespace {

const bool g_gdalReady = [] {
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    // Web-map records name addresses: fail fast rather than wait on them.
    CPLSetConfigOption("GDAL_HTTP_TIMEOUT", "1");
    CPLSetConfigOption("GDAL_HTTP_CONNECTTIMEOUT", "1");
    return true;
}();

bool IsLoopbackHost(std::string host) {
    if (host == "localhost" || host == "::1" || host == "[::1]")
        return true;
    in_addr address{};
    // inet_pnet's strict dotted quad: "127.1" or "0x7f.1" are refused too.
    return inet_pton(AF_INET, host.c_str(), &address) == 1 &&
           (ntohl(address.s_addr) >> 24) == 127;
}

// The host after a scheme's colon, slashes and user part.
std::string HostAt(const std::string &text, size_t at) {
    while (at < text.size() && (text[at] == '/' || text[at] == '\\'))
        ++at;
    size_t end = at;
    if (end < text.size() && text[end] == '[')
        end = std::min(text.find(']', end), text.size() - 1) + 1;
    end = std::min(text.find_first_of("/\\?#:<\"' \t\r\n,;", end), text.size());
    std::string host = text.substr(at, end - at);
    const size_t user = host.rfind('@');
    return user == std::string::npos ? host : host.substr(user + 1);
}

// Every "scheme://host", every "http:host" libcurl would still take, every
// connection-string host and every network file system of GDAL.
bool NamesOnlyLoopback(const std::wstring &wide) {
    std::string text;
    for (wchar_t c : wide)
        text.push_back(c < 128 ? char(std::towlower(c)) : '?');
    for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 1))
        if (!IsLoopbackHost(HostAt(text, at + 1)))
            return false;
    for (const char *scheme : {"http:", "https:", "ftp:", "ftps:", "host=", "hostaddr="})
        for (size_t at = text.find(scheme); at != std::string::npos; at = text.find(scheme, at + 1))
            if (!IsLoopbackHost(HostAt(text, at + std::strlen(scheme))))
                return false;
    for (const char *remote : {"/vsis3", "/vsigs", "/vsiaz", "/vsioss", "/vsiswift", "/vsiadls",
                               "/vsiwebhdfs", "/vsihdfs", "/vsicurl"})
        if (text.find(remote) != std::string::npos)
            return false;
    return true;
}

bool StartsWithWebScheme(const std::wstring &address) {
    std::wstring lower;
    for (wchar_t c : address.substr(0, 8))
        lower.push_back(wchar_t(std::towlower(c)));
    return lower.rfind(L"http://", 0) == 0 || lower.rfind(L"https://", 0) == 0;
}

bool ConnectsOnlyToLoopback(const Raster::RasterConnectionInfo &info) {
    // libcurl takes an address without a scheme for http: the web sources'
    // addresses must name theirs, so that the host is found. (Image tiles
    // go to the process-wide address, which the fuzzer leaves unset.)
    const bool web = info.kind == Raster::RasterSourceWebMap ||
                     info.kind == Raster::RasterSourceTileMap;
    if (web && !StartsWithWebScheme(info.connection[0]))
        return false;
    return NamesOnlyLoopback(info.name) && NamesOnlyLoopback(info.connection[0]) &&
           NamesOnlyLoopback(info.connection[1]) && NamesOnlyLoopback(info.connection[2]) &&
           NamesOnlyLoopback(info.connection4) && NamesOnlyLoopback(info.wkt) &&
           NamesOnlyLoopback(info.noDataList);
}

// The input as UTF-16 text at either byte alignment, and as bytes.
bool InputNamesOnlyLoopback(const uint8_t *data, size_t size) {
    for (size_t start : {0, 1}) {
        std::wstring text;
        for (size_t i = start; i + 1 < size; i += 2)
            text.push_back(wchar_t(data[i] | data[i + 1] << 8));
        if (!NamesOnlyLoopback(text))
            return false;
    }
    return NamesOnlyLoopback(std::wstring(data, data + size));
}

} // namespace

// The last guard, ahead of libc: a name lookup or a connection to anything
// but loopback is refused, and nothing is sent.
extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **result) {
    using Real = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && !IsLoopbackHost(node))
        return EAI_NONAME;
    return real(node, service, hints, result);
}

extern "C" int connect(int socket, const struct sockaddr *address, socklen_t length) {
    using Real = int (*)(int, const struct sockaddr *, socklen_t);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "connect"));
    if (address && address->sa_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
        if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127)
            return errno = ECONNREFUSED, -1;
    } else if (address && address->sa_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(address);
        const bool mapped = IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
        if (!IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr) && !mapped)
            return errno = ECONNREFUSED, -1;
    }
    return real(socket, address, length);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20) || !InputNamesOnlyLoopback(data, size))
        return 0;
    CMemoryStream stream(data, static_cast<int32_t>(size));
    Raster::LRaster *raster = nullptr;
    Raster::LRaster::Load(stream, raster);
    if (raster) {
        const Raster::RasterConnectionInfo *info = raster->GetConnectionInfo();
        if (info && ConnectsOnlyToLoopback(*info))
            raster->Connect();
        CMemoryStream out;
        raster->Save(out);
        raster->Release();
    }
    ResPacker::instance().ClearLoadInfo();
    return 0;
}
