#pragma once

#include <atomic>

#include "core/FrameValues.h"
#include "platform/sync/Event.h"
#include "render/LoaderScene.h"

namespace test {

// The scene a loader works for, with flags the test sets: its data engine,
// the running, quit and capture flags and its frame values.
class TestLoaderScene final : public ILoaderScene {
public:
    Kelvoran *GetKelvoran() override { return engine; }
    bool IsLoading() const override { return running.load(); }
    bool IsQuitting() const override { return quitting.load(); }
    void ServeTerrainRequests() override {
        terrainEvent.Wait();
        ++terrainServes;
    }
    bool IsCapturing() const override { return capturing.load(); }
    FrameContext &GetFrameContext() override { return window ? *window : frame; }

    Kelvoran *engine = nullptr;
    std::atomic<bool> running{true};
    std::atomic<bool> quitting{false};
    std::atomic<bool> capturing{false};
    std::atomic<int> terrainServes{0};
    platform::Event terrainEvent;
    FrameContext frame;
    // The frame values of the window the loader works for, when the test
    // has one (as in the engine, where the scene is that window); else its own.
    FrameContext *window = nullptr;
};

} // namespace test
