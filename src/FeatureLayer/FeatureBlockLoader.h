#pragma once

#include <cstdint>

#include "platform/sync/CriticalSection.h"
#include "render/LoaderThreads.h"

class CFeatureLayer;
class ISceneWindow;

// Held around building a feature block and publishing it in its layer; the
// layer's style change and destruction hold it too, so no block is built
// against a style being replaced.
platform::CriticalSection &FeatureBuildLock();

// The requests an emptied information tree leaves behind name its items: the
// item queue is emptied, then the feature-block queue under the build lock,
// so no block of a dying layer is being built meanwhile. The information
// tree's release hook.
void ClearTreeRequestQueues();

// The feature-block loader of one scene: takes the block requests of feature
// layers, gets each block's record (from the data engine of the layer's
// window for a served layer, from the layer source parser for a local one)
// and builds the block in the layer's window. While the process-memory
// estimate is above the fourth threshold it loads nothing, checking every
// 100 ms.
class FeatureBlockLoader final : public LoaderWork {
public:
    FeatureBlockLoader() = default;

    void Step(ILoaderScene &scene) override;
    // "LoadFeatureBlocks: %d" to the "Perf" log, "RequestBlockThread exit."
    // to the main log.
    void OnExit() override;

    // Requests handled since the thread started, dropped ones included (kept
    // across resets).
    uint64_t GetCount() const { return m_count; }

private:
    enum class Outcome { Done, Stop };
    Outcome Load(ILoaderScene &scene, CFeatureLayer &layer, uint64_t blockId);
    void CreateBlock(ISceneWindow &window, CFeatureLayer &layer, uint64_t blockId,
                     const uint8_t *data, int32_t length, const wchar_t *exceptionPrefix);

    uint64_t m_count = 0;
};

// True while the process-memory estimate is above the fourth threshold.
bool IsAboveFeatureBlockMemoryLimit();
