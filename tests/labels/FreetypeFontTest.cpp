/*
 * Checks the fonts kept in numbered slots, which measure wide text and draw it into a caller's
 * RGBA buffer: how paths are resolved, how slots fill, and where alignment, line steps and
 * outlines put pixels. The slots are shared by the whole process, so the fixture empties them
 * around each test. Expected positions come from a face opened directly with FreeType at the same
 * size and 96 dpi, and are compared with the pixels whose alpha was touched.
 */
#include "labels/FreetypeFont.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <vector>

#include "FontFixture.h"
#include "platform/module/HostModule.h"
#include "platform/text/Utf16.h"

namespace {

// A Windows path that names no file on the test machine, so opening it can succeed only if the
// loader maps it to another font.
constexpr const char *kSimHei = "C:\\WINDOWS\\Fonts\\simhei.ttf";

// Releasing on both sides keeps a test from seeing fonts left by an earlier one and from leaving
// its own.
class FreetypeFontTest : public ::testing::Test {
protected:
    void SetUp() override { ReleaseFreetypeFonts(); }
    void TearDown() override { ReleaseFreetypeFonts(); }
};

// Bounds of the pixels a drawing touched (alpha above 0).
struct LitBox {
    // The starting values lie beyond any real pixel, so the first lit one sets all four bounds.
    // These are inclusive, and as they are set together, checking right alone tells whether the
    // box is empty.
    int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
};
// Expects tightly packed rows of four bytes per pixel. At width 64 the alpha of pixel (2, 1) is
// byte (64 + 2) * 4 + 3 = 267.
LitBox Lit(const std::vector<uint8_t> &rgba, int32_t width, int32_t height) {
    LitBox box;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] > 0) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

} // namespace

// Both paths load into slot 0, the second replacing the first. An unknown drive path and a null
// path give no font.
TEST_F(FreetypeFontTest, SystemChineseFontPathsOpenTheWenQuanYiFace) {
    for (const char *path : {kSimHei, "C:\\WINDOWS\\Fonts\\simsun.ttf"}) {
        FreetypeFont *font = LoadFreetypeFont(0, 13, path);
        ASSERT_NE(font, nullptr) << path;
        EXPECT_GT(font->GetAscender(), 0);
        EXPECT_LT(font->GetDescender(), 0);
    }
    EXPECT_EQ(LoadFreetypeFont(1, 13, "D:\\fonts\\none.ttf"), nullptr);
    EXPECT_EQ(LoadFreetypeFont(1, 13, nullptr), nullptr);
}

TEST_F(FreetypeFontTest, RelativePathsOpenBesideTheExecutable) {
    const std::filesystem::path folder =
        std::filesystem::path(platform::WideToUtf8(platform::GetExecutablePath())).parent_path();
    // The process id keeps test runs that go on at the same time from using the same file.
    const std::string name = "freetype-font-test-" + std::to_string(getpid()) + ".ttf";
    std::filesystem::copy_file(test::kDejaVuSans, folder / name);
    FreetypeFont *font = LoadFreetypeFont(0, 12, name.c_str());
    // Removed before the checks, so the copy is gone whatever they find.
    std::filesystem::remove(folder / name);
    EXPECT_NE(font, nullptr);
    EXPECT_EQ(LoadFreetypeFont(0, 12, "no-such-font-file.ttf"), nullptr);
    // The failed load left the slot as it was.
    EXPECT_EQ(GetFreetypeFont(0), font);
}

// The table grows to the highest slot used, so slot 3 makes four slots. Empty slots and numbers
// outside the table, 4 and -1, give null and no failure.
TEST_F(FreetypeFontTest, LoadingIntoSlotThreeLeavesTheSlotsBeforeEmpty) {
    FreetypeFont *font = LoadFreetypeFont(3, 13, test::kDejaVuSans);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(FreetypeFontSlotCount(), 4u);
    for (int32_t slot : {0, 1, 2, 4, -1})
        EXPECT_EQ(GetFreetypeFont(slot), nullptr) << slot;
    EXPECT_EQ(GetFreetypeFont(3), font);
    // Loading into the slot again replaces the font there.
    FreetypeFont *again = LoadFreetypeFont(3, 20, test::kDejaVuSans);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetFreetypeFont(3), again);
    // The first pointer is not used after the reload, since its slot now belongs to the new font.
    EXPECT_EQ(again->GetSize(), 20);
}

