#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sync/Event.h"

class ILoaderScene;

// The work of one loader thread, called on that thread only.
class LoaderWork {
public:
    virtual ~LoaderWork() = default;
    // Once, before the first wait: the thread's start record.
    virtual void OnStart() {}
    // One step while the running flag is set; returns early when it clears.
    virtual void Step(ILoaderScene &scene) = 0;
    // The thread stopped (running flag clear): drop a request still held.
    virtual void OnStopped() {}
    // The thread ends (quit flag set): free buffers, write the exit records.
    virtual void OnExit() {}
};

// The seven background threads of one scene and their stop protocol. Each
// thread waits on its go event, works while the scene's running flag is set,
// then sets its stopped event and, unless the quit flag is set, waits for
// the next go.
class LoaderThreads {
public:
    // Start order, which is also the order the stop waits in.
    enum Index : int {
        Terrain,
        Texture,
        FeatureBlock,
        SceneNode,
        Model,
        Item,
        MemoryMonitor,
        kCount
    };

    explicit LoaderThreads(ILoaderScene &scene);
    // Joins threads still running (the caller has stopped them).
    ~LoaderThreads();
    LoaderThreads(const LoaderThreads &) = delete;
    LoaderThreads &operator=(const LoaderThreads &) = delete;

    // The work of a thread, set before Start. The terrain, texture, item and
    // memory-monitor threads have theirs from the start; a thread without
    // work idles like a loader whose queue is empty.
    void SetWork(Index index, std::unique_ptr<LoaderWork> work);

    // Starts the threads in their order: each has run its start step before
    // the next is made, and `spacing` passes after each.
    void Start(std::chrono::milliseconds spacing = std::chrono::milliseconds(100));
    // The spacing the viewer's loaders start with, process-wide: 100 ms
    // unless changed (test programs shorten it; the order holds at any).
    static std::chrono::milliseconds StartSpacing();
    static void SetStartSpacing(std::chrono::milliseconds spacing);
    bool IsStarted() const { return m_started; }
    // The running flag has been cleared (and the terrain wait woken): waits
    // for every stopped event in start order.
    void WaitStopped();
    // After a stop: lets every thread go again.
    void Go();
    // After a stop with the quit flag set: waits for the threads to end.
    void Join();
    // Told of each thread the stop has seen stopped, in the order it waits
    // (tools and tests watching the stop protocol); any thread, null removes.
    using StopObserver = std::function<void(Index)>;
    void SetStopObserver(StopObserver observer);

private:
    void Run(int index);

    ILoaderScene &m_scene;
    std::array<std::unique_ptr<LoaderWork>, kCount> m_work;
    // Go events start signalled: the first start needs no Go.
    std::array<std::unique_ptr<platform::Event>, kCount> m_go;
    std::array<std::unique_ptr<platform::Event>, kCount> m_stopped;
    // Set once the thread's start step has run.
    std::array<std::unique_ptr<platform::Event>, kCount> m_startedStep;
    std::array<std::thread, kCount> m_threads;
    // Set by a thread as it leaves its loop for good.
    std::array<std::atomic<bool>, kCount> m_exited{};
    static constexpr uint32_t kExitPollMs = 20;
    std::mutex m_observerMutex;
    StopObserver m_stopObserver;
    bool m_started = false;
};

// The works of the loaders of this folder, for a scene.
std::unique_ptr<LoaderWork> MakeTerrainLoaderWork();
std::unique_ptr<LoaderWork> MakeTextureLoaderWork();
std::unique_ptr<LoaderWork> MakeItemLoaderWork();
std::unique_ptr<LoaderWork> MakeMemoryMonitorWork(ILoaderScene &scene);
