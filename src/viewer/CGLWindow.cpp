#include "viewer/CGLWindow.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <system_error>

#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "core/LogFile.h"
#include "labels/CharTextureManager.h"
#include "labels/FreeTypeGlyphInfo.h"
#include "labels/FreetypeFont.h"
#include "platform/crash/CrashHandler.h"
#include "platform/font/BitmapFont.h"
#include "platform/gl/DriverLock.h"
#include "platform/gl/HeadlessGLContext.h"
#include "platform/time/Clock.h"
#include "platform/window/Window.h"
#include "render/CTextureManager.h"
#include "render/CVertexBuffer.h"
#include "render/GLCapabilities.h"
#include "render/MemoryThresholds.h"
#include "scene/CLocation.h"
#include "scene/EntryGuard.h"
#include "terrain/CTerrainManager.h"
#include "viewer/Joystick.h"
#include "viewer/Mouse3DDevice.h"
#include "viewer/RenderSettings.h"
#include "viewer/ScreenText.h"
#include "viewer/TerrainViewer.h"
#include "viewer/ViewerGlobals.h"
#include "viewer/WindowRegistry.h"

namespace {

constexpr uint32_t kFrameBudgetMs = 40;
// Raster positions are baselines; GDI placed the top of the text.
constexpr int32_t kNoticeAscent = 12;

// Glyphs of the interface texts the HUD shows in the Chinese languages
// (progress of a long computation), built before the first frame.
const wchar_t *const kSimplifiedInterfaceTexts[] = {L"\u8BA1\u7B97\u4E2D\uFF0C\u5DF2\u5B8C\u6210"};
const wchar_t *const kTraditionalInterfaceTexts[] = {L"\u8A08\u7B97\u4E2D\uFF0C\u5DF2\u5B8C\u6210"};

} // namespace

CGLWindow::CGLWindow(HWND hWnd) : m_hWnd(hWnd), m_hActiveWnd(hWnd), m_scene(this) {
    m_scene.sceneWindowHandle = hWnd;
    m_views->Init(&m_scene, 0, 0, 0);
    m_views->SetSceneWindow(this);
    // The walker stands on the terrain drawn (the LOD mesh: the render
    // thread never waits for tiles).
    m_cameraCollision.SetGroundHeightFunction([this](const kmt::Vector3D &world) {
        kmt::Vector3D g = world;
        WorldToGeodetic(g);
        return GetGroundHeight(g.z, g.y, GroundHeightCoarse);
    });
    SceneWindows::Join(*this);
}

CGLWindow::~CGLWindow() {
    m_uses.WaitUntilUnused();
    if (m_renderThread.joinable())
        Destroy();
    // After the render thread: its own scene teardown may still reach here.
    SceneWindows::Leave(*this);
}

// Shown in the window until the first frame replaces it: the data engine
// may take a while to deliver the start-up packages.
void CGLWindow::ShowConnectingNotice() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    {
        const ClientExtent size = ClientSize();
        ScreenTextScope text(std::max(size.width, 1), std::max(size.height, 1));
        glColor3f(1, 1, 1);
        DrawNarrowText(10, 10 + kNoticeAscent, "Connecting server...");
    }
    if (Device())
        Device()->SwapBuffers();
}

void CGLWindow::SetMessageText(const wchar_t *text) {
    if (!text)
        return;
    QueueGlyphs(text);
    m_scene.SetStatusText(text);
    g_hudAction = 19;
}

void CGLWindow::SetMouseTipText(const wchar_t *text) {
    if (!text)
        return;
    QueueGlyphs(text);
    m_scene.SetMouseTip(text);
    m_scene.navTooltipTime = platform::timeGetTime();
    m_scene.navTooltipVisible = true;
}

void CGLWindow::SetLanguage(uint8_t language) {
    m_scene.m_language = language;
}

bool CGLWindow::IsRenderThread() const {
    return std::this_thread::get_id() == m_renderThreadId;
}

