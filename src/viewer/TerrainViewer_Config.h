#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>

#include "platform/window/WindowTypes.h"

// Facade of the viewer singleton: the project's own settings, the settings
// every viewer window shares and the switches of the current viewer's window.
class ORBELUNE_API TerrainViewer_Config {
public:
    const std::wstring &GetFileName() const { return m_fileName; }
    const std::wstring &GetPassword() const { return m_password; }
    const std::wstring &GetXMLInfo() const { return m_xmlInfo; }
    void SetXMLInfo(const std::wstring &xmlInfo) { m_xmlInfo = xmlInfo; }

    // Lowest camera altitude above the ground every window keeps, metres
    // (2 at load; lower values are stored as 2).
    void SetMinAltitude(double metres);
    // Joystick input of the window (off at start; the 'J' key toggles it too).
    void EnableJoystick(const HWND &hWnd, bool enable);
    // Drawing of the window's frames (on at start). False for a window that
    // is not current.
    void EnableRender(const HWND &hWnd, bool enable);
    bool GetRenderEnabled(const HWND &hWnd);
    // Empties the window's scene; returns once its render thread has done it.
    void Reset(const HWND &hWnd);

    // Project file name, project password and XML information.
    std::wstring m_fileName;
    std::wstring m_password;
    std::wstring m_xmlInfo;
};
