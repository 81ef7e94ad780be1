#pragma once

#include "core/Export.h"
#include <atomic>
#include <cstdint>
#include <map>

#include "platform/window/WindowTypes.h"
#include "viewer/PellucorCallbackType.h"
#include "viewer/TerrainViewer_Camera.h"
#include "viewer/TerrainViewer_Config.h"
#include "viewer/TerrainViewer_CoordSys.h"
#include "viewer/TerrainViewer_Effect.h"
#include "viewer/TerrainViewer_Overlay.h"
#include "viewer/TerrainViewer_POI.h"
#include "viewer/TerrainViewer_Render.h"
#include "viewer/TerrainViewer_SpatialAnalysis.h"
#include "viewer/TerrainViewer_Terrain.h"
#include "viewer/TerrainViewer_TopologicalAnalysis.h"
#include "viewer/TerrainViewer_Trigger.h"
#include "viewer/TerrainViewer_Utils.h"
#include "viewer/TerrainViewer_VisualAnalysis.h"

// The data engine of a window (a sibling library; connected later).
class Kelvoran;

// The process-wide entry of the engine: starts and stops viewers on host
// windows, takes their messages, raises the host's events and holds the
// facades. Every member runs on the host's thread except `callback`, which
// the render threads call.
class ORBELUNE_API TerrainViewer {
public:
    // Result codes of `entry`.
    enum EntryResult : int {
        kEntryOk = 0,
        kEntryNullWindow = 1,
        kEntryAlreadyEntered = 2,
        kEntryTooManyWindows = 3,
        kEntryThreadFailed = 5,
    };

    static TerrainViewer &instance();

    TerrainViewer(const TerrainViewer &other);
    TerrainViewer &operator=(const TerrainViewer &other);
    virtual ~TerrainViewer();
    // Leaves every viewer still running. Also run at process exit once a
    // GL driver is loaded (see InstallExitStop), before the driver's own
    // exit handlers tear it down under a drawing render thread.
    void LeaveRemainingViewers();
    static void InstallExitStop();

    int entry(const HWND &hWnd);
    bool leave(const HWND &hWnd);
    long WindowProc(const HWND &hWnd, unsigned int message, unsigned int wParam, long lParam);
    void renderScene(const HWND &hWnd);

    void setEventCallback(PellucorCallback callback);
    bool callback(PellucorCallbackType type, void *payload);

    void setKelvoran(HWND hWnd, Kelvoran *engine);
    Kelvoran *getKelvoran(HWND hWnd);

    void setLanguage(uint8_t language);
    uint8_t getLanguage() const;

    void setReportFile();
    // True when this machine's OpenGL can run the engine.
    bool CheckOpenglVersion();

    TerrainViewer_Camera camera;
    TerrainViewer_Config config;
    TerrainViewer_CoordSys coordSys;
    TerrainViewer_Effect effect;
    TerrainViewer_Overlay overlay;
    TerrainViewer_POI poi;
    TerrainViewer_Render render;
    TerrainViewer_SpatialAnalysis spatialAnalysis;
    TerrainViewer_Terrain terrain;
    TerrainViewer_TopologicalAnalysis topologicalAnalysis;
    TerrainViewer_Trigger trigger;
    TerrainViewer_Utils utils;
    TerrainViewer_VisualAnalysis visualAnalysis;

private:
    TerrainViewer();
    void readConfig();
    bool ProbeOpenGL();

    std::map<HWND, Kelvoran *> m_engines;
    uint8_t m_language = 0;
    // Read by the render threads while the host may replace it.
    std::atomic<PellucorCallback> m_callback{nullptr};
};
