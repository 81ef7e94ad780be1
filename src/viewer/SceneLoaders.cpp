/*
 * Drives a scene's loader threads through start, pause, resume and stop, and answers the questions
 * they ask while working. Two atomic flags, paused and quitting, decide whether loading goes on; a
 * third is lent to the terrain manager so that its work breaks off too. Pause and Stop set the
 * flags before waking a thread, so a woken thread reads the new state.
 */
#include "viewer/SceneLoaders.h"

#include "FeatureLayer/FeatureBlockLoader.h"
#include "render/RequestQueues.h"
#include "scenelayer/SceneModelLoader.h"
#include "scenelayer/SceneNodeLoader.h"
#include "terrain/CTerrainManager.h"
#include "viewer/CGLWindow.h"
#include "viewer/CScene.h"
#include "viewer/TerrainViewer.h"
#include "viewer/ViewerGlobals.h"
#include "viewer/WindowRegistry.h"

// m_threads is declared last, so the flags and the wake event exist before it receives this
// object.
SceneLoaders::SceneLoaders(CScene &scene) : m_scene(scene), m_threads(*this) {
    if (scene.m_window)
        m_threads.SetWork(LoaderThreads::FeatureBlock,
                          std::make_unique<FeatureBlockLoader>());
    m_threads.SetWork(LoaderThreads::SceneNode, std::make_unique<SceneNodeLoader>());
    m_threads.SetWork(LoaderThreads::Model, std::make_unique<SceneModelLoader>());
}

SceneLoaders::~SceneLoaders() {
    Stop();
}

void SceneLoaders::SetTerrainManager(CTerrainManager *terrain) {
    // The previous manager loses its pointer to the flag, which lives in this object; setting the
    // same manager again skips that step.
    if (CTerrainManager *previous = m_terrain.exchange(terrain); previous && previous != terrain)
        previous->SetRunningFlag(nullptr);
    if (terrain)
        terrain->SetRunningFlag(&m_terrainRunning);
}

void SceneLoaders::Start() {
    m_threads.Start(LoaderThreads::StartSpacing());
}

void SceneLoaders::Pause() {
    if (!m_threads.IsStarted() || m_quitting.load())
        return;
    m_paused = true;
    m_terrainRunning = false;
    WakeTerrain();
    m_threads.WaitStopped();
}

void SceneLoaders::Resume() {
    if (!m_threads.IsStarted() || m_quitting.load() || !m_paused.load())
        return;
    m_paused = false;
    m_terrainRunning = true;
    m_threads.Go();
}

void SceneLoaders::Stop() {
    // The exchange lets one caller through: a second Stop, such as the destructor's after an
    // explicit one, returns at once.
    if (!m_threads.IsStarted() || m_quitting.exchange(true))
        return;
    m_terrainRunning = false;
    WakeTerrain();
    // A paused thread waits on its go event: let it see the quit flag.
    m_threads.Go();
    m_threads.WaitStopped();
    m_threads.Join();
    // The manager may outlive these loaders: it no longer reads their flag.
    if (CTerrainManager *terrain = m_terrain.load())
        terrain->SetRunningFlag(nullptr);
}

void SceneLoaders::WakeTerrain() {
    if (CTerrainManager *terrain = m_terrain.load())
        terrain->WakeLoader();
    // Covers the wait without a manager, when ServeTerrainRequests blocks on this event.
    m_terrainWake.Set();
}

Kelvoran *SceneLoaders::GetKelvoran() {
    return TerrainViewer::instance().getKelvoran(m_scene.sceneWindowHandle);
}

bool SceneLoaders::IsLoading() const {
    return g_bRunning.load() && !m_paused.load() && !m_quitting.load();
}

bool SceneLoaders::IsQuitting() const {
    return m_quitting.load() || g_bQuit.load();
}

void SceneLoaders::ServeTerrainRequests() {
    if (CTerrainManager *terrain = m_terrain.load())
        terrain->ProcessTileRequests();
    else
        m_terrainWake.Wait();
}

bool SceneLoaders::IsCapturing() const {
    CGLWindow *window = WindowRegistry::CurrentWindow();
    return window && window->Capture().IsSceneCaptureRunning();
}

FrameContext &SceneLoaders::GetFrameContext() {
    return m_scene.m_window->GetFrameContext();
}
