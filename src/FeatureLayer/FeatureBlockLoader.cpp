/*
 * Turns queued requests for feature cells into blocks held by their layer. Step waits for memory,
 * takes one request and passes it to Load, which gets the bytes from the window's data engine or
 * the local source parser; CreateBlock then builds the block and joins it to the layer. The cell's
 * state in the layer carries the progress: loading, then loaded or failed, or back to not
 * requested when loading stops during the fetch.
 */
#include "FeatureLayer/FeatureBlockLoader.h"

#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "FeatureLayer/CFeatureBlock.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/FeatureLayerSourceParser.h"
#include "FeatureLayer/FeatureRequestData.h"
#include "core/CLockable.h"
#include "core/FrameValues.h"
#include "core/LogFile.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/Kelvoran.h"
#include "render/LoaderScene.h"
#include "render/LoaderState.h"
#include "render/MemoryMonitor.h"
#include "render/MemoryThresholds.h"
#include "render/RequestQueues.h"
#include "scene/CMemoryStream.h"
#include "scene/SceneWindow.h"

namespace {

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Data-source kinds of a layer record.
constexpr int32_t kLocalSource = 0;
constexpr int32_t kServedSource = 1;

} // namespace

platform::CriticalSection &FeatureBuildLock() {
    static platform::CriticalSection lock;
    return lock;
}

// CreateBlock holds the build lock for its whole run, so the block queue is not emptied until a
// block under construction is finished.
void ClearTreeRequestQueues() {
    ItemRequestQueue.Clear();
    ScopedLock lock(&FeatureBuildLock());
    FeatureBlockRequestQueue.Clear();
}

bool IsAboveFeatureBlockMemoryLimit() {
    // The threshold counts units of 2^20 bytes. It is widened before the shift because 4096 of
    // them already exceed 32 bits.
    const uint64_t limit = uint64_t(MemoryThresholds::processMemory[3].load()) << 20;
    return g_processMemoryEstimate.load() > limit;
}

void FeatureBlockLoader::Step(ILoaderScene &scene) {
    // Polls ten times a second, and also ends when loading stops, so a shutdown is not held up by
    // full memory.
    while (IsAboveFeatureBlockMemoryLimit() && scene.IsLoading())
        SleepMs(100);
    if (!scene.IsLoading() || !PassMemoryGuard())
        return;
    std::unique_ptr<RequestData> request = TakeRequest(FeatureBlockRequestQueue, scene);
    if (!request)
        return;
    const auto *blockRequest = dynamic_cast<const FeatureRequestData *>(request.get());
    CFeatureLayer *layer = blockRequest ? blockRequest->GetLayer() : nullptr;
    // Drops repeated requests for a cell: the first one moves the state away from not requested,
    // and later ones find it changed.
    if (layer &&
        layer->GetBlockState(blockRequest->GetBlockID()) == CFeatureLayer::kBlockNotRequested) {
        if (Load(scene, *layer, blockRequest->GetBlockID()) == Outcome::Stop)
            return;
    }
    // Counts skipped and failed requests too; only a stop leaves a request out.
    ++m_count;
    if (scene.GetFrameContext().viewChanging.load())
        SleepMs(1);
}