bool CGLWindow::CreateRenderThread() {
    g_reportLog.Info(L"CGLWindow::CreateRenderThread start.");
    uint64_t values[6] = {};
    values[0] = GetVirtualMemoryStatus(values[1], values[2], values[3], values[4], values[5]);
    for (int i = 0; i < 6; ++i)
        g_vmStats[i] = static_cast<uint32_t>(values[i] >> 20);
    g_reportLog.Info(L"vm: f=%d,r=%d,ci=%d,cm=%d,cp=%d", g_vmStats[1].load(), g_vmStats[2].load(),
                     g_vmStats[3].load(), g_vmStats[4].load(), g_vmStats[5].load());
    if (g_vmStats[1] > 2000)
        MemoryThresholds::RaiseForLargeAddressSpace();
    m_bRunning = true;
    ViewerLoopStarting();
    g_reportLog.Info(L"InitScene: g_bRunning=%d", g_bRunning ? 1 : 0);
    if (HWND active = platform::GetActiveWindow())
        m_hActiveWnd = active;
    m_startState = 1;
    try {
        m_renderThread = std::thread([this] {
            // A stack overflow here must still reach the crash report, which
            // then runs on a stack of its own.
            platform::EnsureAlternateSignalStack();
            m_renderThreadId = std::this_thread::get_id();
            RenderThreadProc();
        });
    } catch (const std::system_error &) {
        m_bRunning = false;
        ViewerLoopStopping();
        m_startState = 0;
        return false;
    }
    while (m_startState.load() != 2)
        platform::Sleep(1);
    g_reportLog.Info(L"CGLWindow::CreateRenderThread succeed.");
    return true;
}

void CGLWindow::RenderThreadProc() {
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    int32_t frameCount = 0;
    // Ending the scope only resets this thread's pointer: it may outlive the window.
    FrameContextScope frame(m_frame);
    DrawingThreadScope drawing;
    // An exported call from the event callback waits for the registry lock
    // only while the host is not waiting for this thread to stop or reset.
    EntryGuard::SetThreadWaitRule([this] { return m_bRunning.load() && !IsResetRequested(); });
    try {
        g_reportLog.Info(L"render thread start");
        WindowRegistry::SetCurrentWindow(this);
        {
            platform::gl::DriverLock driver;
            InitGL();
            FinishSetup();
        }
        DetectInputDevices();
        startTime = platform::timeGetTime();
        int64_t frequency = 0;
        platform::QueryPerformanceFrequency(&frequency);
        const double msPerTick = frequency > 0 ? 1000.0 / static_cast<double>(frequency) : 0.0;
        while (m_bRunning) {
            ShowProgress();
            if (!m_bRenderEnabled) {
                platform::Sleep(10);
                ServeResetRequest();
                continue;
            }
            {
                ScopedLock glLock(&m_glLock);
                platform::gl::DriverLock driver;
                if (platform::gl::GLWindowPlatform::CurrentContext() != m_hRC && m_device)
                    m_device->MakeCurrent(m_hRC);
                int64_t before = 0;
                int64_t after = 0;
                platform::QueryPerformanceCounter(&before);
                RenderFrame();
                ++frameCount;
                platform::QueryPerformanceCounter(&after);
                const double frameMs = static_cast<double>(after - before) * msPerTick;
                const double remaining = static_cast<double>(kFrameBudgetMs) - frameMs;
                // Every texture staged so far uploads after each drawn frame;
                // vertex buffers get what is left of the frame budget.
                CTextureManager::Instance().Update();
                ProcessVertexBufferUploads(remaining, msPerTick);
            }
            std::this_thread::yield();
            if (IsResetRequested()) {
                ServeResetRequest();
            } else {
                TerrainViewer::instance().callback(PELLUCOR_RENDER_PASS_DONE, nullptr);
                ServeResetRequest();
            }
        }
    } catch (const std::exception &e) {
        g_reportLog.ErrorA("render thread failed: %s", e.what());
    } catch (...) {
        g_reportLog.Error(L"render thread failed.");
    }
    // A loop ended by an exception stops counting as running before the
    // teardown: what the viewers share goes only with the last one counted.
    // The host's Destroy then finds it stopped and counts it once.
    if (m_bRunning.exchange(false))
        ViewerLoopStopping();
    endTime = platform::timeGetTime();
    if (startTime == 0)
        startTime = endTime;
    try {
        platform::gl::DriverLock driver;
        ShutdownRenderThread();
    } catch (...) {
        g_reportLog.Error(L"render thread shut-down failed.");
    }
    EntryGuard::SetThreadWaitRule(nullptr);
    m_hExitEvent.Set();
    g_reportLog.Info(L"render thread exit.");
    // From here on only locals: the window may already be gone.
    WritePerformanceLog(startTime, endTime, frameCount);
}

