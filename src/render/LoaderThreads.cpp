#include "render/LoaderThreads.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "core/FrameValues.h"
#include "core/LogFile.h"
#include "platform/crash/CrashHandler.h"
#include "platform/gl/HeadlessGLContext.h"
#include "render/LoaderScene.h"
#include "render/LoaderState.h"
#include "render/MemoryMonitor.h"
#include "render/RequestData.h"
#include "render/RequestQueues.h"
#include "render/TextureLoader.h"

namespace {

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The feature-block, scene-node and model loaders bring their own work from
// the layers above; a thread whose work was not set takes no requests and
// polls like a loader whose queue is empty.
class IdleLoaderWork final : public LoaderWork {
public:
    void Step(ILoaderScene &) override { SleepMs(10); }
};

class TerrainLoaderWork final : public LoaderWork {
public:
    void OnStart() override { g_reportLog.Info(L"RequestTerrainThreadCallback started."); }
    void Step(ILoaderScene &scene) override { scene.ServeTerrainRequests(); }
    void OnExit() override { g_reportLog.Info(L"RequestTerrainThreadCallback exited."); }
};

class ItemLoaderWork final : public LoaderWork {
public:
    void OnStart() override { g_reportLog.Info(L"RequestItemTextureThreadCallback started."); }
    void Step(ILoaderScene &scene) override {
        if (!PassMemoryGuard())
            return;
        std::unique_ptr<RequestData> request = TakeRequest(ItemRequestQueue, scene);
        if (!request)
            return;
        if (auto *item = dynamic_cast<ItemRequestData *>(request.get())) {
            try {
                item->Execute();
            } catch (const std::exception &) {
                ReportLoaderException();
            }
        }
        request.reset();
        if (scene.GetFrameContext().viewChanging.load())
            SleepMs(1);
    }
    void OnExit() override {
        // The requests may have made a context current for their work.
        platform::gl::HeadlessGLContext::ReleaseCurrent();
        g_reportLog.Info(L"RequestItemTextureThreadCallback exited.");
    }
};

class MemoryMonitorWork final : public LoaderWork {
public:
    explicit MemoryMonitorWork(ILoaderScene &scene) : m_scene(scene) {}
    // Reclaims against the frame counter of the scene's own window.
    void OnStart() override {
        m_frame = std::make_unique<FrameContextScope>(m_scene.GetFrameContext());
    }
    void Step(ILoaderScene &) override {
        MonitorProcessMemory();
        SleepMs(1);
    }
    void OnExit() override { m_frame.reset(); }

private:
    ILoaderScene &m_scene;
    std::unique_ptr<FrameContextScope> m_frame;
};

} // namespace

std::unique_ptr<LoaderWork> MakeTerrainLoaderWork() {
    return std::make_unique<TerrainLoaderWork>();
}

std::unique_ptr<LoaderWork> MakeTextureLoaderWork() {
    return std::make_unique<TextureLoader>();
}

std::unique_ptr<LoaderWork> MakeItemLoaderWork() {
    return std::make_unique<ItemLoaderWork>();
}

std::unique_ptr<LoaderWork> MakeMemoryMonitorWork(ILoaderScene &scene) {
    return std::make_unique<MemoryMonitorWork>(scene);
}

LoaderThreads::LoaderThreads(ILoaderScene &scene) : m_scene(scene) {
    for (int i = 0; i < kCount; ++i) {
        m_go[size_t(i)] = std::make_unique<platform::Event>(false, true);
        m_stopped[size_t(i)] = std::make_unique<platform::Event>(false, false);
        m_startedStep[size_t(i)] = std::make_unique<platform::Event>(true, false);
    }
    m_work[Terrain] = MakeTerrainLoaderWork();
    m_work[Texture] = MakeTextureLoaderWork();
    m_work[Item] = MakeItemLoaderWork();
    m_work[MemoryMonitor] = MakeMemoryMonitorWork(scene);
}

LoaderThreads::~LoaderThreads() {
    Join();
}

void LoaderThreads::SetWork(Index index, std::unique_ptr<LoaderWork> work) {
    if (index >= 0 && index < kCount && !m_started)
        m_work[size_t(index)] = std::move(work);
}

namespace {

std::atomic<std::chrono::milliseconds::rep> g_startSpacingMs{100};

} // namespace

std::chrono::milliseconds LoaderThreads::StartSpacing() {
    return std::chrono::milliseconds(g_startSpacingMs.load());
}

void LoaderThreads::SetStartSpacing(std::chrono::milliseconds spacing) {
    g_startSpacingMs = std::max<std::chrono::milliseconds::rep>(0, spacing.count());
}

void LoaderThreads::Start(std::chrono::milliseconds spacing) {
    if (m_started)
        return;
    m_started = true;
    for (int i = 0; i < kCount; ++i) {
        if (!m_work[size_t(i)])
            m_work[size_t(i)] = std::make_unique<IdleLoaderWork>();
        m_threads[size_t(i)] = std::thread(&LoaderThreads::Run, this, i);
        // The next thread starts only after this one's start step, so the
        // start order holds however short the spacing.
        m_startedStep[size_t(i)]->Wait();
        if (spacing.count() > 0)
            std::this_thread::sleep_for(spacing);
    }
}

void LoaderThreads::Run(int index) {
    // A stack overflow in a loader is reported like one anywhere else, which
    // needs a stack of its own for the handler.
    platform::EnsureAlternateSignalStack();
    LoaderWork &work = *m_work[size_t(index)];
    // No exception may leave a thread body: it would end the process.
    auto guarded = [&](auto &&call) {
        try {
            call();
        } catch (const std::exception &error) {
            g_reportLog.ErrorA("loader thread %d: %s", index, error.what());
        } catch (...) {
            g_reportLog.ErrorA("loader thread %d: unknown exception", index);
        }
    };
    guarded([&] { work.OnStart(); });
    m_startedStep[size_t(index)]->Set();
    for (;;) {
        m_go[size_t(index)]->Wait();
        while (m_scene.IsLoading())
            guarded([&] { work.Step(m_scene); });
        guarded([&] { work.OnStopped(); });
        m_stopped[size_t(index)]->Set();
        if (m_scene.IsQuitting())
            break;
    }
    m_exited[size_t(index)] = true;
    guarded([&] { work.OnExit(); });
}

void LoaderThreads::WaitStopped() {
    if (!m_started)
        return;
    // A thread that left its loop (the quit flag came during a pause, as
    // when a viewer is left while its reset is served) reports no further
    // stop: waiting for one would never end.
    for (int i = 0; i < kCount; ++i) {
        if (!m_threads[size_t(i)].joinable())
            continue;
        while (!m_stopped[size_t(i)]->Wait(kExitPollMs) && !m_exited[size_t(i)].load()) {
        }
        std::lock_guard lock(m_observerMutex);
        if (m_stopObserver)
            m_stopObserver(static_cast<Index>(i));
    }
}

void LoaderThreads::SetStopObserver(StopObserver observer) {
    std::lock_guard lock(m_observerMutex);
    m_stopObserver = std::move(observer);
}

void LoaderThreads::Go() {
    for (auto &go : m_go)
        go->Set();
}

void LoaderThreads::Join() {
    for (auto &thread : m_threads)
        if (thread.joinable())
            thread.join();
}
