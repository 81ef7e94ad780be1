#include "viewer/CScene.h"

#include "models/CCharacter.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>

#include "core/CLockable.h"
#include "core/LogFile.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/module/EngineModule.h"
#include "platform/time/Clock.h"
#include "render/Atmosphere.h"
#include "render/CFileImage.h"
#include "render/CTextureManager.h"
#include "render/CVertexBuffer.h"
#include "render/DDSImage.h"
#include "render/DefaultEffectTable.h"
#include "render/DynamicWater.h"
#include "render/GLCapabilities.h"
#include "render/GLSLProgram.h"
#include "render/GLStar.h"
#include "render/RequestQueues.h"
#include "render/SphereMesh.h"
#include "render/WaterWaves.h"
#include "render/Weather.h"
#include "scene/CInformationTree.h"
#include "scene/SharedQuadric.h"
#include "scene/VisitPriorityQueue.h"
#include "terrain/CImageryLayer.h"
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

namespace {

// Binds a new texture name with the given filtering and wrapping.
GLuint NewTexture(GLint minFilter, GLint magFilter, GLint wrap) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    return name;
}

// A DDS entry of a package as a texture; 0 when it does not decode.
uint32_t DdsTexture(FILEHANDLE &package, int entry, GLint minFilter, GLint magFilter, GLint wrap) {
    package.unzip(entry);
    GLuint name = NewTexture(minFilter, magFilter, wrap);
    if (!LoadDDSFromMemory(package.data(), package.length())) {
        glDeleteTextures(1, &name);
        name = 0;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

bool EntryIsEmpty(FILEHANDLE &package, int entry) {
    return package.unzip(entry) != 1 || package.empty();
}

// "ui" entries of the HUD images, in HudTexture order.
constexpr int kHudEntries[CScene::kHudTextureCount] = {1, 2, 3, 4, 5, 12};

} // namespace

void CScene::LoadWorldImage() {
    const std::wstring path = platform::GetEngineModuleDirectory() + L"/" + kWorldImageFile;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    LoadImageFileRGBA(path, pixels, width, height);
    m_worldTexture = NewTexture(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
    if (width > 0 && height > 0) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
        m_terrain->SetBaseGlobeImage(pixels.data(), width, height);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void CScene::LoadUiPackage(FILEHANDLE &package) {
    // A second start-up replaces the images of the first; their GL names
    // would otherwise be lost.
    DeleteUiTextures();
    if (!EntryIsEmpty(package, 0))
        LoadWorldImage();
    for (int i = 0; i < kHudTextureCount; ++i)
        if (!EntryIsEmpty(package, kHudEntries[i]))
            hudTextures[i] =
                DdsTexture(package, kHudEntries[i], GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
    // The tag images decode without the emptiness test: an empty entry
    // simply fails to decode.
    for (int i = 0; i < kPoiTextureCount; ++i)
        poiTextures[i] = DdsTexture(package, 6 + i, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
    for (int i = 0; i < kWeatherTextureCount; ++i)
        if (!EntryIsEmpty(package, 13 + i))
            weatherTextures[i] =
                DdsTexture(package, 13 + i, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT);
    g_reportLog.Info(L"got resource.");
}

void CScene::LoadResources() {
    // Loaders stage pixels from now on (filled once for all windows).
    CTextureManager::Instance().InitStagingPool();
    if (m_terrain) {
        // The terrain's caches and tiles are made anew; loaders of this
        // scene still running (a start-up while they serve) read them, so
        // they wait meanwhile, as they do for a reset.
        if (m_loaders)
            m_loaders->Pause();
        m_terrain->Init();
        if (m_loaders)
            m_loaders->Resume();
    } else {
        // Published once initialised: the host may open a terrain meanwhile.
        auto terrain = std::make_unique<CTerrainManager>();
        terrain->Init();
        AdoptTerrainManager(std::move(terrain));
    }
    CImageryLayer::InitImageryLayerEnvironment(m_terrain.get());
    m_terrainReady = m_terrain->GetLodEngine().IsEnabled();
    Kelvoran *engine = TerrainViewer::instance().getKelvoran(sceneWindowHandle);
    g_reportLog.Info(L"request resource.");
    FILEHANDLE package;
    const bool gotUi = FetchPackage(engine, "ui", package);
    if (!IsWindowRunning())
        return;
    if (!gotUi)
        g_reportLog.Error(L"failed to get resource.");
    else
        LoadUiPackage(package);
    m_terrain->SetBaseGlobeTexture(m_worldTexture);

    g_reportLog.Info(L"request tags.");
    if (!m_tagsLoaded) {
        package.init();
        if (FetchPackage(engine, "poi", package)) {
            const int count = std::min(package.unzip(-1), kTagSlots);
            for (int i = 0; i < count; ++i) {
                package.unzip(i);
                tagImages[i].assign(package.data(), package.data() + package.length());
            }
            m_tagsLoaded = true;
            g_reportLog.Info(L"got tags.");
        } else {
            g_reportLog.Info(L"failed to get tags.");
        }
    }
    CharacterActions::Clear();
    g_reportLog.Info(L"request animation.");
    package.init();
    const bool gotActions = FetchPackage(engine, "action", package);
    if (!IsWindowRunning())
        return;
    if (gotActions) {
        const int count = std::min(package.unzip(-1), CharacterActions::kSlots);
        for (int i = 0; i < count; ++i) {
            package.unzip(i);
            CharacterActions::Set(
                i, std::vector<uint8_t>(package.data(), package.data() + package.length()));
        }
        g_reportLog.Info(L"got animation.");
    } else {
        g_reportLog.Error(L"failed to get animation.");
    }
    if (!g_quadric) {
        g_quadric = gluNewQuadric();
        if (g_quadric) {
            gluQuadricDrawStyle(g_quadric, GLU_FILL);
            gluQuadricNormals(g_quadric, GLU_SMOOTH);
        }
        SharedQuadric::Set(g_quadric);
    }
    // Buffers in use for a second get GL buffer objects when the GL has them.
    CVertexBuffer::SetBufferObjectSupport(CheckGLExtension("GL_ARB_vertex_buffer_object"));
    if (!IsWindowRunning())
        return;
    if (!m_loaders)
        m_loaders = std::make_unique<SceneLoaders>(*this);
    m_loaders->SetTerrainManager(m_terrain.get());
    m_loaders->Start();
    m_threadsStarted = true;
}

void CScene::DeleteStartupTextures() {
    for (auto &tag : tagImages)
        tag.clear();
    for (uint32_t &name : tagTextures)
        DeleteTexture(name);
    DeleteUiTextures();
    DeleteTexture(m_undergroundTexture);
}

void CScene::DeleteUiTextures() {
    for (uint32_t &name : hudTextures)
        DeleteTexture(name);
    for (uint32_t &name : weatherTextures)
        DeleteTexture(name);
    for (uint32_t &name : poiTextures)
        DeleteTexture(name);
    DeleteTexture(m_worldTexture);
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
    ForgetTerrainConnection();
    g_renderSettings.domLayer = 1;
    ReleaseAllPois(true);
    // The tree is process-wide: a reset empties it for every window.
    CInformationTree::Release();
    if (m_terrain) {
        m_terrain->Reset();
        CImageryLayer::ResetImageryLayerEnvironment(m_terrain.get());
    }
    SetCameraSource(nullptr);
    RemoveAllText();
    currentPoiId = -1;
    {
        ScopedLock lock(&m_poiLock);
        m_poiPicked = false;
    }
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
    const bool lastViewer = RunningViewerCount() == 0;
    if (lastViewer) {
        // Given this window: the current one is gone whenever the host left
        // the current viewer first, and the tree would outlive every viewer.
        CInformationTree::Release(m_window);
        // What the memory monitors kept for the scenes (nodes, models,
        // blocks) goes with the last scene; an earlier one leaves it to the
        // windows still drawing.
        CleanUpAllManagedObjects();
    }
    m_registry.Clear();
    ReleaseAllPois(true);
    SetCameraSource(nullptr);
    RemoveAllText();
    ClearSubView();
    DeleteStartupTextures();
    // Loaders of other windows may be fetching from this terrain. A scene
    // made without a window has no holds to wait for.
    if (m_window)
        SceneWindows::CloseHolds(*m_window);
    if (m_terrain) {
        CImageryLayer::DestroyImageryLayerEnvironment(m_terrain.get());
        m_terrain->Destroy();
        m_terrain.reset();
    }
    m_terrainReady = false;
    CharacterActions::Clear();
    ReleaseEnvironment();
    GLSLProgram::resetSupport();
    if (lastViewer) {
        // The windows share their GL objects: the texture cache and the
        // buffers released meanwhile go with the last one.
        FlushVertexBufferQueues();
        CTextureManager::Instance().Clear();
    }
    g_reportLog.Info(L"CScene::Destroy end.");
}

void CScene::SetCameraSource(const ICameraSource *source) {
    ScopedLock lock(&m_cameraSourceLock);
    m_cameraSource = source;
}

const ICameraSource *CScene::GetCameraSource() const {
    ScopedLock lock(&m_cameraSourceLock);
    return m_cameraSource;
}

bool CScene::CopySourceCamera() {
    if (!m_copyCameraFromSource.load())
        return false;
    CameraPose pose;
    {
        ScopedLock lock(&m_cameraSourceLock);
        if (!m_cameraSource || !m_cameraSource->GetCameraPose(pose))
            return false;
    }
    SetEye(pose.eye);
    SetCameraAxes(pose.forward, pose.up, pose.right);
    return true;
}

bool CScene::RemoveObject(const std::string &id) {
    return m_window && RemoveSceneObject(*m_window, id);
}

void CScene::ReleaseAllPois(bool renderThread) {
    std::vector<uint32_t> textures;
    {
        ScopedLock lock(&m_poiLock);
        for (PoiRecord &poi : m_pois)
            if (const uint32_t texture = poi.Release())
                m_releasedPoiTextures.push_back(texture);
        m_pois.clear();
        if (renderThread)
            textures.swap(m_releasedPoiTextures);
    }
    for (uint32_t &texture : textures)
        DeleteTexture(texture);
}

void CScene::RemoveAllPoi() {
    ReleaseAllPois(false);
}

void CScene::DeleteReleasedPoiTextures() {
    std::vector<uint32_t> textures;
    {
        ScopedLock lock(&m_poiLock);
        if (m_releasedPoiTextures.empty())
            return;
        textures.swap(m_releasedPoiTextures);
    }
    for (uint32_t &texture : textures)
        DeleteTexture(texture);
}

size_t CScene::PendingPoiTextureCount() const {
    ScopedLock lock(&m_poiLock);
    return m_releasedPoiTextures.size();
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