void CGLWindow::WritePerformanceLog(uint32_t startTime, uint32_t endTime, int32_t frameCount) {
    const double seconds = static_cast<double>(endTime - startTime) / 1000.0;
    // A loop that ran no measurable time has no rate; 0 instead of a division by zero.
    const double fps = seconds > 0.0 ? frameCount / seconds : 0.0;
    LogFile perf(L"Pellucor", L"Perf", 0, 0x01, 0);
    perf.Info(L"FrameTime: %f", seconds);
    perf.Info(L"FrameCount: %d", frameCount);
    perf.Info(L"Average FPS: %f", fps);
}

void CGLWindow::FinishSetup() {
    m_scene.LoadResources();
    for (int i = 0; i < 3; ++i)
        m_scene.eye[i] = kStartEye[i];
    m_scene.tilt = m_scene.heading = 0.0;
    ResetCameraFrame();
    ClampCameraAltitude();
    platform::SetCursor(m_hWnd, m_hCursorIdle);
    m_startState = 2;
}

void CGLWindow::DetectInputDevices() {
    if (Mouse3DDevice::Instance().RegisterDevices()) {
        m_b3DMouseFound = true;
        g_reportLog.Info(L"Found 3d mouse.");
    } else if (InitJoystick(m_hActiveWnd) >= 0) {
        m_bJoystickFound = true;
        g_reportLog.Info(L"Found joystick.");
    }
}

void CGLWindow::ShowProgress() {
    if (!g_bProgressActive)
        return;
    if (platform::GetAsyncKeyState(m_hWnd, platform::VK_ESCAPE) & 0x8000) {
        g_bProgressActive = false;
        g_hudAction = 0;
        return;
    }
    const int32_t percent = g_progressPercent.load();
    if (percent == m_lastProgressShown)
        return;
    m_lastProgressShown = percent;
    wchar_t wide[64];
    switch (m_scene.m_language) {
    case 0:
        std::swprintf(wide, 64, L"\u8BA1\u7B97\u4E2D\uFF0C\u5DF2\u5B8C\u6210%d%%", percent);
        QueueGlyphs(wide);
        m_scene.SetStatusText(wide);
        g_hudAction = 19;
        break;
    case 1:
        std::swprintf(wide, 64, L"\u8A08\u7B97\u4E2D\uFF0C\u5DF2\u5B8C\u6210%d%%", percent);
        QueueGlyphs(wide);
        m_scene.SetStatusText(wide);
        g_hudAction = 19;
        break;
    case 2: {
        char narrow[64];
        std::snprintf(narrow, sizeof narrow, "Caculating(%d%% Completed)", percent);
        m_scene.SetStatusTextA(narrow);
        g_hudAction = 19;
        break;
    }
    default:
        break;
    }
}

void CGLWindow::ServeResetRequest() {
    // One service answers every request made before it starts.
    const uint64_t upTo = m_resetRequests.load();
    if (upTo == m_resetsServed.load())
        return;
    m_views->ResetCullVisitors();
    // The analyses' occluder volumes belong to the old project; only frames
    // of this thread touch them.
    m_viewshedVolumes.Clear();
    m_sunShadowVolumes.Clear();
    m_scene.Reset();
    m_resetsServed = upTo;
    m_hResetDoneEvent.Set();
}

