/*
 * Runs real viewers with their render threads, mostly on small stores written to a temporary
 * folder, and checks what a scene loads at start-up, what a reset keeps and how it is served, and
 * which skinning program a frame carries. The store tests build their packages with MakeStore,
 * start the viewer through the fixture and follow the loading by the text added to the main log
 * after a cursor was placed. Code that must run on the render thread goes in through a pass hook,
 * and atomics carry its results back to the test.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "models/CCharacter.h"
#include "ViewerTestSupport.h"
#include "core/FrameValues.h"
#include "core/PendingRequestCounter.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "platform/dataengine/ZipArchive.h"
#include "platform/quintor/DDSHeader.h"
#include "render/CTextureManager.h"
#include "render/CTextureObject.h"
#include "render/RequestData.h"
#include "render/RequestQueues.h"
#include "render/TextureFormat.h"
#include "support/TempFolder.h"
#include "terrain/CTerrainManager.h"
#include "viewer/CGLWindow.h"
#include "viewer/CScene.h"
#include "viewer/RenderSettings.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

// A 4 x 4 opaque white DDS image (A8B8G8R8, one level).
std::vector<uint8_t> SmallDDS() {
    // The header is filled as 32-bit words with the magic in word 0, so an index here is a byte
    // offset divided by four.
    std::vector<uint32_t> header(DDSHeader::kDataOffset / 4, 0);
    header[0] = 0x20534444; // "DDS "
    header[1] = 124;
    header[2] = 0x100F;
    header[3] = header[4] = 4;
    // Bytes in a row: 4 pixels of 4 bytes.
    header[5] = 16;
    header[19] = 32;
    header[20] = DDSHeader::kRGB | DDSHeader::kAlphaPixels;
    header[22] = 32;
    header[23] = 0xFF;
    header[24] = 0xFF00;
    header[25] = 0xFF0000;
    header[26] = 0xFF000000;
    // The pixels take 4 x 4 x 4 = 64 bytes. Everything starts as 0xFF, which makes them white and
    // opaque, and the header is then copied over the front.
    std::vector<uint8_t> bytes(DDSHeader::kDataOffset + 64, 0xFF);
    std::memcpy(bytes.data(), header.data(), DDSHeader::kDataOffset);
    return bytes;
}

// Zips the entries in order under the names e0, e1 and so on. Failures are reported with EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> Package(const std::vector<std::vector<uint8_t>> &entries) {
    ZipArchiveWriter zip;
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_TRUE(zip.AddEntry("e" + std::to_string(i), entries[i].data(), entries[i].size()));
    std::vector<uint8_t> archive;
    EXPECT_TRUE(zip.Finish(archive));
    return archive;
}

// A store with the packages asked for: "ui" with the HUD images, "poi" with
// `tags` entries, "action" with `animations` entries.
std::unique_ptr<Kelvoran> MakeStore(const test::TempFolder &folder, bool ui, int tags,
                                    int animations) {
    KelvoranOpenOptions options;
    options.create = true;
    long code = 0;
    const std::wstring path = (folder / "default.store").wstring();
    {
        // The inner scope destroys the writer before the same path is opened for reading below.
        auto writer = OpenKelvoranWriter(path, options, code);
        EXPECT_NE(nullptr, writer);
        const auto put = [&](const char *name, const std::vector<std::vector<uint8_t>> &entries) {
            const std::vector<uint8_t> archive = Package(entries);
            EXPECT_TRUE(writer->PutFile(name, archive.data(), archive.size()));
        };
        if (ui) {
            // Entry 0 is the world image and is emptied; the other 18 stay valid images.
            std::vector<std::vector<uint8_t>> entries(19, SmallDDS());
            entries[0].clear(); // no world image wanted
            put("ui", entries);
        }
        // A count of zero writes no package at all, which is how a test gets the scene's failure
        // message instead of an empty list.
        if (tags > 0)
            put("poi", std::vector<std::vector<uint8_t>>(tags, std::vector<uint8_t>{1, 2, 3}));
        if (animations > 0)
            put("action", std::vector<std::vector<uint8_t>>(animations, std::vector<uint8_t>{9}));
    }
    return OpenKelvoran(path, {}, code);
}

// A texture request of our own (the layers make theirs).
class ProbeTextureRequest final : public TextureLoadRequest {
public:
    ProbeTextureRequest(PendingRequestCounter &counter, uint64_t id)
        : TextureLoadRequest(counter, id) {}
};

// Members are destroyed in reverse order, so the viewer goes before the folder that holds its
// store. The window belongs to the viewer and is null until Start succeeds.
class SceneResourcesTest : public ::testing::Test {
protected:
    // The store may be null. A failed ASSERT here leaves only this helper, not the test that
    // called it.
    void Start(Kelvoran *store) {
        ASSERT_TRUE(m_viewer.Start(store));
        m_window = m_viewer.window;
    }

    test::TempFolder m_folder;
    test::RunningViewer m_viewer;
    CGLWindow *m_window = nullptr;
};

TEST_F(SceneResourcesTest, DefaultStoreFillsTagAndAnimationSlots) {
    auto store = MakeStore(m_folder, true, 300, 8);
    ASSERT_NE(nullptr, store);
    // The cursor is placed before the start because the messages are written while the viewer
    // starts.
    test::MainLogCursor log;
    Start(store.get());
    const CScene &scene = m_window->Scene();
    EXPECT_TRUE(test::ContainsInOrder(log.NewText(),
                                      {L"request resource.", L"got resource.", L"request tags.",
                                       L"got tags.", L"request animation.", L"got animation."}));
    int filled = 0;
    for (const auto &tag : scene.tagImages)
        filled += tag.empty() ? 0 : 1;
    // With 300 tags on offer, every slot must be filled and none beyond them counted.
    EXPECT_EQ(CScene::kTagSlots, filled);
    for (const auto &animation : CharacterActions::Get())
        EXPECT_EQ(std::vector<uint8_t>{9}, animation);
    for (uint32_t texture : scene.hudTextures)
        EXPECT_NE(0u, texture);
    EXPECT_EQ(0u, scene.m_worldTexture); // entry 0 was empty
}

// A missing package does not stop the ones after it: the tags still arrive, and three entries fill
// slots 0 to 2 and leave slot 3 empty.
TEST_F(SceneResourcesTest, WithoutUiPackageNoWorldImageAndAnError) {
    auto store = MakeStore(m_folder, false, 3, 0);
    ASSERT_NE(nullptr, store);
    test::MainLogCursor log;
    Start(store.get());
    const std::wstring text = log.NewText();
    EXPECT_TRUE(test::ContainsInOrder(text, {L"request resource.", L"failed to get resource.",
                                             L"got tags.", L"failed to get animation."}));
    const CScene &scene = m_window->Scene();
    EXPECT_EQ(0u, scene.m_worldTexture);
    EXPECT_FALSE(scene.tagImages[2].empty());
    EXPECT_TRUE(scene.tagImages[3].empty());
}

TEST_F(SceneResourcesTest, ASecondStartUpFetchesNoTagsAgain) {
    auto store = MakeStore(m_folder, true, 3, 2);
    ASSERT_NE(nullptr, store);
    Start(store.get());
    CScene &scene = m_window->Scene();
    const uint32_t firstCompass = scene.hudTextures[CScene::kCompassBase];
    test::MainLogCursor log;
    std::atomic<bool> done{false};
    {
        // On the render thread, with its context current, between frames.
        test::ScopedPassHook hook([&] {
            // The hook runs again on later passes; the exchange lets only the first one load.
            if (!done.exchange(true))
                scene.LoadResources();
        });
        ASSERT_TRUE(test::WaitFor([&] { return done.load(); }));
        // The flag is set before the loading begins, so seeing it does not mean the loading has
        // ended. Waiting for a further pass gives it time to finish before the log is read.
        m_viewer.WaitForPasses(1);
    }
    const std::wstring text = log.NewText();
    EXPECT_TRUE(test::ContainsInOrder(
        text, {L"request resource.", L"got resource.", L"request tags.", L"request animation."}));
    // The tags are still requested, but neither success nor failure is logged, since the ones
    // already held are kept.
    EXPECT_EQ(0u, test::CountOccurrences(text, L"got tags."));
    EXPECT_EQ(0u, test::CountOccurrences(text, L"failed to get tags."));
    EXPECT_FALSE(scene.tagImages[2].empty());
    EXPECT_TRUE(scene.tagImages[3].empty());
    // The images of the first start-up were replaced, not leaked.
    EXPECT_NE(0u, scene.hudTextures[CScene::kCompassBase]);
    EXPECT_NE(firstCompass, scene.hudTextures[CScene::kCompassBase]);
    m_viewer.Stop();
}

TEST_F(SceneResourcesTest, ResetKeepsTheStartUpImagesAndTheLoadersServeAfterIt) {
    auto store = MakeStore(m_folder, true, 3, 2);
    ASSERT_NE(nullptr, store);
    Start(store.get());
    CScene &scene = m_window->Scene();
    const uint32_t compass = scene.hudTextures[CScene::kCompassBase];
    test::MainLogCursor log;
    ASSERT_TRUE(m_window->RequestReset());
    EXPECT_TRUE(
        test::ContainsInOrder(log.NewText(), {L"CScene::Reset start.", L"CScene::Reset end."}));
    EXPECT_EQ(compass, scene.hudTextures[CScene::kCompassBase]);
    EXPECT_FALSE(scene.tagImages[0].empty());

    // A texture request after the reset reaches the texture loader, which
    // asks the store (it has no such texture: the object fails).
    m_window->SetSceneSuspended(true); // no cull pass empties the queue meanwhile
    m_viewer.WaitForPasses(1);
    // The request takes the counter by reference, so the counter has to live until a loader has
    // served the request.
    PendingRequestCounter counter;
    // The object and the request share an id, which is how the outcome of the request shows up in
    // the object's state.
    CTextureObject *object = CTextureManager::Instance().CreateObject(987654321, false);
    ASSERT_NE(nullptr, object);
    TextureRequestQueue.ResetCutoff();
    TextureRequestQueue.Push(1.0, new ProbeTextureRequest(counter, 987654321));
    // The scene is suspended, so the test itself swaps the buffers to hand the pushed request
    // over.
    TextureRequestQueue.SwapBuffers();
    EXPECT_TRUE(test::WaitFor([&] { return object->GetState() == kTextureFailed; }))
        << "no loader served the request";
    object->Release();
    m_window->SetSceneSuspended(false);
    m_viewer.Stop();
}

// The host's relief switch holds for the terrain whatever rebuilt its
// engine: the scene's start-up makes a new one and a reset rebuilds it flat.
TEST_F(SceneResourcesTest, TheTerrainKeepsTheReliefSwitchThroughAReset) {
    // The guard switches relief on before the viewer starts and off again on every way out, a
    // failed ASSERT included, so the global setting does not reach other tests.
    struct ReliefOn {
        ReliefOn() { g_renderSettings.showDEM = true; }
        ~ReliefOn() { g_renderSettings.showDEM = false; }
    } reliefOn;
    auto store = MakeStore(m_folder, true, 3, 2);
    ASSERT_NE(nullptr, store);
    Start(store.get());
    // This reference is read again after the reset, so the check relies on the reset rebuilding
    // the engine in place.
    CTerrainLodEngine &engine = m_window->Scene().GetTerrainManager()->GetLodEngine();
    EXPECT_TRUE(test::WaitFor([&] { return engine.GetShowDEM() == 1; }))
        << "the new terrain shows no relief";
    ASSERT_TRUE(m_window->RequestReset());
    // The reset leaves the engine flat at first; the passes give the render thread time to apply
    // the switch again.
    m_viewer.WaitForPasses(2);
    EXPECT_EQ(1, engine.GetShowDEM()) << "the reset left the terrain flat";
    m_viewer.Stop();
}

TEST_F(SceneResourcesTest, AResetTheRenderThreadCannotServeTimesOut) {
    Start(nullptr);
    // Short enough for the test to sit through the timeout, which it provokes on purpose.
    m_window->SetResetTimeout(200);
    // The render thread stays inside its event callback, where it cannot
    // reach the reset service that follows the callback.
    std::atomic<bool> inside{false}, release{false};
    // Starts as true so that the false expected below can only come from RequestReset.
    bool served = true;
    {
        test::ScopedPassHook hook([&] {
            inside = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        ASSERT_TRUE(test::WaitFor([&] { return inside.load(); }));
        test::MainLogCursor log;
        served = m_window->RequestReset();
        EXPECT_NE(std::wstring::npos, log.NewText().find(L"did not answer"));
        // The callback loops until this is set, so the render thread cannot go on to the reset
        // service before it.
        release = true;
    }
    EXPECT_FALSE(served);
    // The request stayed pending: the loop serves it once it runs again,
    // and the next reset is answered by a service of its own.
    m_window->SetResetTimeout(CGLWindow::kDefaultResetTimeoutMs);
    test::MainLogCursor log;
    EXPECT_TRUE(m_window->RequestReset());
    EXPECT_FALSE(m_window->IsResetRequested());
    // At least one, not exactly one: the request left pending may also log its end after the
    // cursor was placed.
    EXPECT_GE(test::CountOccurrences(log.NewText(), L"CScene::Reset end."), 1u);
    m_viewer.Stop();
}

// Every window draws the shared tree's characters with its own skinning
// program: its frame carries the program its GL set-up made.
TEST(SceneSkinningProgram, EachWindowsFrameCarriesItsOwnProgram) {
    test::RunningViewer first, second;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    // Both programs are read before the hook is installed, so the render threads only compare
    // against fixed values.
    const uint32_t programs[] = {first.window->GetSkinningProgram(),
                                 second.window->GetSkinningProgram()};
    ASSERT_NE(programs[0], 0u);
    ASSERT_NE(programs[1], 0u);
    EXPECT_NE(programs[0], programs[1]);
    // Both windows' render threads run the same hook, hence the atomics.
    std::atomic<int> seen[2] = {0, 0};
    std::atomic<int> strangers{0};
    {
        test::ScopedPassHook hook([&] {
            const uint32_t program = CurrentFrame().skinningProgram;
            if (program == programs[0])
                ++seen[0];
            else if (program == programs[1])
                ++seen[1];
            else
                ++strangers;
        });
        ASSERT_TRUE(test::WaitFor([&] { return seen[0] > 0 && seen[1] > 0; }));
    }
    // Checked once the hook's scope has closed. A frame with any other program, 0 included, would
    // have been counted here.
    EXPECT_EQ(strangers.load(), 0);
    second.Stop();
    first.Stop();
}

} // namespace
