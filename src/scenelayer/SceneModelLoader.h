#pragma once

#include <cstdint>
#include <vector>

#include "render/LoaderThreads.h"

// The model loader: takes the model requests of scene entities, fetches the
// shared model the entity names and hands it to the entity's layer. Its
// unpack buffer starts at 20 MB and is kept for the thread's life.
class SceneModelLoader final : public LoaderWork {
public:
    static constexpr size_t kInitialBufferBytes = 20971520;

    SceneModelLoader();
    void Step(ILoaderScene &scene) override;
    // "LoadModels: %d" to the "Perf" log, "RequestModelsThread exit." to the
    // main log.
    void OnExit() override;

    // Requests handled since the thread started (kept across resets).
    uint64_t GetCount() const { return m_count; }

private:
    std::vector<uint8_t> m_model;
    uint64_t m_count = 0;
};
