#include <gtest/gtest.h>

#include <vector>

#include "FontFixture.h"
#include "core/LogFile.h"
#include "labels/CharTextureManager.h"
#include "labels/FreeTypeGlyphInfo.h"
#include "support/ReportLogCapture.h"

namespace {

using test::ScopedFontsFolder;

std::wstring ScanLogText() {
    LogFile log(kLogModuleWord, L"InitFontFiles", 0, LogFormatTime, 0);
    const std::wstring name = log.GetFileName();
    log.Close();
    return test::DecodeUtf16AfterBom(test::ReadFileBytes(std::filesystem::path(name)));
}

int32_t RegisterDefault(const std::string &path) {
    return CharTextureManager::instance().GetFontId(DefaultTextFont(path));
}

TEST(FreeTypeGlyphInfoTest, ScanKeysFilesByFamilyFirstListedWinsAndLogs) {
    test::ScopedHostModuleFolder host;
    ScopedFontsFolder fonts({{"b.ttf", test::kDejaVuSans}, {"a.ttf", test::kDejaVuSans}});
    test::WriteFileBytes(fonts.Folder() / "readme.txt", "not a font");
    FreeTypeGlyphInfo &service = FreeTypeGlyphInfo::instance();
    ASSERT_TRUE(service.InitFontFiles());
    std::string path;
    ASSERT_TRUE(service.GetFontFile(path, "DejaVu Sans"));
    EXPECT_EQ(fonts.PathOf("a.ttf"), path);
    EXPECT_FALSE(service.GetFontFile(path, "dejavu sans"));

    // A second scan is refused and does not look at the folder again.
    std::filesystem::remove(fonts.Folder() / "a.ttf");
    EXPECT_FALSE(service.InitFontFiles());
    ASSERT_TRUE(service.GetFontFile(path, "DejaVu Sans"));
    EXPECT_EQ(fonts.PathOf("a.ttf"), path);

    const std::wstring log = ScanLogText();
    for (const wchar_t *line :
         {L"============================================", L"Begin InitFontFiles.",
          L"End InifFontFiles."})
        EXPECT_NE(std::wstring::npos, log.find(line)) << line;

    ASSERT_TRUE(service.Release());
    EXPECT_TRUE(service.GetFontFile(path, "DejaVu Sans"));
}

TEST(FreeTypeGlyphInfoTest, WindowsFaceNamesAliasInstalledFamilies) {
    test::ScopedHostModuleFolder host;
    ScopedFontsFolder fonts;
    FreeTypeGlyphInfo &service = FreeTypeGlyphInfo::instance();
    ASSERT_TRUE(service.InitFontFiles());
    const struct {
        const char *family;
        const char *file;
    } cases[] = {{"Arial", "LiberationSans-Regular.ttf"},
                 {"Liberation Sans", "LiberationSans-Regular.ttf"},
                 {"SimHei", "wqy-microhei.ttc"},
                 {"SimSun", "wqy-microhei.ttc"},
                 {"DejaVu Sans", "DejaVuSans.ttf"}};
    for (const auto &c : cases) {
        std::string path;
        ASSERT_TRUE(service.GetFontFile(path, c.family)) << c.family;
        EXPECT_EQ(fonts.PathOf(c.file), path) << c.family;
    }
}

TEST(FreeTypeGlyphInfoTest, UnlistableFolderLogsItsNameAndKeepsTheTable) {
    test::ReportLogCapture report;
    ScopedFontsFolder fonts;
    FreeTypeGlyphInfo &service = FreeTypeGlyphInfo::instance();
    ASSERT_TRUE(service.InitFontFiles());
    ASSERT_TRUE(service.Release());
    const std::string missing = (fonts.Folder() / "missing").string();
    setenv(platform::kFontsDirEnv, missing.c_str(), 1);
    EXPECT_TRUE(service.InitFontFiles());
    std::string path;
    EXPECT_TRUE(service.GetFontFile(path, "DejaVu Sans"));
    EXPECT_TRUE(report.Contains(std::wstring(missing.begin(), missing.end())));
}

class RasteriseGlyphTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FreeTypeGlyphInfo::instance().InitFontFiles());
        fontId = RegisterDefault(test::kDejaVuSans);
        ASSERT_NE(0, fontId);
        ASSERT_TRUE(FreeTypeGlyphInfo::instance().GetFontMetrics(metrics, fontId));
    }
    void TearDown() override { CharTextureManager::instance().ReleaseFontId(fontId); }

    ScopedFontsFolder fonts;
    int32_t fontId = 0;
    FontMetrics metrics;
};

TEST_F(RasteriseGlyphTest, SpaceIsABlankImageOfAdvanceByLineHeight) {
    GlyphImageInfo info;
    std::vector<uint8_t> buffer(64 * 64 * 4);
    uint32_t bytes = uint32_t(buffer.size());
    ASSERT_TRUE(FreeTypeGlyphInfo::instance().RasteriseGlyph(info, buffer.data(), bytes, L' ',
                                                             fontId));
    EXPECT_EQ(0u, bytes);
    EXPECT_GT(info.width, 0);
    EXPECT_EQ(info.cellAdvance, info.width);
    EXPECT_EQ(metrics.ascender - metrics.descender, info.height);
}

