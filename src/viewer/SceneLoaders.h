#pragma once

#include <atomic>
#include <memory>

#include "platform/sync/Event.h"
#include "render/LoaderScene.h"
#include "render/LoaderThreads.h"

class CScene;
class CTerrainManager;

// The seven loader threads of one scene, seen from the scene: started once at
// start-up, paused and resumed around a reset, stopped at teardown. The
// threads work while the viewer runs and this scene's loaders are not
// paused, so a reset or teardown of one window leaves the loaders of the
// other windows running.
class SceneLoaders final : public ILoaderScene {
public:
    explicit SceneLoaders(CScene &scene);
    // Stops the threads when the scene did not.
    ~SceneLoaders() override;
    SceneLoaders(const SceneLoaders &) = delete;
    SceneLoaders &operator=(const SceneLoaders &) = delete;

    // The terrain loader serves this manager's tile requests (null: the
    // thread only waits for its wake-up); the manager follows this scene's
    // running flag.
    void SetTerrainManager(CTerrainManager *terrain);

    // Starts the threads in their order, 100 ms apart.
    void Start();
    bool IsStarted() const { return m_threads.IsStarted(); }
    // Reset: the threads stop and wait, their buffers and counts kept.
    void Pause();
    void Resume();
    // Teardown: the threads end; waits for all seven.
    void Stop();

    // See LoaderThreads::SetStopObserver.
    void SetStopObserver(LoaderThreads::StopObserver observer) {
        m_threads.SetStopObserver(std::move(observer));
    }

    Kelvoran *GetKelvoran() override;
    bool IsLoading() const override;
    bool IsQuitting() const override;
    void ServeTerrainRequests() override;
    bool IsCapturing() const override;
    FrameContext &GetFrameContext() override;

private:
    void WakeTerrain();

    CScene &m_scene;
    std::atomic<CTerrainManager *> m_terrain{nullptr};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_quitting{false};
    // Clear while this scene's loaders are paused or stopping: the terrain
    // loader composes nothing more and drops a result waiting for room.
    std::atomic<bool> m_terrainRunning{true};
    platform::Event m_terrainWake;
    LoaderThreads m_threads;
};
