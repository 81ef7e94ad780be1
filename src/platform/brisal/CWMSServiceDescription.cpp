/*
 * Turns a web map service's capabilities into a list of layers and writes the GDAL document for
 * one of them. Create checks the address, downloads the reply and passes it to FromCapabilities,
 * which parses the XML and flattens the layer tree through ReadLayers. FindLayer then looks a
 * layer up by name, and GetGDALWMSDoc combines its bounds and resolution with the stored address
 * and version. Failures come back as null.
 */
#include "platform/brisal/CWMSServiceDescription.h"

#include <curl/curl.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/brisal/WmsDocument.h"
#include "platform/text/Utf16.h"

namespace {

// Limit for the whole transfer, connecting included.
constexpr long kTimeoutSeconds = 10;
// 8 MiB, or 8388608 bytes; a body of exactly that size still passes.
constexpr size_t kMaxCapabilitiesBytes = 8u << 20;

// Called by libcurl for each piece of the body. Returning fewer bytes than were delivered makes
// the transfer fail, and Fetch with it.
size_t AppendBody(char *data, size_t size, size_t count, void *user) {
    auto *body = static_cast<std::string *>(user);
    const size_t n = size * count;
    if (body->size() + n > kMaxCapabilitiesBytes)
        return 0; // stops the transfer: no capabilities document is that large
    body->append(data, n);
    return n;
}

// Joins with '?' when the address has no query and with '&' when it has one: "wms" gives
// "wms?SERVICE=...", "wms?map=a" gives "wms?map=a&SERVICE=...". An address already ending in
// either sign gets no second one.
std::string WithQuery(const std::string &url, const std::string &query) {
    const char joiner = url.find('?') == std::string::npos ? '?' : '&';
    const bool endsOpen = !url.empty() && (url.back() == '?' || url.back() == '&');
    return endsOpen ? url + query : url + joiner + query;
}

// On failure the body may hold part of a reply, so callers must go by the return value.
bool Fetch(const std::string &url, std::string &body) {
    CURL *curl = curl_easy_init();
    if (!curl)
        return false;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed: a 302 arrives as the final status and fails the test for 200.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return result == CURLE_OK && status == 200;
}

// A missing or non-numeric attribute reads as 0.
double Attribute(const pugi::xml_node &node, const char *name) {
    return std::strtod(node.attribute(name).value(), nullptr);
}

// The first SRS a layer names itself; empty when it names none.
std::string OwnSrs(const pugi::xml_node &layer) {
    // WMS 1.1.1 names the element SRS, 1.3.0 CRS. Where one element lists several systems, the
    // first counts: "EPSG:4326 EPSG:3857" gives "EPSG:4326".
    for (const char *tag : {"SRS", "CRS"}) {
        const std::string srs = layer.child_value(tag);
        if (!srs.empty())
            return srs.substr(0, srs.find(' '));
    }
    return {};
}

// The named layers under `top`, each before the layers it holds. Walked with
// a stack of its own, each layer carrying the SRS it inherits (WMS layers take
// their ancestors'): a reply nesting a million layers once overflowed the
// call stack, and looking the SRS up through every ancestor made the walk
// quadratic.
void ReadLayers(const pugi::xml_node &top, std::vector<CWMSLayerDescription> &out) {
    struct Pending {
        pugi::xml_node layer;
        std::string inheritedSrs;
    };
    std::vector<Pending> pending{{top, {}}};
    while (!pending.empty()) {
        // The node handle and the inherited SRS must be taken out before pop_back destroys the
        // entry.
        const pugi::xml_node layer = pending.back().layer;
        std::string srs = OwnSrs(layer);
        if (srs.empty())
            srs = std::move(pending.back().inheritedSrs);
        pending.pop_back();
        // A layer without a name is not listed, but its children are still read and inherit its
        // SRS.
        const std::string name = layer.child_value("Name");
        if (!name.empty()) {
            CWMSLayerDescription description;
            description.m_name = platform::Utf8ToWide(name.c_str());
            description.m_srs = platform::Utf8ToWide(srs.c_str());
            for (pugi::xml_node box : layer.children("BoundingBox")) {
                // Only a box in the layer's own SRS will do, as the bounds are later written
                // beside that SRS. Without a match the resolution stays 0 and GetGDALWMSDoc
                // refuses the layer.
                if (box.attribute("SRS").value() != srs && box.attribute("CRS").value() != srs)
                    continue;
                description.m_west = Attribute(box, "minx");
                description.m_south = Attribute(box, "miny");
                description.m_east = Attribute(box, "maxx");
                description.m_north = Attribute(box, "maxy");
                description.m_resolution = std::fabs(Attribute(box, "resx"));
                break;
            }
            out.push_back(description);
        }
        // Pushed last to first, so the first child is read next.
        const size_t before = pending.size();
        for (pugi::xml_node child : layer.children("Layer"))
            pending.push_back({child, srs});
        // Only the new entries are turned round: children A, B, C lie as C, B, A above the waiting
        // ones, so A is popped first and its whole subtree is read before B.
        std::reverse(pending.begin() + std::ptrdiff_t(before), pending.end());
    }
}

} // namespace

