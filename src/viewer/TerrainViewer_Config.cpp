/*
 * Carries the host's calls to the project document, the resource packer, the process-wide settings
 * and the current viewer's window. Saving, saving under a new name and both packing calls end in
 * Save, which builds the input for ProjectDocument from the stored XML information and the
 * window's terrain; the packer status set around it tells these runs apart. File name and password
 * stay in members between calls, so packing can reuse them. Calls with a window handle go through
 * GuardedViewerCall, while shared settings go straight to globals and singletons.
 */
#include "viewer/TerrainViewer_Config.h"

#include "render/CTextureManager.h"
#include "scene/ProjectDocument.h"
#include "scene/ProjectHost.h"
#include "scene/ResPacker.h"
#include "viewer/GuardedViewerCall.h"
#include "viewer/NavigationState.h"
#include "viewer/RenderSettings.h"
#include "viewer/TerrainViewer_Terrain.h"
#include "viewer/ViewerGlobals.h"
#include "viewer/WindowRegistry.h"

namespace {

constexpr long kWindowNotCurrent = 1;

// Runs one save of the project with the packer in the given status, and
// leaves the packer idle whatever the save did.
class PackerStatusScope {
public:
    // Scopes must not be nested: the destructor sets idle, not the status that was there before.
    explicit PackerStatusScope(ResPackerStatus status) { ResPacker::instance().SetStatus(status); }
    ~PackerStatusScope() { ResPacker::instance().SetStatus(ResPackerIdle); }
    PackerStatusScope(const PackerStatusScope &) = delete;
    PackerStatusScope &operator=(const PackerStatusScope &) = delete;
};

} // namespace

// The password is remembered before anything is written, so it stays the project's password even
// when the save fails. PackGetInfo and PackResFile pass it back in later.
long TerrainViewer_Config::Save(const HWND &hWnd, const std::wstring &password) {
    return GuardedViewerCall(hWnd, kWindowNotCurrent, [&](CGLWindow &window) {
        m_password = password;
        ProjectSaveInput input;
        input.password = password;
        input.xmlInfo = m_xmlInfo;
        input.terrainPath = window.Scene().TerrainPath();
        // Without a terrain path, the terrain password, DEM switch and DOM layer keep the defaults
        // of ProjectSaveInput.
        if (!input.terrainPath.empty()) {
            input.terrainPassword = window.Scene().TerrainPassword();
            input.showDem = g_renderSettings.showDEM;
            input.domLayer = g_renderSettings.domLayer;
        }
        return ProjectDocument::Save(m_fileName, input);
    });
}

long TerrainViewer_Config::SaveAs(const HWND &hWnd, const std::wstring &fileName,
                                  const std::wstring &password) {
    return GuardedViewerCall(hWnd, kWindowNotCurrent, [&](CGLWindow &) {
        // Clears the packer before the new status is set, so this save starts without what an
        // earlier run gathered.
        ResPacker::instance().Reset();
        PackerStatusScope status(ResPackerSaveAs);
        // Must precede Save, which takes its path from this member. The new name remains even if
        // writing fails.
        m_fileName = fileName;
        return Save(hWnd, password);
    });
}

long TerrainViewer_Config::Load(const HWND &hWnd, const std::wstring &path,
                                const std::wstring &password, bool /*unused*/) {
    return GuardedViewerCall(hWnd, kWindowNotCurrent, [&](CGLWindow &) {
        // Set before loading, so code that runs during the load already finds the new name, and
        // again afterwards in case loading changed it. A failed load keeps the new path too.
        m_fileName = path;
        const long result = ProjectDocument::Load(path, password, ProjectHosts::Get());
        m_fileName = path;
        return result;
    });
}

long TerrainViewer_Config::PackGetInfo(const HWND &hWnd) {
    return GuardedViewerCall(hWnd, kWindowNotCurrent, [&](CGLWindow &) {
        ResPacker::instance().Reset();
        PackerStatusScope status(ResPackerCollecting);
        // Save gets m_password by reference and assigns it to itself, which leaves it unchanged.
        return Save(hWnd, m_password);
    });
}

long TerrainViewer_Config::PackResFile(const HWND &hWnd, const std::wstring &packagePath) {
    return GuardedViewerCall(hWnd, kWindowNotCurrent, [&](CGLWindow &) {
        ResPacker &packer = ResPacker::instance();
        packer.SetPackPath(packagePath);
        long result = 0;
        {
            // The block keeps the packing status up through both Save and StartPack, and makes the
            // packer idle before returning. The result is that of the save alone; StartPack does
            // not alter it.
            PackerStatusScope status(ResPackerPacking);
            result = Save(hWnd, m_password);
            // The files gathered so far are copied even when the project
            // itself could not be written: the host sees which ones failed.
            packer.StartPack();
        }
        return result;
    });
}

