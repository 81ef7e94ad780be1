/*
 * Turns calls on a handle into HTTP requests to the server named in its layer record.
 * GetDefinition, GetPage and SubmitEdits take the base address from ServerAddress, stop before
 * sending when it is empty, and pass their request to Exchange, which puts the reply body into the
 * handle. The caller must set layer beforehand, and for SubmitEdits the request path and body too.
 */
#include "platform/dataengine/FeatureServiceExchange.h"

#include <curl/curl.h>

#include "platform/dataengine/FEATUREINFO.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/sendrik/HttpExchange.h"
#include "platform/text/Utf16.h"

namespace featureexchange {

namespace {

std::string Escape(const std::wstring &text) {
    const std::string utf8 = platform::WideToUtf8(text);
    // Given a length of 0, curl measures the text with strlen; the string is zero-terminated, so
    // empty text stays empty. curl_free accepts the null of a failed call.
    char *escaped = curl_easy_escape(nullptr, utf8.data(), static_cast<int>(utf8.size()));
    std::string result = escaped ? escaped : "";
    curl_free(escaped);
    return result;
}

// On failure init also clears the request path, body and extra header, and layer alone is put
// back, so a caller that retries must set them again.
bool Exchange(FILEHANDLE &handle, platform::HttpRequest &request) {
    platform::HttpReply reply;
    if (!platform::HttpExchange(request, reply)) {
        FEATUREINFO *layer = handle.layer;
        handle.init();
        handle.layer = layer;
        return false;
    }
    FEATUREINFO *layer = handle.layer;
    std::wstring path = handle.requestPath;
    handle.Assign(std::move(reply.body));
    handle.layer = layer;
    handle.requestPath = path;
    return true;
}

// A header line without its line end ("Name:value" or "Name: value").
std::string HeaderLine(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

} // namespace

std::string ServerAddress(const FILEHANDLE &handle) {
    if (!handle.layer)
        return {};
    // Reads serverHost up to its first zero, so the array must hold a terminator.
    const std::wstring host(handle.layer->serverHost);
    if (host.empty())
        return {};
    return "http://" + platform::WideToUtf8(host) + ":" + std::to_string(handle.layer->serverPort);
}

bool GetDefinition(FILEHANDLE &handle, const std::wstring &path, const std::wstring &serviceName) {
    const std::string server = ServerAddress(handle);
    if (server.empty())
        return false;
    platform::HttpRequest request;
    request.url = server + platform::WideToUtf8(path) + "?serverName=" + Escape(serviceName);
    return Exchange(handle, request);
}

bool GetPage(FILEHANDLE &handle, const std::wstring &query, const std::wstring &where,
             const std::wstring &srsWkt, const std::wstring &geometryWkt,
             const std::wstring &fields) {
    const std::string server = ServerAddress(handle);
    if (server.empty())
        return false;
    platform::HttpRequest request;
    request.url = server + platform::WideToUtf8(query);
    request.post = true;
    request.headers.push_back("Content-Type: application/x-www-form-urlencoded; charset=UTF-8");
    // Escaping keeps an & or = inside a value from being read as a field boundary: the clause a=1
    // is sent as a%3D1.
    request.body = "whereClause=" + Escape(where) + "&srs=" + Escape(srsWkt) +
                   "&geometry=" + Escape(geometryWkt) + "&fields=" + Escape(fields);
    return Exchange(handle, request);
}

bool SubmitEdits(FILEHANDLE &handle) {
    const std::string server = ServerAddress(handle);
    if (server.empty())
        return false;
    platform::HttpRequest request;
    request.url = server + platform::WideToUtf8(handle.requestPath);
    request.post = true;
    if (!handle.extraHeader.empty())
        request.headers.push_back(HeaderLine(handle.extraHeader));
    if (handle.requestBody && handle.requestBodyLength)
        request.body.assign(reinterpret_cast<const char *>(handle.requestBody),
                            handle.requestBodyLength);
    return Exchange(handle, request);
}

} // namespace featureexchange
