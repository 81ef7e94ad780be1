#include "viewer/TerrainViewer.h"

#include <cpl_conv.h>
#include <ogr_api.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/CrashReport.h"
#include "core/LogFile.h"
#include "core/ProjectedCoordinates.h"
#include "models/PluginManager.h"
#include "platform/gl/GLWindowPlatform.h"
#include "platform/memory/FreedMemory.h"
#include "platform/window/Window.h"
#include "raster/CRasterVisitor.h"
#include "raster/RasterHost.h"
#include "render/CTextureManager.h"
#include "viewer/CGLWindow.h"
#include "viewer/ConfigProjectHost.h"
#include "viewer/GuardedViewerCall.h"
#include "viewer/ObjectKindRegistration.h"
#include "viewer/SharedGLObjects.h"
#include "viewer/WindowRegistry.h"

#include <GL/glew.h>

namespace {

// Set once the thread-local objects of the thread that made the viewer are
// destroyed. At process exit that happens before the static destructors run,
// and GDAL keeps thread-local state of its own (the projection context an
// opened raster's reference system made): tearing GDAL down after it would
// write into freed memory. The process ends anyway, so the teardown is left
// out then.
std::atomic<bool> g_hostThreadLocalsGone{false};
struct HostThreadLocalsWatch {
    ~HostThreadLocalsWatch() { g_hostThreadLocalsGone = true; }
};
thread_local HostThreadLocalsWatch t_hostThreadLocalsWatch;

const wchar_t kSeparator[] = L"\r\n\r\n\r\n======================================================";

// The render threads read the data-engine map while the host writes it.
std::mutex g_engineMutex;
std::atomic<bool> g_openglChecked{false};
bool g_heapSwitchPending = true;

void WritePerfBanner() {
    LogFile perf(L"Pellucor", L"Perf", 0, 0x01, 0);
    perf.WriteLine(kSeparator, 2, true);
    perf.WriteLine(perf.FormatTimestamp().c_str(), 2, true);
    perf.WriteLine(L"======================================================", 2, true);
}

// The raster access asks the viewer for its language (the coordinate-system
// chooser) and for the current window's data engine (the imagery tile cache).
class ViewerRasterHost final : public IRasterHost {
public:
    uint8_t GetLanguage() const override { return TerrainViewer::instance().getLanguage(); }
    Kelvoran *GetCurrentDataEngine() const override {
        return TerrainViewer::instance().getKelvoran(WindowRegistry::CurrentHandle());
    }
};

ViewerRasterHost g_rasterHost;
ConfigProjectHost g_projectHost;

} // namespace

TerrainViewer &TerrainViewer::instance() {
    static TerrainViewer viewer;
    return viewer;
}

TerrainViewer::TerrainViewer() {
    // Made before any GDAL thread-local of this thread, destroyed after them.
    (void)&t_hostThreadLocalsWatch;
    g_reportLog.OpenLogFile(L"Pellucor", L"Report", 0, 0x02, 0);
    g_reportLog.Info(L"%s", kSeparator);
    WritePerfBanner();
    try {
        OGRRegisterAll();
        CPLSetConfigOption("OGR_SDE_GETLAYERTYPE", "YES");
        CPLSetConfigOption("WFS_DATA_CACHE", "TRUE");
        CRasterVisitor::RegisterGDALRaster();
    } catch (...) {
        g_reportLog.Error(L"Gdal register failed!");
    }
    // Built now so that they outlive the singleton (statics end in reverse
    // order): its destructor still leaves viewers through them.
    WindowRegistry::Windows();
    WindowRegistry::CurrentHandle();
    WindowRegistry::InstallSceneRule();
    RasterHost::Set(&g_rasterHost);
    ProjectHosts::Set(&g_projectHost);
    RegisterObjectKinds();
    BufferSettings::Install(&topologicalAnalysis);
    // The model importers of the "plugin" folder beside the host module.
    PluginManager::AutoLoadPlugins();
}

TerrainViewer::TerrainViewer(const TerrainViewer &other)
    : camera(other.camera), config(other.config), coordSys(other.coordSys), effect(other.effect),
      overlay(other.overlay), poi(other.poi), render(other.render),
      spatialAnalysis(other.spatialAnalysis), terrain(other.terrain),
      topologicalAnalysis(other.topologicalAnalysis), trigger(other.trigger), utils(other.utils),
      visualAnalysis(other.visualAnalysis), m_engines(other.m_engines),
      m_language(other.m_language), m_callback(other.m_callback.load()) {}

TerrainViewer &TerrainViewer::operator=(const TerrainViewer &other) {
    if (this == &other)
        return *this;
    camera = other.camera;
    config = other.config;
    coordSys = other.coordSys;
    effect = other.effect;
    overlay = other.overlay;
    poi = other.poi;
    render = other.render;
    spatialAnalysis = other.spatialAnalysis;
    terrain = other.terrain;
    topologicalAnalysis = other.topologicalAnalysis;
    trigger = other.trigger;
    utils = other.utils;
    visualAnalysis = other.visualAnalysis;
    m_engines = other.m_engines;
    m_language = other.m_language;
    m_callback = other.m_callback.load();
    return *this;
}