CWMSServiceDescription *CWMSServiceDescription::Create(const wchar_t *serviceUrl,
                                                       const wchar_t *version) {
    if (!serviceUrl)
        return nullptr;
    const std::string url = platform::WideToUtf8(serviceUrl);
    if (!brisal::IsHttpAddress(url))
        return nullptr;
    // A null version and an empty one both fall back to 1.1.1.
    std::string versionText = version ? platform::WideToUtf8(version) : std::string();
    if (versionText.empty())
        versionText = "1.1.1";
    std::string body;
    if (!Fetch(WithQuery(url, "SERVICE=WMS&VERSION=" + versionText + "&REQUEST=GetCapabilities"),
               body))
        return nullptr;
    CWMSServiceDescription *description = FromCapabilities(serviceUrl, body);
    // Replaces the default set by FromCapabilities with the version asked for, which the GDAL
    // document then repeats.
    if (description)
        description->m_version = platform::Utf8ToWide(versionText.c_str());
    return description;
}

CWMSServiceDescription *CWMSServiceDescription::FromCapabilities(const std::wstring &serviceUrl,
                                                                 const std::string &xml) {
    pugi::xml_document document;
    if (!document.load_buffer(xml.data(), xml.size()))
        return nullptr;
    pugi::xml_node root = document.document_element();
    // Well-formed XML without this element, such as a service's error report, is refused too.
    pugi::xml_node capability = root.child("Capability");
    if (!capability)
        return nullptr;
    // Allocated with new and handed to the caller as a raw pointer.
    auto *description = new CWMSServiceDescription;
    description->m_serviceUrl = serviceUrl;
    description->m_version = L"1.1.1";
    for (pugi::xml_node layer : capability.children("Layer"))
        ReadLayers(layer, description->m_layers);
    return description;
}

// The result points into m_layers, so it lasts no longer than this description. Of layers sharing
// a name, the first is found.
CWMSLayerDescription *CWMSServiceDescription::FindLayer(const std::wstring &name) {
    for (auto &layer : m_layers)
        if (layer.m_name == name)
            return &layer;
    return nullptr;
}

char *CWMSServiceDescription::GetGDALWMSDoc(const CWMSLayerDescription *layer,
                                            const wchar_t *) const {
    // Written as a negated comparison so that a NaN resolution is refused along with 0.
    if (!layer || layer->m_srs.empty() || !(layer->m_resolution > 0.0))
        return nullptr;
    // Size in pixels: -180 to 180 at 0.25 units per pixel is 1440 wide, and 90 to -90 is 720 high.
    const double width = (layer->m_east - layer->m_west) / layer->m_resolution;
    const double height = (layer->m_north - layer->m_south) / layer->m_resolution;
    // Swapped bounds give a negative size and stop here, as does NaN. The upper limit keeps both
    // sizes within a 32-bit int.
    if (!(width >= 1.0) || !(height >= 1.0) || width > 1e9 || height > 1e9)
        return nullptr;
    using brisal::XmlEscape;
    using platform::WideToUtf8;
    char window[512];
    std::snprintf(window, sizeof window,
                  "<DataWindow><UpperLeftX>%.12g</UpperLeftX><UpperLeftY>%.12g</UpperLeftY>"
                  "<LowerRightX>%.12g</LowerRightX><LowerRightY>%.12g</LowerRightY>"
                  "<SizeX>%.0f</SizeX><SizeY>%.0f</SizeY></DataWindow>",
                  layer->m_west, layer->m_north, layer->m_east, layer->m_south, std::round(width),
                  std::round(height));
    const std::string srs = XmlEscape(WideToUtf8(layer->m_srs));
    // Texts from the service or the caller are escaped, since an '&' in the address would
    // otherwise break the XML. The SRS appears twice: in the requests GDAL sends and as the
    // projection of the resulting image.
    const std::string document =
        "<GDAL_WMS><Service name=\"WMS\"><Version>" + XmlEscape(WideToUtf8(m_version)) +
        "</Version><ServerUrl>" + XmlEscape(WideToUtf8(m_serviceUrl)) + "</ServerUrl><SRS>" + srs +
        "</SRS><ImageFormat>image/png</ImageFormat><Transparent>FALSE</Transparent>"
        "<Layers>" +
        XmlEscape(WideToUtf8(layer->m_name)) + "</Layers></Service>" + window + "<Projection>" +
        srs +
        "</Projection><BandsCount>3</BandsCount><BlockSizeX>256</BlockSizeX>"
        "<BlockSizeY>256</BlockSizeY><OverviewCount>20</OverviewCount></GDAL_WMS>";
    return brisal::DuplicateForGdal(document);
}
