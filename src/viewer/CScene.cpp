#include "viewer/CScene.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <cstring>
#include <ctime>
#include <exception>

#include "core/CLockable.h"
#include "core/LogFile.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/time/Clock.h"
#include "render/CTextureManager.h"
#include "render/CVertexBuffer.h"
#include "render/RequestQueues.h"
#include "scene/CInformationTree.h"
#include "terrain/CTerrainManager.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "viewer/SceneLoaders.h"
#include "viewer/TerrainViewer.h"
#include "viewer/ViewerGlobals.h"

namespace {

// Process-wide quadric shared by the drawing routines; created once.
GLUquadric *g_quadric = nullptr;

// One start-up package of the window's data engine; false when there is no
// engine, the fetch fails or throws, or the package is empty.
bool FetchPackage(Kelvoran *engine, const char *name, FILEHANDLE &handle) {
    if (!engine)
        return false;
    try {
        return engine->getFile(handle, name) && !handle.empty();
    } catch (const std::exception &) {
        handle.init();
        return false;
    }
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
    FILEHANDLE package;
    const bool gotUi = FetchPackage(engine, "ui", package);
    if (!IsWindowRunning())
        return;
    if (!gotUi)
        g_reportLog.Error(L"failed to get resource.");
    else
        g_reportLog.Info(L"got resource.");
    g_reportLog.Info(L"request tags.");
    if (!m_tagsLoaded) {
        if (FetchPackage(engine, "poi", package)) {
            m_tagsLoaded = true;
            g_reportLog.Info(L"got tags.");
        } else {
            g_reportLog.Info(L"failed to get tags.");
        }
    }
    g_reportLog.Info(L"request animation.");
    const bool gotActions = FetchPackage(engine, "action", package);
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
    // Buffers in use for a second get GL buffer objects when the GL has them.
    CVertexBuffer::SetBufferObjectSupport(HasGLExtension("GL_ARB_vertex_buffer_object"));
    if (!IsWindowRunning())
        return;
    if (!m_loaders)
        m_loaders = std::make_unique<SceneLoaders>(*this);
    m_loaders->Start();
    m_threadsStarted = true;
}

void CScene::Reset() {
    g_reportLog.Info(L"CScene::Reset start.");
    if (!IsWindowRunning())
        return;
    // The loaders wait while the scene is emptied; their requests name
    // objects about to go.
    if (m_loaders)
        m_loaders->Pause();
    ClearAllRequestQueues();
    // The tree is process-wide: a reset empties it for every window.
    CInformationTree::Release();
    // TERRAIN: the terrain manager and the imagery environment reset here
    // once the terrain engine exists.
    SetStatusText(L"");
    if (m_loaders)
        m_loaders->Resume();
    g_reportLog.Info(L"CScene::Reset end.");
}

void CScene::Destroy() {
    g_reportLog.Info(L"CScene::Destroy start.");
    if (m_loaders) {
        m_loaders->Stop();
        m_loaders.reset();
        ClearAllRequestQueues();
    }
    // The render context is current: released GL buffers go now.
    FlushVertexBufferQueues();
    m_threadsStarted = false;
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
