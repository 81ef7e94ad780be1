#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Percent-encoding of query values for the feature web service: 8-bit text in
// the ANSI code page goes out as UTF-8, every byte but ASCII letters and
// digits encoded, white space as "+".
class UrlCodec {
public:
    UrlCodec() = default;
    ~UrlCodec() = default;

    // Empty for a null input.
    std::string UrlEncodeUtf8(const char *ansiText);
    // The same encoding of text that is UTF-8 already.
    static std::string PercentEncode(std::string_view utf8);
    // Replaces `out` with the UTF-8 form of `count` bytes of ANSI text.
    // Characters the code page does not define become U+FFFD.
    void AnsiToUtf8(std::string &out, const char *ansiText, size_t count);
};
