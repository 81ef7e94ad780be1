#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/brisal/CWMSLayerDescription.h"

// A web map service (WMS 1.1.1) read from its GetCapabilities document:
// its layers and a GDAL WMS document per layer.
class CWMSServiceDescription {
public:
    // Reads the capabilities of the service at `serviceUrl` (an http or https
    // address, with or without a query); `version` empty means "1.1.1".
    // Null when the service does not answer or its capabilities do not parse.
    static CWMSServiceDescription *Create(const wchar_t *serviceUrl, const wchar_t *version);
    // The same from a capabilities document already at hand.
    static CWMSServiceDescription *FromCapabilities(const std::wstring &serviceUrl,
                                                    const std::string &capabilitiesXml);

    const std::vector<CWMSLayerDescription> &GetLayers() const { return m_layers; }
    CWMSLayerDescription *FindLayer(const std::wstring &name);

    // A GDAL WMS document (GetMap in the layer's SRS over its bounds at its
    // resolution), allocated with VSIMalloc for the caller to VSIFree; null
    // for a null layer or one without SRS or resolution. The style is not
    // used (null or empty).
    char *GetGDALWMSDoc(const CWMSLayerDescription *layer, const wchar_t *style) const;

    const std::wstring &GetServiceUrl() const { return m_serviceUrl; }

private:
    std::wstring m_serviceUrl;
    std::wstring m_version;
    std::vector<CWMSLayerDescription> m_layers;
};
