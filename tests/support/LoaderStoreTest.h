#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "render/LoaderState.h"
#include "render/RequestQueue.h"
#include "render/RequestQueues.h"
#include "support/TempFolder.h"
#include "support/TestLoaderScene.h"

namespace test {

// What a loader test starts from: empty request queues, a new store in a
// folder of its own with a writer to fill it and the engine the loader reads
// through, installed in the loader's scene. The queues and the memory flag a
// failing load may set are cleared again at the end, so no test leaves work
// for the next.
class LoaderStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearAllRequestQueues();
        long result = 0;
        const std::wstring path = (m_store / "store.db").wstring();
        m_writer = OpenKelvoranWriter(path, {.create = true}, result);
        ASSERT_TRUE(m_writer);
        m_engine = OpenKelvoran(path, {}, result);
        ASSERT_TRUE(m_engine);
        m_scene.engine = m_engine.get();
    }
    void TearDown() override {
        ClearAllRequestQueues();
        g_loaderMemoryException = false;
    }

    // Puts the request where the next loader step takes it: the queue's
    // front, alone.
    static void QueueOne(RequestQueue &queue, RequestData *request) {
        queue.ResetCutoff();
        queue.Push(1.0, request);
        queue.SwapBuffers();
    }

    TempFolder m_store;
    std::unique_ptr<KelvoranWriter> m_writer;
    std::unique_ptr<Kelvoran> m_engine;
    TestLoaderScene m_scene;
};

} // namespace test
