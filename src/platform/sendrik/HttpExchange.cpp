/*
 * Performs one blocking HTTP request on a fresh libcurl handle and gathers the reply in memory,
 * with Append called by libcurl for each piece of the body.
 */
#include "platform/sendrik/HttpExchange.h"

#include <curl/curl.h>

namespace platform {

namespace {

struct Sink {
    HttpReply *reply;
    size_t limit;
};

// Returning fewer bytes than were offered makes libcurl end the transfer with a write error, so an
// oversized reply fails the exchange. The pieces accepted before that stay in the body.
size_t Append(char *data, size_t size, size_t count, void *user) {
    auto *sink = static_cast<Sink *>(user);
    const size_t n = size * count;
    if (sink->reply->body.size() + n > sink->limit)
        return 0; // stops the transfer
    sink->reply->body.insert(sink->reply->body.end(), data, data + n);
    return n;
}

} // namespace

bool HttpExchange(const HttpRequest &request, HttpReply &reply) {
    reply = HttpReply();
    CURL *curl = curl_easy_init();
    if (!curl)
        return false;
    Sink sink{&reply, request.maxReplyBytes};
    curl_slist *headers = nullptr;
    for (const std::string &line : request.headers)
        headers = curl_slist_append(headers, line.c_str());
    // No "Expect: 100-continue" round trip before a body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed, so a 301 or 302 reply counts as failure, with its status left in
    // the reply.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout));
    // Stalled: under one byte a second for the stall time.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // This option takes whole seconds, so the time is rounded up: 1500 ms becomes 2, and 1 ms
    // becomes 1 instead of 0, which would turn the stall check off.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>((request.stallTimeout + 999) / 1000));
    if (request.post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps only the pointer, so the request body must stay unchanged until the
        // transfer ends. The explicit size lets it contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    }
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // The header list is used during the transfer and may be freed only after it.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result == CURLE_OK && reply.status == 200;
}

} // namespace platform