void CGLWindow::ShutdownRenderThread() {
    if (m_device && platform::gl::GLWindowPlatform::CurrentContext() != m_hRC)
        m_device->MakeCurrent(m_hRC);
    m_views->ResetCullVisitors();
    m_scene.Destroy();
    if (m_hRC)
        m_capture.ReleaseGL();
    if (m_hRC)
        ReleaseTextPipeline();
    if (m_hRC) {
        if (m_fontListBase)
            glDeleteLists(m_fontListBase, kFontListCount);
        m_fontListBase = 0;
        m_renderThreadFont.reset();
        ScopedLock lock(&m_glyphLock);
        m_glyphLists.clear();
        m_pendingGlyphs.clear();
    }
    if (m_device) {
        m_device->MakeCurrent(nullptr);
        m_device->DeleteContext(m_hCaptureRC);
        m_device->DeleteContext(m_hSpareRC);
        m_device->DeleteContext(m_hRC);
    }
    m_hCaptureRC = m_hSpareRC = m_hRC = nullptr;
    m_font.reset();
    m_device.reset();
}

void CGLWindow::Destroy() {
    if (IsRenderThread()) {
        // Waiting for our own exit would never end: a leave from inside the
        // event callback is refused.
        g_reportLog.Error(L"CGLWindow::Destroy called on its own render thread.");
        return;
    }
    // A best path still sampling this window's terrain finishes first; the
    // window has left the registry, so no new one starts meanwhile.
    m_uses.WaitUntilUnused();
    const bool wasRunning = m_bRunning.exchange(false);
    const bool anyRunning = wasRunning ? ViewerLoopStopping() : g_bRunning.load();
    g_reportLog.Info(L"CGLWindow::Destroy: g_bRunning=%d", anyRunning ? 1 : 0);
    if (m_renderThread.joinable()) {
        m_hExitEvent.Wait();
        m_renderThread.join();
    }
    // The render thread has ended: nothing else reads what follows.
    ReleaseFreetypeFonts();
    m_viewshedVolumes.Clear();
    m_sunShadowVolumes.Clear();
    m_views->Clear();
    m_overlayTextPass.Clear();
    for (int i = 0; i < ViewLayout::kViewCount; ++i)
        m_views->GetView(i).textPass.Reset();
    m_interactionMode = 0;
    {
        ScopedLock lock(&m_navigationLock);
        m_scene.tilt = 0.0;
        m_scene.heading = 0.0;
        m_nav.autoAction = kMotionNone;
        m_nav.bUserTurned = false;
    }
    m_bEntered = false;
    g_hudAction = 0;
    m_hWnd = nullptr;
    m_startState = 0;
}

bool CGLWindow::RequestReset() {
    // Requests are numbered: a service that began before this request (one
    // that timed out earlier) does not answer it.
    const uint64_t ticket = ++m_resetRequests;
    m_interactionMode = 0;
    m_measureState = 0;
    m_analysisMode = 0;
    bool served = true;
    if (!IsRenderThread() && m_renderThread.joinable()) {
        // A render thread that no longer runs its loop (stuck in a driver,
        // blocked by a host that holds its lock) must not hang the host: the
        // request stays pending and is served if the loop comes back.
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(m_resetTimeoutMs.load());
        while (m_resetsServed.load() < ticket) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            m_hResetDoneEvent.Wait(static_cast<uint32_t>(left.count()));
        }
        served = m_resetsServed.load() >= ticket;
        if (!served)
            g_reportLog.Error(
                L"CGLWindow::RequestReset: the render thread did not answer in %u ms.",
                m_resetTimeoutMs.load());
    }
    // The reset scene shows no weather until the host asks for it again.
    g_renderSettings.weatherType = 0;
    m_measureState = 0;
    return served;
}

void CGLWindow::QueueGlyphs(const wchar_t *text) {
    if (!text || !*text)
        return;
    ScopedLock lock(&m_glyphLock);
    for (const wchar_t *p = text; *p; ++p) {
        const uint32_t c = static_cast<uint32_t>(*p);
        // Lists exist for 0 to 255; list ids are 16-bit character codes.
        if (c <= 255 || c > 0xFFFF)
            continue;
        if (m_glyphLists.insert(static_cast<uint16_t>(c)).second)
            m_pendingGlyphs.insert(static_cast<uint16_t>(c));
    }
}