// Clamps instead of refusing: 7 is stored as 3, while 2 stays 2.
void TerrainViewer_Config::SetHardwareAntialiseMode(uint8_t mode) {
    constexpr uint8_t kHighest = 3;
    GuardedCall([&] {
        // The pixel formats are chosen by the first GL set-up.
        if (!g_bGLReady)
            g_hardwareAntialiasMode = mode < kHighest ? mode : kHighest;
    });
}

void TerrainViewer_Config::GetHardwareAntialiseMode(uint8_t &mode) const {
    mode = g_hardwareAntialiasMode;
}

// Unlike the hardware mode, a value out of range is dropped: 5 leaves the previous mode in place.
void TerrainViewer_Config::SetSoftwareAntialiseMode(uint8_t mode) {
    constexpr uint8_t kHighest = 4;
    GuardedCall([&] {
        if (mode <= kHighest)
            g_renderSettings.softwareAntialiasMode = mode;
    });
}

uint8_t TerrainViewer_Config::GetSoftwareAntialiseMode() const {
    return g_renderSettings.softwareAntialiasMode;
}

// A quality above 2, or any call after the GL set-up, is ignored without a report;
// GetTextureQuality shows what holds.
void TerrainViewer_Config::SetTextureQuality(uint8_t quality) {
    constexpr uint8_t kHighest = 2;
    GuardedCall([&] {
        if (quality <= kHighest && !g_bGLReady)
            CTextureManager::Instance().SetTextureQuality(quality);
    });
}

uint8_t TerrainViewer_Config::GetTextureQuality() const {
    return static_cast<uint8_t>(CTextureManager::Instance().GetTextureQuality());
}

void TerrainViewer_Config::SetGMT(int64_t secondsSince1970) {
    g_renderSettings.sunTime = secondsSince1970;
}

int64_t TerrainViewer_Config::GetGMT() const {
    return g_renderSettings.sunTime;
}

void TerrainViewer_Config::SetSunCalculateMode(uint8_t mode) {
    g_renderSettings.sunMode = mode;
}

uint8_t TerrainViewer_Config::GetSunCalculateMode() const {
    return g_renderSettings.sunMode;
}

void TerrainViewer_Config::SetSunLongitude(double degrees) {
    g_renderSettings.sunLongitude = degrees;
}

double TerrainViewer_Config::GetSunLongitude() const {
    return g_renderSettings.sunLongitude;
}

void TerrainViewer_Config::SetSunLatitude(double degrees) {
    g_renderSettings.sunLatitude = degrees;
}

double TerrainViewer_Config::GetSunLatitude() const {
    return g_renderSettings.sunLatitude;
}

void TerrainViewer_Config::SetMaxWindowNum(uint8_t count) {
    GuardedCall([&] { WindowRegistry::SetMaxWindowCount(count); });
}

// For example, 1.5 becomes 2 and 10 stays 10. The order of the comparison matters: NaN >= 2.0 is
// false and picks 2.0, whereas std::max(metres, 2.0) would return the NaN.
void TerrainViewer_Config::SetMinAltitude(double metres) {
    // Written so that NaN is stored as 2 as well.
    GetNavigationSettings().minAltitude = metres >= 2.0 ? metres : 2.0;
}

void TerrainViewer_Config::EnableJoystick(const HWND &hWnd, bool enable) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.EnableJoystick(enable); });
}

// False means either that the joystick is off or that the window is not current.
bool TerrainViewer_Config::IsJoystickEnabled(const HWND &hWnd) {
    return GuardedViewerCall(hWnd, false,
                             [](CGLWindow &window) { return window.IsJoystickEnabled(); });
}

void TerrainViewer_Config::EnableRender(const HWND &hWnd, bool enable) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.EnableRender(enable); });
}

bool TerrainViewer_Config::GetRenderEnabled(const HWND &hWnd) {
    return GuardedViewerCall(hWnd, false,
                             [](CGLWindow &window) { return window.IsRenderEnabled(); });
}

// Null returns before the window is reached, so the present tip stays.
void TerrainViewer_Config::SetMouseTipText(const HWND &hWnd, const wchar_t *text) {
    if (text == nullptr)
        return;
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetMouseTipText(text); });
}

// The file name, password and XML information are not cleared here, so a later Save still uses
// them.
void TerrainViewer_Config::Reset(const HWND &hWnd) {
    GuardedViewerCall(hWnd, [](CGLWindow &window) { window.RequestReset(); });
}
