#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>

// Facade of the viewer singleton; its members arrive with the facade work.
class ORBELUNE_API TerrainViewer_Config {
public:
    // Project file name, project password and XML information.
    std::wstring m_fileName;
    std::wstring m_password;
    std::wstring m_xmlInfo;
};