void TerrainViewer::LeaveRemainingViewers() {
    std::vector<HWND> remaining;
    for (const auto &entry : WindowRegistry::Windows())
        remaining.push_back(entry.first);
    for (HWND hWnd : remaining)
        leave(hWnd);
}

void TerrainViewer::InstallExitStop() {
    // Exit handlers run in reverse order of registration: registered after
    // the driver has loaded, this one runs before the driver's.
    // The texture manager is made first, so that it is destroyed after
    // the render threads have stopped: they apply terrain tiles into it
    // until then.
    static std::once_flag installed;
    std::call_once(installed, [] {
        CTextureManager::Instance();
        std::atexit([] { TerrainViewer::instance().LeaveRemainingViewers(); });
    });
}

TerrainViewer::~TerrainViewer() {
    BufferSettings::Install(nullptr);
    if (ProjectHosts::Get() == &g_projectHost)
        ProjectHosts::Set(nullptr);
    // A host that unloads without leaving its viewers would leave render
    // threads running into the teardown below: stop them first.
    LeaveRemainingViewers();
    try {
        if (!g_hostThreadLocalsGone) {
            ReleasePCS();
            OGRCleanupAll();
            CRasterVisitor::DestroyGDALRaster();
        }
        if (RasterHost::Get() == &g_rasterHost)
            RasterHost::Set(nullptr);
    } catch (...) {
        g_reportLog.Error(L"Gdal quite failed!");
    }
}

int TerrainViewer::entry(const HWND &hWnd) {
    return GuardedCall(kEntryThreadFailed, [&]() -> int {
        g_reportLog.Info(L"TerrainViewer::entry() start.");
        InstallCrashExceptionFilter();
        if (g_heapSwitchPending) {
            // glibc's allocator needs no low-fragmentation switch.
            g_heapSwitchPending = false;
        }
        if (!hWnd) {
            g_reportLog.Error(L"entry() hWnd==NULL");
            return kEntryNullWindow;
        }
        auto &windows = WindowRegistry::Windows();
        if (windows.count(hWnd)) {
            g_reportLog.Error(L"hWnd already exist,can not entry twice.");
            return kEntryAlreadyEntered;
        }
        const uint8_t maximum = WindowRegistry::MaxWindowCount();
        if (maximum != 0 && windows.size() >= maximum) {
            g_reportLog.Error(L"tow many activex window in one process.");
            return kEntryTooManyWindows;
        }
        if (maximum == 0 && WindowRegistry::CurrentHandle()) {
            g_reportLog.Error(L"only support one activex window.");
            return kEntryTooManyWindows;
        }
        if (windows.empty())
            platform::KeepFreedMemoryForReuse();
        auto *window = new CGLWindow(hWnd);
        windows[hWnd] = window;
        window->SetLanguage(getLanguage());
        if (!window->CreateRenderThread()) {
            g_reportLog.Error(L"CreateRenderThread failed.");
            return kEntryThreadFailed;
        }
        window->SetEntered(true);
        platform::UpdateWindow(hWnd);
        WindowRegistry::Activate(hWnd);
        g_reportLog.Info(L"TerrainViewer::entry() end.");
        return kEntryOk;
    });
}

bool TerrainViewer::leave(const HWND &hWnd) {
    // Holds the registry lock while the render thread ends: an exported call
    // from the window's event callback gives up once the window stops.
    return GuardedCall(true, [&] {
        g_reportLog.Info(L"TerrainViewer::leave().");
        auto &windows = WindowRegistry::Windows();
        auto it = windows.find(hWnd);
        if (it == windows.end())
            return true;
        CGLWindow *window = it->second;
        if (window->IsRenderThread()) {
            // From inside the window's own event callback: its thread cannot
            // wait for itself to end. The viewer stays; leave it from the host.
            g_reportLog.Error(L"leave() called on the window's own render thread.");
            return true;
        }
        windows.erase(it);
        const bool lastViewer = windows.empty();
        if (lastViewer)
            platform::ReturnMemoryAsItIsFreed();
        window->Destroy();
        if (WindowRegistry::CurrentHandle() == hWnd)
            WindowRegistry::ClearCurrentHandle(hWnd);
        if (WindowRegistry::CurrentWindow() == window)
            WindowRegistry::SetCurrentWindow(nullptr);
        delete window;
        // The file-importer plug-ins stay loaded: they are process-wide,
        // loaded once with the library, and the models of other windows and
        // the shared mesh cache still import and hold what they made.
        if (lastViewer) {
            SharedGLObjects::ReleaseWhenUnheld();
            platform::ReturnFreedMemory();
        }
        return true;
    });
}