// A lone line feed is drawn successfully with result 0 but touches no pixel, while an empty text
// is refused with -1. The sizes start at -1 so that the zeros must have been written by the call.
TEST_F(FreetypeFontTest, ALineFeedMeasuresNothingAndDrawsNothing) {
    FreetypeFont *font = LoadFreetypeFont(0, 16, test::kDejaVuSans);
    ASSERT_NE(font, nullptr);
    int32_t width = -1, height = -1;
    font->MeasureText(L"\n", -1, width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    std::vector<uint8_t> rgba(64 * 32 * 4, 0);
    EXPECT_EQ(font->DrawText(rgba.data(), 64, 32, L"\n", 0), 0);
    EXPECT_TRUE(Lit(rgba, 64, 32).Empty());
    EXPECT_EQ(font->DrawText(rgba.data(), 64, 32, L"", 0), -1);
}

TEST_F(FreetypeFontTest, CentredMiddleTextStartsAtHalfTheFreeSpace) {
    FreetypeFont *font = LoadFreetypeFont(0, 20, test::kDejaVuSans);
    ASSERT_NE(font, nullptr);
    font->SetTextColor(255, 0, 0);
    const int32_t width = 120, height = 60;
    int32_t textWidth = 0, textHeight = 0;
    font->MeasureText(L"H", width, textWidth, textHeight);
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
    ASSERT_EQ(font->DrawText(rgba.data(), width, height, L"H",
                             FreetypeFont::kCentre | FreetypeFont::kMiddle),
              0);
    // The glyph's own bitmap top, from FreeType at the same size.
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, test::kDejaVuSans, 0, &face), 0);
    // The size is in 1/64 points: 20 points at 96 dpi are about 26.7 pixels.
    FT_Set_Char_Size(face, 20 * 64, 20 * 64, 96, 96);
    ASSERT_EQ(FT_Load_Char(face, 'H', FT_LOAD_RENDER), 0);
    const int32_t bitmapTop = face->glyph->bitmap_top;
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    const int32_t x0 = (width - textWidth) / 2;
    // This is the baseline. The descender is negative, so subtracting half of it moves the text
    // down: an ascender of 25 and a descender of -6 add 28 to half the free height.
    const int32_t y0 = (height - textHeight) / 2 +
                       static_cast<int32_t>(font->GetAscender() - 0.5 * font->GetDescender());
    const LitBox box = Lit(rgba, width, height);
    ASSERT_FALSE(box.Empty());
    EXPECT_EQ(box.left, x0);
    // bitmap_top counts upwards from the baseline, hence the subtraction to reach the first lit
    // row.
    EXPECT_EQ(box.top, y0 - bitmapTop);
    // Full coverage reaches the text colour.
    bool opaqueRed = false;
    for (size_t i = 0; i < rgba.size(); i += 4)
        opaqueRed |= rgba[i] == 255 && rgba[i + 1] == 0 && rgba[i + 3] == 255;
    EXPECT_TRUE(opaqueRed);
}

// Two lines of "H" must lie one vertical advance apart, whether the block is set in the middle or
// at the bottom.
TEST_F(FreetypeFontTest, FlowingLinesStepLikeTheMeasure) {
    FreetypeFont *font = LoadFreetypeFont(0, 20, test::kDejaVuSans);
    ASSERT_NE(font, nullptr);
    // The glyph's vertical advance, which differs from the face's line
    // height at this size.
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, test::kDejaVuSans, 0, &face), 0);
    FT_Set_Char_Size(face, 20 * 64, 20 * 64, 96, 96);
    ASSERT_EQ(FT_Load_Char(face, 'H', FT_LOAD_DEFAULT), 0);
    const int32_t step = static_cast<int32_t>(face->glyph->metrics.vertAdvance / 64);
    // If both distances were equal at this size, the test could not tell which one the drawing
    // uses.
    ASSERT_NE(step, static_cast<int32_t>(face->size->metrics.height / 64));
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    const int32_t width = 120, height = 100;
    for (int32_t vertical : {FreetypeFont::kMiddle, FreetypeFont::kBottom}) {
        std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
        ASSERT_EQ(font->DrawText(rgba.data(), width, height, L"H\nH",
                                 FreetypeFont::kCentre | vertical),
                  0);
        // The top rows of the two lines.
        std::vector<int32_t> lineTops;
        // A line starts at a lit row that follows an unlit one. This works because "H" has no
        // empty row inside it and the lines don't touch.
        bool previousLit = false;
        for (int32_t y = 0; y < height; ++y) {
            bool lit = false;
            for (int32_t x = 0; x < width; ++x)
                lit |= rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] > 0;
            if (lit && !previousLit)
                lineTops.push_back(y);
            previousLit = lit;
        }
        ASSERT_EQ(lineTops.size(), 2u) << vertical;
        EXPECT_EQ(lineTops[1] - lineTops[0], step) << vertical;
    }
}

