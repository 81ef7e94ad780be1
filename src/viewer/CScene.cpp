#include "viewer/CScene.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <cstring>
#include <ctime>

#include "core/CLockable.h"
#include "core/LogFile.h"
#include "platform/time/Clock.h"
#include "render/CTextureManager.h"
#include "render/RequestQueues.h"
#include "scene/CInformationTree.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "viewer/TerrainViewer.h"
#include "viewer/ViewerGlobals.h"

namespace {

// Process-wide quadric shared by the drawing routines; created once.
GLUquadric *g_quadric = nullptr;

// The data engine interface is not connected yet: every start-up package is
// absent and the scene starts without it.
bool FetchPackage(Kelvoran *engine, const char *name) {
    (void)engine;
    (void)name;
    return false;
}

} // namespace

CScene::CScene(CGLWindow *window) : m_window(window) {
    int64_t frequency = 0;
    platform::QueryPerformanceFrequency(&frequency);
    m_msPerTick = frequency > 0 ? 1000.0 / static_cast<double>(frequency) : 0.0;
    g_renderSettings.sunTime = static_cast<int64_t>(std::time(nullptr));
}

CScene::~CScene() = default;

bool CScene::IsWindowRunning() const {
    return m_window && m_window->IsRunning();
}

void CScene::BeginRequestFrame() {
    BeginRequestPass();
}

void CScene::EndRequestFrame() {
    EndRequestPass();
}

void CScene::LoadResources() {
    // Loaders stage pixels from now on (filled once for all windows).
    CTextureManager::Instance().InitStagingPool();
    // The terrain manager and the imagery environment are created here once
    // the terrain engine exists.
    Kelvoran *engine = TerrainViewer::instance().getKelvoran(sceneWindowHandle);
    g_reportLog.Info(L"request resource.");
    const bool gotUi = FetchPackage(engine, "ui");
    if (!IsWindowRunning())
        return;
    if (!gotUi)
        g_reportLog.Error(L"failed to get resource.");
    else
        g_reportLog.Info(L"got resource.");
    g_reportLog.Info(L"request tags.");
    if (!m_tagsLoaded) {
        if (FetchPackage(engine, "poi")) {
            m_tagsLoaded = true;
            g_reportLog.Info(L"got tags.");
        } else {
            g_reportLog.Info(L"failed to get tags.");
        }
    }
    g_reportLog.Info(L"request animation.");
    const bool gotActions = FetchPackage(engine, "action");
    if (!IsWindowRunning())
        return;
    if (gotActions)
        g_reportLog.Info(L"got animation.");
    else
        g_reportLog.Error(L"failed to get animation.");
    if (!g_quadric) {
        g_quadric = gluNewQuadric();
        if (g_quadric) {
            gluQuadricDrawStyle(g_quadric, GLU_FILL);
            gluQuadricNormals(g_quadric, GLU_SMOOTH);
        }
    }
    // LOADER THREADS: the seven loader threads of this scene and the texture
    // staging pool start here (100 ms apart) once the loaders exist; until
    // then m_threadsStarted stays false and Destroy waits for none.
}

void CScene::Reset() {
    g_reportLog.Info(L"CScene::Reset start.");
    if (!IsWindowRunning())
        return;
    // LOADER THREADS: pause this scene's loaders and wait for their stopped
    // events, then clear the six request queues, once the loaders exist.
    // The tree is process-wide: a reset empties it for every window.
    CInformationTree::Release();
    // TERRAIN: the terrain manager and the imagery environment reset here
    // once the terrain engine exists.
    SetStatusText(L"");
    g_reportLog.Info(L"CScene::Reset end.");
}

void CScene::Destroy() {
    g_reportLog.Info(L"CScene::Destroy start.");
    if (m_threadsStarted) {
        // LOADER THREADS: wake and wait for the seven loaders here.
        m_threadsStarted = false;
    }
    // The tree is shared by every window: only the last viewer to stop
    // empties it; an earlier one releases what its own registry holds.
    if (RunningViewerCount() == 0)
        CInformationTree::Release();
    m_registry.Clear();
    g_reportLog.Info(L"CScene::Destroy end.");
}

bool CScene::RemoveObject(const std::string &id) {
    return RemoveSceneObject(*m_window, id);
}

bool CScene::HasGLExtension(const char *name) {
    const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    const size_t length = name ? std::strlen(name) : 0;
    if (extensions && length) {
        for (const char *at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name)) {
            const bool startsWord = at == extensions || at[-1] == ' ';
            const bool endsWord = at[length] == ' ' || at[length] == '\0';
            if (startsWord && endsWord)
                return true;
        }
    }
    g_reportLog.ErrorA("OpenGL extension is not support:%s", name ? name : "");
    return false;
}

void CScene::SetStatusText(const wchar_t *text) {
    if (!text)
        return;
    ScopedLock lock(&m_textLock);
    m_statusText = text;
}

void CScene::SetStatusTextA(const char *text) {
    if (!text)
        return;
    ScopedLock lock(&m_textLock);
    m_statusTextA = text;
}

void CScene::SetMouseTip(const wchar_t *text) {
    if (!text)
        return;
    ScopedLock lock(&m_textLock);
    m_mouseTip = text;
}

std::wstring CScene::StatusText() const {
    ScopedLock lock(&m_textLock);
    return m_statusText;
}

std::string CScene::StatusTextA() const {
    ScopedLock lock(&m_textLock);
    return m_statusTextA;
}