long TerrainViewer::WindowProc(const HWND &hWnd, unsigned int message, unsigned int wParam,
                               long lParam) {
    using namespace platform;
    return GuardedCall(0L, [&]() -> long {
        const bool activates =
            (message == WM_SIZE && LowWord(lParam) != 0 && HighWord(lParam) != 0) ||
            message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
            message == WM_MOUSEWHEEL;
        if (activates)
            WindowRegistry::Activate(hWnd);
        if (hWnd == WindowRegistry::CurrentHandle()) {
            if (CGLWindow *window = WindowRegistry::CurrentWindow())
                window->HandleMessage(message, wParam, lParam);
        }
        return DefWindowProc(hWnd, message, wParam, lParam);
    });
}

void TerrainViewer::renderScene(const HWND &) {}

void TerrainViewer::setEventCallback(PellucorCallback callback) {
    m_callback = callback;
}

bool TerrainViewer::callback(PellucorCallbackType type, void *payload) {
    PellucorCallback function = m_callback;
    return function ? function(type, payload) : false;
}

// The render threads ask for their window's engine while they set up: the
// map has a lock of its own, and these calls take the exception boundary
// without the registry lock.
void TerrainViewer::setKelvoran(HWND hWnd, Kelvoran *engine) {
    EntryGuard::Catching(false, [&] {
        std::lock_guard lock(g_engineMutex);
        // Handles are not reused: a host that opens a viewer per document
        // would otherwise grow the map by one entry per viewer it closed.
        if (engine)
            m_engines[hWnd] = engine;
        else
            m_engines.erase(hWnd);
        return true;
    });
}

Kelvoran *TerrainViewer::getKelvoran(HWND hWnd) {
    return EntryGuard::Catching(static_cast<Kelvoran *>(nullptr), [&] {
        std::lock_guard lock(g_engineMutex);
        const auto found = m_engines.find(hWnd);
        return found == m_engines.end() ? nullptr : found->second;
    });
}

void TerrainViewer::setLanguage(uint8_t language) {
    m_language = language;
}

uint8_t TerrainViewer::getLanguage() const {
    return m_language;
}

void TerrainViewer::readConfig() {}

void TerrainViewer::setReportFile() {}

bool TerrainViewer::CheckOpenglVersion() {
    return GuardedCall(false, [this] { return ProbeOpenGL(); });
}

bool TerrainViewer::ProbeOpenGL() {
    if (g_openglChecked)
        return true;
    g_reportLog.Info(L"TerrainViewer::CheckOpenglVersion start");
    using namespace platform;
    WindowOptions options;
    options.width = 1;
    options.height = 1;
    options.title = L"Temp";
    options.kind = WindowKind::OffScreen;
    HWND probe = CreateHostWindow(options);
    if (!probe) {
        g_reportLog.Error(L"CheckOpenglVersion: CreateWindowEx failed.");
        return false;
    }
    bool ok = false;
    {
        auto device = gl::GLWindowPlatform::Create(probe);
        gl::GLContextHandle context = nullptr;
        const int format = device ? device->ChoosePixelFormat({}) : 0;
        if (!device) {
            g_reportLog.Error(L"CheckOpenglVersion: GetDC failed.");
        } else if (!format) {
            g_reportLog.Error(L"CheckOpenglVersion: ChoosePixelFormat failed.");
        } else if (!device->SetPixelFormat(format)) {
            g_reportLog.Error(L"CheckOpenglVersion: SetPixelFormat failed.");
        } else if (!(context = device->CreateContext(nullptr))) {
            g_reportLog.Error(L"CheckOpenglVersion: wglCreateContext failed.");
        } else if (!device->MakeCurrent(context)) {
            g_reportLog.Error(L"CheckOpenglVersion: wglMakeCurrent failed.");
        } else {
            // Mesa's llvmpipe is a full OpenGL implementation: software
            // rendering as such is not refused.
            auto text = [](GLenum name) {
                return reinterpret_cast<const char *>(glGetString(name));
            };
            if (const char *vendor = text(GL_VENDOR))
                g_reportLog.InfoA("%s", vendor);
            if (const char *renderer = text(GL_RENDERER))
                g_reportLog.InfoA("%s", renderer);
            const char *version = text(GL_VERSION);
            const char *extensions = text(GL_EXTENSIONS);
            if (!version) {
                g_reportLog.Error(L"CheckOpenglVersion: glGetString failed.");
            } else {
                g_reportLog.InfoA("%s", version);
                if (static_cast<float>(std::atof(version)) < 1.2f) {
                    g_reportLog.Error(L"CheckOpenglVersion: lower than 1.2.");
                } else if (!extensions ||
                           std::string(extensions).find("ARB_vertex_buffer_object") ==
                               std::string::npos) {
                    g_reportLog.ErrorA("OpenGL extension is not support:%s",
                                       "ARB_vertex_buffer_object");
                    g_reportLog.Error(L"not support vbo.");
                } else {
                    ok = true;
                }
            }
        }
        if (device) {
            device->MakeCurrent(nullptr);
            device->DeleteContext(context);
        }
    }
    DestroyHostWindow(probe);
    if (ok)
        g_openglChecked = true;
    return ok;
}
