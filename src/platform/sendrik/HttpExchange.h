#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One HTTP request over libcurl, for the exchanges of the sibling libraries
// (the feature web service of the data engine, Sendrik's URL request).
struct HttpRequest {
    std::string url;
    // Sent as POST when set (even empty); GET otherwise.
    bool post = false;
    std::string body;
    // Whole header lines without their line ends ("Content-Type: ...").
    std::vector<std::string> headers;
    // Milliseconds: to connect, without a byte moving, and for the whole.
    uint32_t connectTimeout = 3000;
    uint32_t stallTimeout = 10000;
    uint32_t totalTimeout = 60000;
    // A reply larger than this is cut off and the exchange fails.
    size_t maxReplyBytes = 512u << 20;
};

struct HttpReply {
    long status = 0;
    std::vector<uint8_t> body;
};

// True when the server answered 200; false for a transport failure, a time
// out or any other status.
bool HttpExchange(const HttpRequest &request, HttpReply &reply);

} // namespace platform
