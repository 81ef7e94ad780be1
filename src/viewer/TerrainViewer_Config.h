#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>

#include "platform/window/WindowTypes.h"

// Facade of the viewer singleton: the project's own settings, the settings
// every viewer window shares and the switches of the current viewer's window.
class ORBELUNE_API TerrainViewer_Config {
public:
    // Copies: the host keeps them while later loads replace the originals.
    std::wstring GetFileName() const { return m_fileName; }
    std::wstring GetPassword() const { return m_password; }
    std::wstring GetXMLInfo() const { return m_xmlInfo; }
    void SetXMLInfo(const std::wstring &xmlInfo) { m_xmlInfo = xmlInfo; }

    // Project files ("*.tqx"). Every call answers 1 for a window that is not
    // the current viewer. Save writes to GetFileName() (1 when it is empty,
    // 0x800403EF when the file cannot be written); SaveAs makes the name the
    // project's first. Load opens a project, or a terrain for any other
    // extension (the terrain's result unchanged); 0x800403E8 no file,
    // 0x800403EA wrong password, 0x800403EB a version this engine does not
    // know. The last argument of Load is kept for the host and not used.
    long Save(const HWND &hWnd, const std::wstring &password);
    long SaveAs(const HWND &hWnd, const std::wstring &fileName, const std::wstring &password);
    long Load(const HWND &hWnd, const std::wstring &path, const std::wstring &password,
              bool unused = false);
    // Gathers the project's resource files without writing anything (the
    // packer lists them), even for a project without a file name yet.
    long PackGetInfo(const HWND &hWnd);
    // Saves the project with its resource files into a package folder under
    // packagePath (progress goes to the packer's host window).
    long PackResFile(const HWND &hWnd, const std::wstring &packagePath);

    // Settings every window shares. The hardware antialiasing mode (0 to 3,
    // larger values 3) and the texture quality (0 to 2) are read once, by
    // the first viewer's GL set-up: afterwards they are not changed.
    void SetHardwareAntialiseMode(uint8_t mode);
    void GetHardwareAntialiseMode(uint8_t &mode) const;
    // 0 to 4; kept for the host.
    void SetSoftwareAntialiseMode(uint8_t mode);
    uint8_t GetSoftwareAntialiseMode() const;
    void SetTextureQuality(uint8_t quality);
    uint8_t GetTextureQuality() const;
    // The time the sun stands for in sun mode 1: seconds since 1970 (UTC).
    // Each new viewer's scene sets the current time.
    void SetGMT(int64_t secondsSince1970);
    int64_t GetGMT() const;
    // 0 the sun follows the camera, 1 from the GMT time, 2 at the latitude
    // and longitude (degrees) below.
    void SetSunCalculateMode(uint8_t mode);
    uint8_t GetSunCalculateMode() const;
    void SetSunLongitude(double degrees);
    double GetSunLongitude() const;
    void SetSunLatitude(double degrees);
    double GetSunLatitude() const;
    // Most viewer windows the process runs at once (0: one, checked by the
    // current window).
    void SetMaxWindowNum(uint8_t count);

    // Lowest camera altitude above the ground every window keeps, metres
    // (2 at load; lower values are stored as 2).
    void SetMinAltitude(double metres);
    // Joystick input of the window (off at start; the 'J' key toggles it too).
    void EnableJoystick(const HWND &hWnd, bool enable);
    bool IsJoystickEnabled(const HWND &hWnd);
    // Drawing of the window's frames (on at start). False for a window that
    // is not current.
    void EnableRender(const HWND &hWnd, bool enable);
    bool GetRenderEnabled(const HWND &hWnd);
    // The window's mouse tip from now on; a null text is ignored.
    void SetMouseTipText(const HWND &hWnd, const wchar_t *text);
    // Empties the window's scene; returns once its render thread has done it.
    void Reset(const HWND &hWnd);

    // Project file name, project password and XML information.
    std::wstring m_fileName;
    std::wstring m_password;
    std::wstring m_xmlInfo;
};