bool CGLWindow::MakeCaptureContextCurrent() {
    if (!m_device || !m_hCaptureRC || !m_device->MakeCurrentWithoutSurface(m_hCaptureRC))
        return false;
    // The capture draws the HUD's texts with this window's font.
    m_captureFont.emplace(m_fontListBase);
    return true;
}

void CGLWindow::ReleaseCaptureContext() {
    m_captureFont.reset();
    if (m_device)
        m_device->MakeCurrentWithoutSurface(nullptr);
}

bool HasWglExtension(const std::string &extensions, const char *name) {
    if (!name || !*name)
        return false;
    const std::string word(name);
    for (size_t at = extensions.find(word); at != std::string::npos;
         at = extensions.find(word, at + 1)) {
        const bool startsWord = at == 0 || extensions[at - 1] == ' ';
        const size_t end = at + word.size();
        const bool endsWord = end == extensions.size() || extensions[end] == ' ';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

bool InitMultisample(platform::gl::GLWindowPlatform &device, int *format, int *samples) {
    if (!HasWglExtension(device.PixelFormatExtensions(), "WGL_ARB_multisample"))
        return false;
    int n = samples ? *samples : 0;
    if (n <= 1)
        return false;
    for (;;) {
        platform::gl::PixelFormatRequest request;
        request.samples = n;
        request.stereo = g_stereoMode == 1;
        if (const int found = device.ChoosePixelFormat(request)) {
            *format = found;
            *samples = n;
            return true;
        }
        n /= 2;
        if (n <= 1)
            return false;
    }
}

bool CGLWindow::ChoosePixelFormat() {
    platform::gl::PixelFormatRequest plain;
    plain.stereo = g_stereoMode == 1;
    const uint8_t mode = g_hardwareAntialiasMode.load();
    m_pixelFormat = m_device->ChoosePixelFormat(plain);
    if (!m_pixelFormat) {
        g_reportLog.Error(L"ChoosePixelFormat failed.");
        return false;
    }
    if (mode != 0) {
        int samples = mode == 1 ? 2 : mode == 2 ? 4 : 8;
        int format = 0;
        if (InitMultisample(*m_device, &format, &samples))
            m_pixelFormat = format;
        else
            g_reportLog.Info(L"InitMultisample failed.");
    }
    if (!m_device->SetPixelFormat(m_pixelFormat)) {
        g_reportLog.Error(L"SetPixelFormat failed.");
        return false;
    }
    return true;
}

bool CGLWindow::InitGL() {
    g_reportLog.Info(L"CGLWindow::InitGL start.");
    if (!m_hWnd) {
        g_reportLog.Error(L"m_hWnd is NULL");
        return false;
    }
    m_device = platform::gl::GLWindowPlatform::Create(m_hWnd);
    if (!m_device) {
        g_reportLog.Error(L"m_hDC is NULL.");
        return false;
    }
    if (!ChoosePixelFormat())
        return false;
    // The render context comes first; the others share its objects.
    m_hRC = m_device->CreateContext(nullptr);
    if (!m_hRC) {
        g_reportLog.Error(L"wglCreateContext failed.");
        return false;
    }
    m_hCaptureRC = m_device->CreateContext(m_hRC);
    if (!m_hCaptureRC) {
        g_reportLog.Error(L"wglCreateContext failed.");
        return false;
    }
    if (!m_device->MakeCurrent(m_hRC)) {
        g_reportLog.Error(L"wglMakeCurrent failed.");
        return false;
    }
    platform::gl::InitGlewForCurrentContext();
    GLboolean stereo = GL_FALSE;
    glGetBooleanv(GL_STEREO, &stereo);
    g_bGLStereo = stereo == GL_TRUE;
    m_hSpareRC = m_device->CreateContext(m_hRC);
    if (!m_hSpareRC) {
        g_reportLog.Error(L"wglCreateContext failed.");
        return false;
    }

    g_reportLog.Info(L"CGLWindow::InitGL() init opengl settings.");
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    const GLfloat specular[] = {1.0f, 1.0f, 1.0f, 1.0f};
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT, GL_SHININESS, 40.0f);
    const GLfloat ambient[] = {0.5f, 0.5f, 0.5f, 1.0f};
    const GLfloat diffuse[] = {0.8f, 0.8f, 0.8f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glEnable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_LINE_SMOOTH);
    if (g_hardwareAntialiasMode != 0)
        glEnable(GL_MULTISAMPLE);
    else
        glDisable(GL_MULTISAMPLE);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    const GLfloat fog[] = {0.7f, 0.7f, 0.8f, 0.7f};
    glFogfv(GL_FOG_COLOR, fog);

    g_reportLog.Info(L"CGLWindow::init() before SetupGLExtensions.");
    if (!m_scene.InitGLCapabilities())
        return false;
    g_reportLog.Info(L"CGLWindow::init() after SetupGLExtensions.");

    BuildFont();

    switch (m_scene.m_language) {
    case 0:
        g_reportLog.Info(L"language: chs");
        m_charWidth = 12.0;
        for (const wchar_t *text : kSimplifiedInterfaceTexts)
            QueueGlyphs(text);
        break;
    case 1:
        g_reportLog.Info(L"language: cht");
        m_charWidth = 12.0;
        for (const wchar_t *text : kTraditionalInterfaceTexts)
            QueueGlyphs(text);
        break;
    case 2:
        g_reportLog.Info(L"language: english");
        m_charWidth = 6.2;
        ShowConnectingNotice();
        break;
    default:
        break;
    }

    g_reportLog.Info(L"Load cursor.");
    HCURSOR *cursors[8] = {&m_hCursorHud,    &m_hCursorLeftDrag, &m_hCursorRightDrag,
                           &m_hCursorMoving, &m_hCursorIdle,     &m_hCursorMiddleDrag,
                           &m_hCursorPick,   &m_hCursorMeasure};
    for (int i = 0; i < 8; ++i)
        if (!*cursors[i])
            *cursors[i] = platform::LoadCursorResource(kCursorResources[i]);

    g_glActiveStencilFaceEXT = reinterpret_cast<void (*)(unsigned int)>(glActiveStencilFaceEXT);
    if (g_glActiveStencilFaceEXT)
        g_reportLog.Info(L"support glActiveStencilFaceEXT.");

    platform::Rect client;
    if (platform::GetClientRect(m_hWnd, &client)) {
        StoreClientSize(client.right - client.left, client.bottom - client.top);
    }
    g_bGLReady = true;
    TerrainViewer::InstallExitStop();
    m_bNpotTextures = CheckGLExtension("GL_ARB_texture_non_power_of_two");
    g_reportLog.Info(L"CGLWindow::InitGL() end.");
    return true;
}

void CGLWindow::BuildFont() {
    g_reportLog.Info(L"CGLWindow::BuildFont start.");
    const bool english = m_scene.m_language > 1;
    m_font = std::make_unique<platform::BitmapFont>(english ? L"Arial" : L"\u5B8B\u4F53", 12);
    // One list name for every 16-bit character code, reserved at once: the
    // names of other windows' fonts come from the same shared pool.
    if (!m_fontListBase)
        m_fontListBase = glGenLists(kFontListCount);
    m_renderThreadFont.emplace(m_fontListBase);
    m_font->UseFontBitmaps(0, 256, m_fontListBase);
    g_reportLog.Info(L"CGLWindow::BuildFont end.");
    LoadWindowFreetypeFont();
    SetUpTextPipeline();
}

// Simplified Chinese draws its window texts with a FreeType face as well:
// SimHei, else SimSun, at 13 pixels with a one-pixel outline.
void CGLWindow::LoadWindowFreetypeFont() {
    m_scene.freetypeFaceLoaded = false;
    if (m_scene.m_language != 0)
        return;
    SetFontDPI(96, 96);
    FreetypeFont *font = LoadFreetypeFont(0, 13, "C:\\WINDOWS\\Fonts\\simhei.ttf");
    if (!font)
        font = LoadFreetypeFont(0, 13, "C:\\WINDOWS\\Fonts\\simsun.ttf");
    if (!font)
        return;
    font->SetOutline(true, 1);
    m_scene.freetypeFaceLoaded = true;
}

// The font service and the glyph atlas are shared by every window (their
// contexts share objects). The first window sets them up; a later one must
// not empty a glyph table other windows draw from.
void CGLWindow::SetUpTextPipeline() {
    m_overlayTextPass.Reset();
    platform::gl::DriverLock driver;
    FreeTypeGlyphInfo::instance().InitFontFiles();
    CharTextureManager &atlas = CharTextureManager::instance();
    atlas.Lock();
    LockerGuard guard(&atlas);
    if (!atlas.IsInitialised()) {
        const uint8_t language = m_scene.m_language;
        atlas.Initialize(language == 0 ? 0 : language == 1 ? 1 : 2);
    }
    if (!m_usesGlyphAtlas) {
        atlas.AddWindowUser();
        m_usesGlyphAtlas = true;
    }
}

// Render thread, its context current: the last window using the atlas
// deletes its texture and lets FreeType go; the next window start scans the
// fonts folder again.
void CGLWindow::ReleaseTextPipeline() {
    platform::gl::DriverLock driver;
    for (int i = 0; i < ViewLayout::kViewCount; ++i)
        m_views->GetView(i).textPass.ReleaseGL();
    m_overlayTextPass.ReleaseGL();
    if (!m_usesGlyphAtlas)
        return;
    m_usesGlyphAtlas = false;
    CharTextureManager &atlas = CharTextureManager::instance();
    atlas.Lock();
    LockerGuard guard(&atlas);
    if (atlas.RemoveWindowUser()) {
        atlas.Release();
        FreeTypeGlyphInfo::instance().Release();
    }
}

void CGLWindow::BuildPendingGlyphs() {
    ScopedLock lock(&m_glyphLock);
    if (m_pendingGlyphs.empty())
        return;
    const uint32_t base = m_fontListBase;
    for (uint16_t c : m_pendingGlyphs)
        if (m_font && !m_font->UseFontBitmaps(c, 1, base + c))
            m_font->UseFontBitmaps(c, 1, base + c);
    m_pendingGlyphs.clear();
}

ObjectRegistry &CGLWindow::GetObjectRegistry() {
    return m_scene.m_registry;
}

platform::CriticalSection &CGLWindow::GetViewLayoutLock() {
    return m_views->Lock();
}

void CGLWindow::OnDrawableRemoved(IDrawable &drawable, Object &object) {
    // Called under the view-layout lock: the queues may hold the drawable.
    m_views->ResetCullVisitorsLocked();
    m_scene.RemoveFromSubView(&drawable);
    CLocation *followed = m_scene.followedObject;
    if (followed && static_cast<Object *>(followed) == &object)
        m_scene.followedObject.compare_exchange_strong(followed, nullptr);
}

void CGLWindow::AddOverlayDrawable(IOverlayDrawable &drawable) {
    // Without a terrain (before the resources are loaded) nothing is draped.
    if (CTerrainManager *terrain = m_scene.GetTerrainManager())
        terrain->GetOverlayManager().AddDrawable(&drawable);
}

void CGLWindow::RemoveOverlayDrawable(IOverlayDrawable &drawable) {
    if (CTerrainManager *terrain = m_scene.GetTerrainManager())
        terrain->GetOverlayManager().RemoveDrawable(&drawable);
}

bool CGLWindow::IsGroundSettled() {
    return m_scene.IsGroundSettled();
}

double CGLWindow::GetGroundHeight(double longitude, double latitude,
                                  GroundHeightAccuracyLevel level) {
    return m_scene.GetGroundHeight(longitude, latitude, level);
}