// Returns Stop only when loading ended during the fetch. A failed cell counts as Done, since the
// loader can go on with the next request.
FeatureBlockLoader::Outcome FeatureBlockLoader::Load(ILoaderScene &scene, CFeatureLayer &layer,
                                                     uint64_t blockId) {
    // The queue is shared by every window: the cell loads for its layer's
    // window (its data engine, its scene, its overlay), whichever window's
    // loader took it. A layer whose window is gone is left alone.
    ISceneWindow *window = layer.GetScene();
    if (!window || !SceneWindows::IsLive(window))
        return Outcome::Done;
    layer.SetBlockState(blockId, CFeatureLayer::kBlockLoading);
    const FEATUREINFO *info = layer.GetFeatureInfo();
    if (layer.GetReleaseFrame() != 0)
        return Outcome::Done;
    if (!info || (info->sourceKind != kLocalSource && info->sourceKind != kServedSource)) {
        // Nothing can ever load this cell: say so instead of leaving it
        // loading for good.
        layer.SetBlockState(blockId, CFeatureLayer::kBlockFailed);
        return Outcome::Done;
    }
    if (info->sourceKind == kServedSource) {
        FILEHANDLE handle;
        bool fetched = false;
        Kelvoran *engine = window->GetKelvoran();
        try {
            // A missing engine, a false result and an exception all leave `fetched` false and so
            // end in the failed state below.
            fetched = engine && engine->getFeatureData(handle, blockId, info->csCode);
        } catch (const std::exception &) {
            g_reportLog.Info(L"Exception: Kelvoran::getFeatureData(%I64u,%d)",
                             static_cast<unsigned long long>(blockId), int(info->csCode));
            fetched = false;
        }
        // Tested before the result, so that a fetch cut short is not recorded as failed; Step
        // loads only cells in the not-requested state.
        if (!scene.IsLoading()) {
            // Stopped while fetching: the cell may be requested again.
            layer.SetBlockState(blockId, CFeatureLayer::kBlockNotRequested);
            return Outcome::Stop;
        }
        if (!fetched || handle.empty()) {
            layer.SetBlockState(blockId, CFeatureLayer::kBlockFailed);
            return Outcome::Done;
        }
        CreateBlock(*window, layer, blockId, handle.data(), int32_t(handle.length()), L"");
        return Outcome::Done;
    }
    CMemoryStream stream;
    const bool written =
        FeatureLayerSourceParser::Instance().getFeatureData(stream, blockId, &layer, &scene);
    // Same order as for served data: the stop test comes before the failure test.
    if (!scene.IsLoading()) {
        layer.SetBlockState(blockId, CFeatureLayer::kBlockNotRequested);
        return Outcome::Stop;
    }
    if (!written) {
        layer.SetBlockState(blockId, CFeatureLayer::kBlockFailed);
        return Outcome::Done;
    }
    // The position after writing serves as the byte count. The stream owns the bytes and stays
    // alive until CreateBlock returns.
    CreateBlock(*window, layer, blockId, stream.GetData(), stream.Tell(), L"LocalBlock: ");
    return Outcome::Done;
}

// Every path sets a final state for the cell. The block belongs to the unique_ptr until the layer
// has accepted it, so a refused join or an exception before that deletes it.
void FeatureBlockLoader::CreateBlock(ISceneWindow &window, CFeatureLayer &layer,
                                     uint64_t blockId, const uint8_t *data, int32_t length,
                                     const wchar_t *exceptionPrefix) {
    ScopedLock lock(&FeatureBuildLock());
    try {
        std::unique_ptr<CFeatureBlock> block(
            CFeatureBlock::Create(&window, blockId, &layer, data, length));
        if (!block) {
            layer.SetBlockState(blockId, CFeatureLayer::kBlockFailed);
            return;
        }
        CFeatureBlock *added = block.get();
        bool joined = false;
        {
            // The block's first visit stamp counts in the frames of the
            // window it was loaded for, not in this loader thread's own.
            FrameContextScope frame(window.GetFrameContext());
            joined = layer.AddBlock(blockId, added);
        }
        if (!joined) {
            // The cell left the grid meanwhile.
            layer.SetBlockState(blockId, CFeatureLayer::kBlockFailed);
            return;
        }
        // From here on the layer holds the block, and `added` is the remaining way to reach it.
        block.release();
        layer.SetBlockState(blockId, CFeatureLayer::kBlockLoaded);
        // The block's own mode: solid shapes of a clamped layer stand in 3D
        // and never join the overlay (their clean-up would not leave it).
        if (added->GetAltitudeMode() == CFeatureLayer::kClampToGround &&
            layer.GetVisibleMask() != 0) {
            if (IOverlayDrawable *overlay = added->GetOverlayDrawable())
                window.AddOverlayDrawable(*overlay);
        }
    } catch (const std::exception &) {
        WriteMemoryExceptionRecord(exceptionPrefix);
        layer.SetBlockState(blockId, CFeatureLayer::kBlockFailed);
        g_loaderMemoryException.store(true);
    }
}

void FeatureBlockLoader::OnExit() {
    LogFile perf(kLogModuleWord, L"Perf", 0, LogFormatPlain, 0);
    // The figure is the number of requests handled, not of blocks built.
    perf.Info(L"LoadFeatureBlocks: %d", int(m_count));
    g_reportLog.Info(L"RequestBlockThread exit.");
}
