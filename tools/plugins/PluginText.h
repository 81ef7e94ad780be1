/*
 * Converts text between wide strings, taken as one code point per wchar_t, and UTF-8 byte strings,
 * with two functions that keep no state and report no errors.
 */
#pragma once

#include <cstdint>
#include <string>

// Paths between the engine's wide strings and the file system's UTF-8, for
// importer plug-ins (the engine's own conversions are not part of its
// interface).
namespace plugintext {

inline std::string Narrow(const std::wstring &text) {
    std::string out;
    for (wchar_t c : text) {
        const auto u = static_cast<uint32_t>(c);
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            // Eleven bits go into two bytes, high bits first: U+00E9 gives 0xC0 | 3 = 0xC3, then
            // 0x80 | 0x29 = 0xA9.
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xF0 | (u >> 18));
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

inline std::wstring Widen(const std::string &text) {
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A byte below 0xC0 stands for itself; above that, the lead byte keeps its payload bits
        // and sets how many bytes follow.
        uint32_t u = c;
        size_t extra = 0;
        if (c >= 0xF0)
            u = c & 0x07, extra = 3;
        else if (c >= 0xE0)
            u = c & 0x0F, extra = 2;
        else if (c >= 0xC0)
            u = c & 0x1F, extra = 1;
        ++i;
        // A sequence cut off by the end of the text yields the bits gathered so far.
        for (size_t k = 0; k < extra && i < text.size(); ++k, ++i)
            u = (u << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        out += wchar_t(u);
    }
    return out;
}

} // namespace plugintext