// Each drawing goes into its own zeroed buffer, so no pixels of another are mixed in. After
// PopState the image must equal the first byte for byte, which covers the outline as well as the
// colour.
TEST_F(FreetypeFontTest, OutlineWidensTheDrawingAndPopStateRestoresColour) {
    FreetypeFont *font = LoadFreetypeFont(0, 20, test::kDejaVuSans);
    ASSERT_NE(font, nullptr);
    const int32_t width = 100, height = 40;
    std::vector<uint8_t> plain(static_cast<size_t>(width) * height * 4, 0);
    font->DrawText(plain.data(), width, height, L"I", FreetypeFont::kOneLine | FreetypeFont::kCentre);
    font->PushState();
    font->SetOutline(true, 2);
    font->SetTextColor(0, 255, 0);
    std::vector<uint8_t> outlined(plain.size(), 0);
    font->DrawText(outlined.data(), width, height, L"I", FreetypeFont::kOneLine | FreetypeFont::kCentre);
    const LitBox a = Lit(plain, width, height), b = Lit(outlined, width, height);
    EXPECT_LT(b.left, a.left);
    EXPECT_GT(b.right, a.right);
    font->PopState();
    std::vector<uint8_t> again(plain.size(), 0);
    font->DrawText(again.data(), width, height, L"I", FreetypeFont::kOneLine | FreetypeFont::kCentre);
    EXPECT_EQ(again, plain);
}

namespace {

// Anything the font remembers about a glyph at size 13 must not be used at 24, so its measures are
// compared with those of a font that never had another size.
TEST_F(FreetypeFontTest, MeasuresLikeAFreshFontAfterItsSizeChanges) {
    struct Case {
        const wchar_t *text;
        int32_t wrapWidth;
    };
    // The texts cover wrapping, a leading line feed, spaces around a break, characters outside
    // Latin and a very narrow width. The space before "i" also ends the hexadecimal escape.
    const Case cases[] = {
        {L"Hello, world", -1}, {L"Hello, world", 40},   {L"\nAg\nyj", -1},
        {L" W \n W", 30},      {L"\x4E2D\x6587 i", -1}, {L"lll lll lll", 12},
    };
    FreetypeFont *font = LoadFreetypeFont(0, 13, test::kDejaVuSans);
    ASSERT_NE(font, nullptr);
    // Measured at 13 first, so that each glyph was seen at the old size.
    for (const Case &c : cases) {
        int32_t width = 0, height = 0;
        font->MeasureText(c.text, c.wrapWidth, width, height);
    }
    font->SetSize(24);
    // Loaded into slot 1, because slot 0 would replace the font being compared.
    FreetypeFont *fresh = LoadFreetypeFont(1, 24, test::kDejaVuSans);
    ASSERT_NE(fresh, nullptr);
    for (const Case &c : cases) {
        int32_t width = 0, height = 0, freshWidth = 0, freshHeight = 0;
        font->MeasureText(c.text, c.wrapWidth, width, height);
        fresh->MeasureText(c.text, c.wrapWidth, freshWidth, freshHeight);
        EXPECT_EQ(width, freshWidth) << c.wrapWidth;
        EXPECT_EQ(height, freshHeight) << c.wrapWidth;
        // Keeps two widths of zero from passing as a match.
        EXPECT_GT(width, 0);
        // Measuring again gives the same.
        int32_t again = 0, againHeight = 0;
        font->MeasureText(c.text, c.wrapWidth, again, againHeight);
        EXPECT_EQ(again, width);
        EXPECT_EQ(againHeight, height);
    }
}

} // namespace
