// Loader-side costs of paged data:
// - the request queue (pushes of one pass, swap and sort, pops by six loader
//   threads) against std::priority_queue under one mutex;
// - the texture upload pass over N 256 × 256 DXT1 chains against a bare loop
//   of glCompressedTexImage2D with the same data (goal: at most 1.2x);
// - texture-cache hits (CTexture::Create by id and release) from 8 threads
//   against an std::unordered_map under one mutex.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/gl/HeadlessGLContext.h"
#include "render/CTexture.h"
#include "render/CTextureManager.h"
#include "render/RequestData.h"
#include "render/RequestQueue.h"
#include "render/TextureFormat.h"

namespace {

// Items per iteration, also the factor that turns iterations into the reported item rate in both
// queue benchmarks.
constexpr int kRequests = 100000;
constexpr int kLoaders = 6;

// PopOnLoaders deletes these through a RequestData pointer, so the base class needs a virtual
// destructor.
class BenchRequest : public RequestData {
public:
    explicit BenchRequest(double priority) : priority(priority) {}
    double priority;
};

// Random but strictly decreasing priorities, as a pass that always finds a
// nearer piece: every push is kept.
std::vector<double> PassPriorities() {
    // The fixed seed gives both queue benchmarks the same sequence on each run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> step(0.001, 1.0);
    std::vector<double> priorities(kRequests);
    // 100000 steps of less than 1.0 take off less than 1e5, so the last priority is still above
    // 9.9e6. The smallest step, 0.001, is far larger than the spacing of doubles near 1e7, so no
    // two values are equal.
    double priority = 1e7;
    for (double &p : priorities)
        p = priority -= step(random);
    return priorities;
}

// Drains a queue that is already full. Pop is shared by reference and called from six threads at
// once, so it must lock for itself; a null ends that loader for good, which is why all pushes must
// come first. Thread start, join and the deletes count towards the measured time.
template <class Pop> void PopOnLoaders(const Pop &pop) {
    std::vector<std::thread> loaders;
    for (int t = 0; t < kLoaders; ++t)
        loaders.emplace_back([&pop] {
            while (RequestData *request = pop())
                delete request;
        });
    for (auto &loader : loaders)
        loader.join();
}

void BM_RequestQueuePushSwapPop(benchmark::State &state) {
    const std::vector<double> priorities = PassPriorities();
    RequestQueue queue;
    for (auto _ : state) {
        // Each iteration starts again near 1e7, above where the last one ended, so the cutoff is
        // reset before the first push.
        queue.ResetCutoff();
        for (double p : priorities)
            queue.Push(p, new BenchRequest(p));
        queue.SwapBuffers();
        PopOnLoaders([&queue] { return queue.Pop(); });
        // By now every loader has been handed a null, so a nonzero count means Pop gave up early.
        if (queue.GetFrontCount() != 0)
            state.SkipWithError("requests left");
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_PriorityQueueUnderMutex(benchmark::State &state) {
    const std::vector<double> priorities = PassPriorities();
    using Entry = std::pair<double, RequestData *>;
    // std::priority_queue keeps the greatest element on top, so the reversed comparison brings up
    // the smallest: of 3.0 and 5.0, 3.0 is popped first.
    auto nearestFirst = [](const Entry &a, const Entry &b) { return a.first > b.first; };
    std::priority_queue<Entry, std::vector<Entry>, decltype(nearestFirst)> queue(nearestFirst);
    std::mutex mutex;
    for (auto _ : state) {
        for (double p : priorities) {
            std::lock_guard<std::mutex> lock(mutex);
            queue.emplace(p, new BenchRequest(p));
        }
        // The return type is spelled out because nullptr and RequestData * would not deduce to one
        // type.
        PopOnLoaders([&]() -> RequestData * {
            std::lock_guard<std::mutex> lock(mutex);
            // The test shares one lock with top and pop; otherwise another loader could take the
            // last entry in between.
            if (queue.empty())
                return nullptr;
            RequestData *request = queue.top().second;
            queue.pop();
            return request;
        });
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}

// 256 × 256 DXT1 with its whole chain.
std::vector<uint8_t> Dxt1Chain() {
    return std::vector<uint8_t>(CompressedChainBytes(256, 256, 8), 0x5a);
}

struct GLBench {
    // Must stay declared before ready, whose initializer uses it. GLEW is initialized only once
    // the context is current.
    platform::gl::HeadlessGLContext context;
    bool ready = context.MakeCurrent() && platform::gl::InitGlewForCurrentContext();
};

void BM_TextureUploadPass(benchmark::State &state) {
    GLBench gl;
    if (!gl.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    const int count = int(state.range(0));
    CTextureManager &manager = CTextureManager::Instance();
    // The manager is a single instance that outlives one call, and the library may call this
    // function several times, so each call starts from a cleared one.
    manager.Clear();
    manager.InitStagingPool();
    const std::vector<uint8_t> chain = Dxt1Chain();
    std::vector<CTexture> textures(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        textures[size_t(i)].Create(uint64_t(i + 1), false);
    for (auto _ : state) {
        // Staging the data is kept out of the timing; only Update and glFinish are measured.
        state.PauseTiming();
        for (CTexture &texture : textures)
            if (!texture.LoadData(256, 256, kTextureDXT1, chain.data(), int(chain.size()), nullptr))
                state.SkipWithError("staging failed");
        state.ResumeTiming();
        manager.Update();
        // Waits for GL to complete the uploads, so the time covers more than queuing the commands.
        // The bare loop ends the same way.
        glFinish();
    }
    for (CTexture &texture : textures)
        if (texture.GetState() != kTextureUploaded)
            state.SkipWithError("not uploaded");
    // Textures go first, then the manager's contents, both while the context in gl still exists.
    textures.clear();
    manager.Clear();
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_BareCompressedUploads(benchmark::State &state) {
    GLBench gl;
    if (!gl.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    const int count = int(state.range(0));
    const std::vector<uint8_t> chain = Dxt1Chain();
    std::vector<GLuint> names(static_cast<size_t>(count));
    glGenTextures(count, names.data());
    for (auto _ : state) {
        for (GLuint name : names) {
            glBindTexture(GL_TEXTURE_2D, name);
            size_t offset = 0;
            // Runs from 256 down to 1, nine levels, and stops when 1 / 2 gives 0.
            for (int level = 0, side = 256; side > 0; ++level, side /= 2) {
                // DXT1 stores 8 bytes per 4 × 4 block. Level 0 takes 64 * 64 * 8 = 32768 bytes;
                // sides 2 and 1 would round to no blocks, so the minimum of 1 keeps them at 8
                // bytes. The chain adds up to 43704 bytes.
                const size_t bytes = size_t(std::max(side / 4, 1)) * std::max(side / 4, 1) * 8;
                glCompressedTexImage2D(GL_TEXTURE_2D, level, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, side,
                                       side, 0, GLsizei(bytes), chain.data() + offset);
                offset += bytes;
            }
        }
        glFinish();
    }
    // GL keeps an error flag until it is read, so one check after the loop is enough.
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error");
    glDeleteTextures(count, names.data());
    state.SetItemsProcessed(state.iterations() * count);
}

constexpr int kCachedIds = 256;

void BM_TextureCacheHits(benchmark::State &state) {
    // Shared by all threads. Thread 0 fills it before the loop, whose start waits for every
    // thread, and its textures keep each id in use while the others create and release.
    static std::vector<std::unique_ptr<CTexture>> keep;
    if (state.thread_index() == 0) {
        keep.clear();
        for (int i = 0; i < kCachedIds; ++i) {
            keep.push_back(std::make_unique<CTexture>());
            keep.back()->Create(uint64_t(1000 + i), false);
        }
    }
    // Threads start one id apart: thread 3 begins at 1003, goes up to 1255 and wraps to 1000.
    uint64_t id = uint64_t(state.thread_index());
    for (auto _ : state) {
        // Destroyed at the end of each iteration, so the release is timed along with Create.
        CTexture texture;
        if (!texture.Create(1000 + (id++ % kCachedIds), false))
            state.SkipWithError("create failed");
    }
    if (state.thread_index() == 0)
        keep.clear();
    state.SetItemsProcessed(state.iterations());
}

void BM_UnorderedMapUnderMutex(benchmark::State &state) {
    struct Object {
        int references = 1;
    };
    static std::unordered_map<uint64_t, Object> objects;
    static std::mutex mutex;
    // Inserts every id up front, so the lookups in the loop never add an element.
    if (state.thread_index() == 0)
        for (int i = 0; i < kCachedIds; ++i)
            objects[uint64_t(1000 + i)];
    uint64_t id = uint64_t(state.thread_index());
    for (auto _ : state) {
        Object *object = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The pointer stays valid after unlocking, as unordered_map does not move its
            // elements.
            object = &objects[1000 + (id++ % kCachedIds)];
            ++object->references;
        }
        // A second, separate lock stands for the release, bringing the count back down.
        std::lock_guard<std::mutex> lock(mutex);
        --object->references;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Wall time is used because the loaders work on threads of their own, which the main thread's CPU
// time would miss.
BENCHMARK(BM_RequestQueuePushSwapPop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PriorityQueueUnderMutex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextureUploadPass)->Arg(16)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareCompressedUploads)->Arg(16)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TextureCacheHits)->Threads(8)->UseRealTime();
BENCHMARK(BM_UnorderedMapUnderMutex)->Threads(8)->UseRealTime();
