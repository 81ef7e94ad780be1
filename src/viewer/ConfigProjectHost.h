#pragma once

#include "scene/ProjectHost.h"

// What project and group files do to the viewer around the tree: the
// configuration's XML information, the current window's terrain and its
// switches, the start-up flight. Made and installed with the viewer
// singleton.
class ConfigProjectHost final : public IProjectHost {
public:
    std::wstring GetXMLInfo() override;
    void SetXMLInfo(const std::wstring &xml) override;
    long LoadTerrain(const std::wstring &path, const std::wstring &password) override;
    void SetShowDEM(bool show) override;
    void SetDOMLayer(uint8_t layer) override;
    void FlyToObject(const std::string &id, int32_t action) override;
};
