#pragma once

#include <cstdint>
#include <string>

// What project and group files need of the viewer around the tree: the
// project's XML information, the terrain and its display switches, and the
// start-up flight. The configuration facade installs its implementation;
// without one, these steps are skipped (the XML information reads empty).
class IProjectHost {
public:
    virtual ~IProjectHost() = default;
    virtual std::wstring GetXMLInfo() = 0;
    virtual void SetXMLInfo(const std::wstring &xml) = 0;
    // Opens a terrain with its password and keeps both in the scene; the
    // terrain loader's result code (0x800403ED when one is already open).
    virtual long LoadTerrain(const std::wstring &path, const std::wstring &password) = 0;
    virtual void SetShowDEM(bool show) = 0;
    // Values above 8 are ignored by the terrain.
    virtual void SetDOMLayer(uint8_t layer) = 0;
    virtual void FlyToObject(const std::string &id, int32_t action) = 0;
};

namespace ProjectHosts {
void Set(IProjectHost *host);
IProjectHost *Get();
} // namespace ProjectHosts
