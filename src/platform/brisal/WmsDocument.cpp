/*
 * Text helpers for WMS documents: XML escaping, a copy that GDAL's allocator can free, and an
 * address test.
 */
#include "platform/brisal/WmsDocument.h"

#include <cpl_vsi.h>

#include <cstring>

namespace brisal {

std::string XmlEscape(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

char *DuplicateForGdal(const std::string &text) {
    // The extra byte carries the terminating zero; a failed allocation is passed on as null.
    char *copy = static_cast<char *>(VSIMalloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

bool IsHttpAddress(const std::string &address) {
    // Searching backwards from position 0 can match only at the start, so this is a case-sensitive
    // prefix test.
    return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

} // namespace brisal
