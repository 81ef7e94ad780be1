/*
 * Builds the GDAL document for a Web-Mercator tile set from an address template shared by the
 * process. SetAddress and GetAddress copy the template under a mutex, and Open works on such a
 * copy, so a change made meanwhile affects only later calls.
 */
#include "platform/brisal/CGoogleTileService.h"

#include <cstdio>
#include <mutex>

#include "platform/brisal/WmsDocument.h"
#include "platform/text/Utf16.h"

namespace {

std::mutex g_addressMutex;
std::string g_address;

} // namespace

void CGoogleTileService::SetAddress(const std::string &addressTemplate) {
    std::lock_guard lock(g_addressMutex);
    g_address = addressTemplate;
}

std::string CGoogleTileService::GetAddress() {
    std::lock_guard lock(g_addressMutex);
    return g_address;
}

char *CGoogleTileService::Open(bool withAlpha, const wchar_t *name) {
    std::string address = GetAddress();
    if (!brisal::IsHttpAddress(address))
        return nullptr;
    const std::string placeholder = "${name}";
    // A null name acts as an empty one: the placeholder is simply removed.
    const std::string nameText = name ? platform::WideToUtf8(name) : std::string();
    // The search resumes behind the inserted text. With "roads" put in at 20 it goes on at 25, so
    // a name that itself contains "${name}" is not expanded again and the loop ends.
    for (size_t at = address.find(placeholder); at != std::string::npos;
         at = address.find(placeholder, at + nameText.size()))
        address.replace(at, placeholder.size(), nameText);
    char tail[600];
    // The window is the square EPSG:3857 world in metres. One 256-pixel tile at level 0 becomes
    // 2^19 tiles, or 134217728 pixels, per side at level 19.
    std::snprintf(tail, sizeof tail,
                  "<DataWindow><UpperLeftX>-20037508.34</UpperLeftX>"
                  "<UpperLeftY>20037508.34</UpperLeftY><LowerRightX>20037508.34</LowerRightX>"
                  "<LowerRightY>-20037508.34</LowerRightY><TileLevel>%d</TileLevel>"
                  "<TileCountX>1</TileCountX><TileCountY>1</TileCountY><YOrigin>top</YOrigin>"
                  "</DataWindow><Projection>EPSG:3857</Projection><BlockSizeX>256</BlockSizeX>"
                  "<BlockSizeY>256</BlockSizeY><BandsCount>%d</BandsCount>",
                  kMaxLevel, withAlpha ? 4 : 3);
    const std::string document = "<GDAL_WMS><Service name=\"TMS\"><ServerUrl>" +
                                 brisal::XmlEscape(address) + "</ServerUrl></Service>" + tail +
                                 "</GDAL_WMS>";
    return brisal::DuplicateForGdal(document);
}
