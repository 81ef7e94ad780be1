/*
 * Keeps a checked service address and builds from it the XML that lets GDAL read one layer as a
 * tile pyramid. Open must succeed first, since an empty address is the mark of an unopened
 * service.
 */
#include "platform/brisal/CGlobeTileService.h"

#include <cstdio>

#include "platform/brisal/WmsDocument.h"
#include "platform/text/Utf16.h"

bool CGlobeTileService::Open(const wchar_t *address) {
    // Cleared before the checks, so a failed Open also drops the address of an earlier one.
    m_address.clear();
    if (!address)
        return false;
    std::string text = platform::WideToUtf8(address);
    if (!brisal::IsHttpAddress(text))
        return false;
    // The document adds its own slash before the layer; "tiles//" is kept as "tiles".
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    m_address = text;
    return true;
}

char *CGlobeTileService::GetGDALWMSDoc(const wchar_t *layer) const {
    if (m_address.empty() || !layer || !*layer)
        return nullptr;
    char window[400];
    // Level 0 is two 180-degree tiles side by side.
    std::snprintf(window, sizeof window,
                  "<DataWindow><UpperLeftX>-180</UpperLeftX><UpperLeftY>90</UpperLeftY>"
                  "<LowerRightX>180</LowerRightX><LowerRightY>-90</LowerRightY>"
                  "<TileLevel>%d</TileLevel><TileCountX>2</TileCountX><TileCountY>1</TileCountY>"
                  "<YOrigin>top</YOrigin></DataWindow>",
                  kMaxLevel);
    // The ${z}, ${x} and ${y} marks stay literal for GDAL to fill in per tile.
    const std::string document =
        "<GDAL_WMS><Service name=\"TMS\"><ServerUrl>" +
        brisal::XmlEscape(m_address + "/" + platform::WideToUtf8(layer)) +
        "/${z}/${x}/${y}.png</ServerUrl></Service>" + window +
        "<Projection>EPSG:4326</Projection><BlockSizeX>256</BlockSizeX>"
        "<BlockSizeY>256</BlockSizeY><BandsCount>3</BandsCount></GDAL_WMS>";
    return brisal::DuplicateForGdal(document);
}
