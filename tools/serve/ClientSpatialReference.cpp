/*
 * Sorts the text by its opening into an EPSG code or bracketed WKT and hands it to the matching
 * GDAL importer.
 */
#include "ClientSpatialReference.h"

#include <ogr_spatialref.h>

#include <cctype>
#include <charconv>
#include <strings.h>

bool ParseClientSpatialReference(const std::string &text, OGRSpatialReference &srs) {
    constexpr const char kEpsg[] = "EPSG:";
    constexpr size_t kEpsgLength = sizeof kEpsg - 1;
    if (text.size() > kEpsgLength && strncasecmp(text.c_str(), kEpsg, kEpsgLength) == 0) {
        int code = 0;
        const char *end = text.data() + text.size();
        // from_chars skips no blanks and the end test refuses leftovers: "EPSG:4326x" stops at the
        // x and fails.
        const auto parsed = std::from_chars(text.data() + kEpsgLength, end, code);
        return parsed.ec == std::errc() && parsed.ptr == end && code > 0 &&
               srs.importFromEPSG(code) == OGRERR_NONE;
    }
    // WKT opens with its keyword and a bracket: PROJCS[, GEOGCRS[, ...
    size_t keyword = 0;
    while (keyword < text.size() &&
           (std::isalpha(static_cast<unsigned char>(text[keyword])) || text[keyword] == '_' ||
            (keyword > 0 && std::isdigit(static_cast<unsigned char>(text[keyword])))))
        ++keyword;
    // A bracket must directly follow the keyword, so a path such as "/tmp/a.prj" ends here with a
    // keyword length of 0.
    if (keyword == 0 || keyword >= text.size() || (text[keyword] != '[' && text[keyword] != '('))
        return false;
    return srs.importFromWkt(text.c_str()) == OGRERR_NONE;
}
