#pragma once

#include <cstdint>
#include <vector>

#include "render/LoaderThreads.h"

// The scene-node loader: takes the index-page requests of scene nodes,
// fetches each page from the data engine and reads it into the node and the
// descendants it creates. Its unpack buffer starts at 10 MB and is kept for
// the thread's life.
class SceneNodeLoader final : public LoaderWork {
public:
    static constexpr size_t kInitialBufferBytes = 10485760;

    SceneNodeLoader();
    // "RequestSceneNodeIdxThreadCallback started." to the main log.
    void OnStart() override;
    void Step(ILoaderScene &scene) override;
    // "RequestSceneNodeIdxThread exit." to the main log.
    void OnExit() override;

    size_t GetBufferCapacity() const { return m_page.capacity(); }

private:
    std::vector<uint8_t> m_page;
};