TEST_F(RasteriseGlyphTest, MissingCharacterAndShortBufferFail) {
    FreeTypeGlyphInfo &service = FreeTypeGlyphInfo::instance();
    GlyphImageInfo info;
    uint32_t bytes = 0;
    EXPECT_FALSE(service.RasteriseGlyph(info, nullptr, bytes, 0x4E2D, fontId));
    EXPECT_FALSE(service.RasteriseGlyph(info, nullptr, bytes, L'A', 999));

    ASSERT_TRUE(service.RasteriseGlyph(info, nullptr, bytes, L'A', fontId));
    const uint32_t needed = uint32_t(info.width * info.height * 4);
    std::vector<uint8_t> buffer(needed);
    uint32_t shortBy1 = needed - 1;
    EXPECT_FALSE(service.RasteriseGlyph(info, buffer.data(), shortBy1, L'A', fontId));
    uint32_t exact = needed;
    EXPECT_TRUE(service.RasteriseGlyph(info, buffer.data(), exact, L'A', fontId));
    EXPECT_EQ(needed, exact);
}

TEST_F(RasteriseGlyphTest, LetterHasWhiteFillInsideABlackRim) {
    GlyphImageInfo info;
    uint32_t bytes = 0;
    FreeTypeGlyphInfo &service = FreeTypeGlyphInfo::instance();
    ASSERT_TRUE(service.RasteriseGlyph(info, nullptr, bytes, L'I', fontId));
    std::vector<uint8_t> image(size_t(info.width * info.height * 4), 0);
    bytes = uint32_t(image.size());
    ASSERT_TRUE(service.RasteriseGlyph(info, image.data(), bytes, L'I', fontId));
    bool opaqueWhite = false;
    for (size_t p = 0; p < image.size(); p += 4) {
        EXPECT_EQ(image[p], image[p + 1]);
        EXPECT_EQ(image[p], image[p + 2]);
        EXPECT_LE(image[p], image[p + 3]);
        opaqueWhite |= image[p] == 255 && image[p + 3] == 255;
    }
    EXPECT_TRUE(opaqueWhite);
    // The middle row of "I": the first and last covered pixels are pure rim
    // (black), the stem between them opaque white.
    const uint8_t *row = &image[size_t((info.height / 2) * info.width) * 4];
    int firstCovered = -1, lastCovered = -1, whiteRun = 0;
    for (int x = 0; x < info.width; ++x) {
        if (row[x * 4 + 3] == 0)
            continue;
        if (firstCovered < 0)
            firstCovered = x;
        lastCovered = x;
        whiteRun += row[x * 4] == 255 && row[x * 4 + 3] == 255;
    }
    ASSERT_GE(firstCovered, 0);
    EXPECT_EQ(0, row[firstCovered * 4]);
    EXPECT_EQ(0, row[lastCovered * 4]);
    EXPECT_GE(whiteRun, 1);
    // "A" keeps the same colour rule.
    ASSERT_TRUE(service.RasteriseGlyph(info, nullptr, bytes, L'A', fontId));
    image.assign(size_t(info.width * info.height * 4), 0);
    bytes = uint32_t(image.size());
    ASSERT_TRUE(service.RasteriseGlyph(info, image.data(), bytes, L'A', fontId));
    for (size_t p = 0; p < image.size(); p += 4)
        ASSERT_TRUE(image[p] == image[p + 1] && image[p] == image[p + 2] && image[p] <= image[p + 3]);
}

TEST_F(RasteriseGlyphTest, FontIdsShareFacesAndReopenAfterTheLastRelease) {
    FreeTypeGlyphInfo &service = FreeTypeGlyphInfo::instance();
    CharTextureManager &atlas = CharTextureManager::instance();
    EXPECT_EQ(5, fontId);
    EXPECT_EQ(fontId, RegisterDefault(test::kDejaVuSans));
    atlas.ReleaseFontId(fontId);

    EXPECT_FALSE(service.RegisterFont(fontId, DefaultTextFont(test::kDejaVuSans)));
    FontDescriptor outlined = DefaultTextFont(test::kDejaVuSans);
    outlined.style.outline = 0;
    const int32_t second = atlas.GetFontId(outlined);
    EXPECT_EQ(6, second);
    EXPECT_EQ(1u, service.OpenFaceCount());

    atlas.ReleaseFontId(second);
    atlas.ReleaseFontId(fontId);
    EXPECT_EQ(0u, service.OpenFaceCount());
    FontMetrics m;
    EXPECT_FALSE(service.GetFontMetrics(m, fontId));
    fontId = RegisterDefault(test::kDejaVuSans);
    EXPECT_EQ(5, fontId);
    EXPECT_EQ(1u, service.OpenFaceCount());
    EXPECT_TRUE(service.GetFontMetrics(m, fontId));
}

} // namespace
