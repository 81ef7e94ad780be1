#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "platform/dataengine/ZipArchive.h"
#include "platform/quintor/DDSHeader.h"
#include "support/TempFolder.h"
#include "viewer/CGLWindow.h"
#include "viewer/CScene.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

// A 4 x 4 opaque white DDS image (A8B8G8R8, one level).
std::vector<uint8_t> SmallDDS() {
    std::vector<uint32_t> header(DDSHeader::kDataOffset / 4, 0);
    header[0] = 0x20534444; // "DDS "
    header[1] = 124;
    header[2] = 0x100F;
    header[3] = header[4] = 4;
    header[5] = 16;
    header[19] = 32;
    header[20] = DDSHeader::kRGB | DDSHeader::kAlphaPixels;
    header[22] = 32;
    header[23] = 0xFF;
    header[24] = 0xFF00;
    header[25] = 0xFF0000;
    header[26] = 0xFF000000;
    std::vector<uint8_t> bytes(DDSHeader::kDataOffset + 64, 0xFF);
    std::memcpy(bytes.data(), header.data(), DDSHeader::kDataOffset);
    return bytes;
}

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
        auto writer = OpenKelvoranWriter(path, options, code);
        EXPECT_NE(nullptr, writer);
        const auto put = [&](const char *name, const std::vector<std::vector<uint8_t>> &entries) {
            const std::vector<uint8_t> archive = Package(entries);
            EXPECT_TRUE(writer->PutFile(name, archive.data(), archive.size()));
        };
        if (ui) {
            std::vector<std::vector<uint8_t>> entries(19, SmallDDS());
            entries[0].clear(); // no world image wanted
            put("ui", entries);
        }
        if (tags > 0)
            put("poi", std::vector<std::vector<uint8_t>>(tags, std::vector<uint8_t>{1, 2, 3}));
        if (animations > 0)
            put("action", std::vector<std::vector<uint8_t>>(animations, std::vector<uint8_t>{9}));
    }
    return OpenKelvoran(path, {}, code);
}

class SceneResourcesTest : public ::testing::Test {
protected:
    void Start(Kelvoran *store) {
        test::EventRecorder::Install();
        m_hWnd = test::MakeOffScreenWindow(64, 48);
        TerrainViewer::instance().setKelvoran(m_hWnd, store);
        ASSERT_EQ(0, TerrainViewer::instance().entry(m_hWnd));
        m_window = WindowRegistry::Find(m_hWnd);
        ASSERT_NE(nullptr, m_window);
        const int target = test::EventRecorder::passes + 2;
        ASSERT_TRUE(test::WaitFor([&] { return test::EventRecorder::passes >= target; }));
    }
    void TearDown() override {
        if (m_hWnd) {
            TerrainViewer::instance().leave(m_hWnd);
            TerrainViewer::instance().setKelvoran(m_hWnd, nullptr);
            platform::DestroyHostWindow(m_hWnd);
        }
    }

    test::TempFolder m_folder;
    HWND m_hWnd = nullptr;
    CGLWindow *m_window = nullptr;
};

TEST_F(SceneResourcesTest, DefaultStoreFillsTagAndAnimationSlots) {
    auto store = MakeStore(m_folder, true, 300, 8);
    ASSERT_NE(nullptr, store);
    test::MainLogCursor log;
    Start(store.get());
    const CScene &scene = m_window->Scene();
    EXPECT_TRUE(test::ContainsInOrder(log.NewText(),
                                      {L"request resource.", L"got resource.", L"request tags.",
                                       L"got tags.", L"request animation.", L"got animation."}));
    int filled = 0;
    for (const auto &tag : scene.tags)
        filled += tag.empty() ? 0 : 1;
    EXPECT_EQ(CScene::kTagSlots, filled);
    for (const auto &animation : CScene::s_animations)
        EXPECT_EQ(std::vector<uint8_t>{9}, animation);
    for (uint32_t texture : scene.hudTextures)
        EXPECT_NE(0u, texture);
    EXPECT_EQ(0u, scene.m_worldTexture); // entry 0 was empty
}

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
    EXPECT_FALSE(scene.tags[2].empty());
    EXPECT_TRUE(scene.tags[3].empty());
}

} // namespace
