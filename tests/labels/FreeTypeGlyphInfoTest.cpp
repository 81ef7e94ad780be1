/*
 * Checks the glyph service through its public calls: the scan that maps family names to font
 * files, the integer blend, the rasterised images, and the life of font ids that share one open
 * face. The raster tests run in a fixture that points the service at a temporary fonts folder,
 * scans it and registers a default font through the atlas. Images are compared pixel by pixel with
 * references drawn here directly with FreeType: two span passes fill a coverage map, which is then
 * cropped and composed. Service and atlas are process-wide singletons, so a ScopedFontsFolder has
 * to exist before the scan and outlive the ids registered under it.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FontFixture.h"
#include "core/LogFile.h"
#include "labels/CharTextureManager.h"
#include "labels/FreeTypeGlyphInfo.h"
#include "labels/GlyphBlend.h"
#include "support/ReportLogCapture.h"

namespace {

using test::ScopedFontsFolder;

// The log is opened under the scan's name only to learn the file's path, and closed again before
// the bytes are read back.
std::wstring ScanLogText() {
    LogFile log(kLogModuleWord, L"InitFontFiles", 0, LogFormatTime, 0);
    const std::wstring name = log.GetFileName();
    log.Close();
    return test::DecodeUtf16AfterBom(test::ReadFileBytes(std::filesystem::path(name)));
}

// The atlas hands out the id and registers the font with the service. Asking again for an equal
// font returns the same id and adds a holder, so one release is then not enough to close it.
int32_t RegisterDefault(const std::string &path) {
    return CharTextureManager::instance().GetFontId(DefaultTextFont(path));
}

// Both links lead to one font file and so to one family name. a.ttf has to win although b.ttf is
// linked first, and the text file must not make the scan fail.
TEST(FreeTypeGlyphInfoTest, ScanKeysFilesByFamilyFirstListedWinsAndLogs) {
    test::ScopedHostModuleFolder host;
    ScopedFontsFolder fonts({{"b.ttf", test::kDejaVuSans}, {"a.ttf", test::kDejaVuSans}});
    test::WriteFileBytes(fonts.Folder() / "readme.txt", "not a font");
    FreeTypeGlyphInfo &service = FreeTypeGlyphInfo::instance();
    ASSERT_TRUE(service.InitFontFiles());
    std::string path;
    ASSERT_TRUE(service.GetFontFile(path, "DejaVu Sans"));
    EXPECT_EQ(fonts.PathOf("a.ttf"), path);
    // Family names are matched with their case.
    EXPECT_FALSE(service.GetFontFile(path, "dejavu sans"));

    // A second scan is refused and does not look at the folder again.
    std::filesystem::remove(fonts.Folder() / "a.ttf");
    // The link is gone by now, yet the lookup below still gives its path: answers come from the
    // table, without a look at the disk.
    EXPECT_FALSE(service.InitFontFiles());
    ASSERT_TRUE(service.GetFontFile(path, "DejaVu Sans"));
    EXPECT_EQ(fonts.PathOf("a.ttf"), path);

    const std::wstring log = ScanLogText();
    for (const wchar_t *line :
         {L"============================================", L"Begin InitFontFiles.",
          L"End InifFontFiles."})
        EXPECT_NE(std::wstring::npos, log.find(line)) << line;

    // Release lets go of the fonts but keeps the family table, so the lookup works without another
    // scan.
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
        // The expected path is the link inside the scanned folder, not the file under /usr/share
        // that it points to.
        EXPECT_EQ(fonts.PathOf(c.file), path) << c.family;
    }
}

TEST(FreeTypeGlyphInfoTest, UnlistableFolderLogsItsNameAndKeepsTheTable) {
    test::ReportLogCapture report;
    ScopedFontsFolder fonts;
    FreeTypeGlyphInfo &service = FreeTypeGlyphInfo::instance();
    ASSERT_TRUE(service.InitFontFiles());
    // Without this release the next InitFontFiles would be refused as a second scan and would
    // never reach the missing folder.
    ASSERT_TRUE(service.Release());
    const std::string missing = (fonts.Folder() / "missing").string();
    setenv(platform::kFontsDirEnv, missing.c_str(), 1);
    // A folder that can't be listed still counts as a completed scan: the call returns true and
    // the entries of the first scan stay.
    EXPECT_TRUE(service.InitFontFiles());
    std::string path;
    EXPECT_TRUE(service.GetFontFile(path, "DejaVu Sans"));
    // The path is widened byte by byte, which is right only while the temporary folder's name is
    // plain ASCII.
    EXPECT_TRUE(report.Contains(std::wstring(missing.begin(), missing.end())));
}

class RasteriseGlyphTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, then with whatever fontId
    // holds at that point.
    void SetUp() override {
        ASSERT_TRUE(FreeTypeGlyphInfo::instance().InitFontFiles());
        fontId = RegisterDefault(test::kDejaVuSans);
        ASSERT_NE(0, fontId);
        ASSERT_TRUE(FreeTypeGlyphInfo::instance().GetFontMetrics(metrics, fontId));
    }
    // Gives back the hold taken in SetUp. A test that releases fontId itself has to register the
    // font again before it ends.
    void TearDown() override { CharTextureManager::instance().ReleaseFontId(fontId); }

    // As a member it is built before SetUp and destroyed after TearDown, so the fonts variable is
    // set when the scan runs and the id is released before the singletons are emptied.
    ScopedFontsFolder fonts;
    int32_t fontId = 0;
    FontMetrics metrics;
};

// Every (channel, coverage, fill) triple: the integer blend must give the
// truncated floating-point result exactly.
TEST(GlyphBlendTest, IntegerBlendEqualsTheTruncatedFloatingPointBlendForEveryInput) {
    // Mismatches are counted and only the first is described, since an expectation for each of the
    // 16,777,216 triples would be slow and could flood the output.
    int64_t mismatches = 0;
    std::string first;
    for (int c = 0; c < 256; ++c)
        for (int coverage = 0; coverage < 256; ++coverage)
            for (int fill = 0; fill < 256; ++fill) {
                // The sum is truncated, not the quotient, which matters when the fill is darker.
                // For c 200, coverage 128 and fill 40 the step is -20480 / 255 = -80.31, so the
                // result is 119.69, cut to 119; truncating the step first would give 120.
                const auto expected = static_cast<uint8_t>(c + coverage * (fill - c) / 255.0);
                const uint8_t got = BlendGlyphChannel(uint8_t(c), uint8_t(coverage), uint8_t(fill));
                // The counter is raised only for a differing triple, and the text is stored only
                // while the count was still 0.
                if (got != expected && mismatches++ == 0)
                    first = std::to_string(c) + ", " + std::to_string(coverage) + ", " +
                            std::to_string(fill);
            }
    EXPECT_EQ(0, mismatches) << "first at (c, coverage, fill) = " << first;
}

// A space has no pixels, so the byte count, which goes in as the buffer's capacity, comes back as
// 0 while the image still gets a size. The descender is negative, so subtracting it adds the part
// below the baseline: 15 and -4 would give a height of 19.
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

// Failure is expected for a character the font lacks, for an id that was never registered, and for
// a buffer one byte too small. A null buffer is no failure: it asks for the image's size only.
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
    // The count is passed by reference and can be rewritten by the call, so each attempt gets a
    // variable of its own.
    uint32_t exact = needed;
    EXPECT_TRUE(service.RasteriseGlyph(info, buffer.data(), exact, L'A', fontId));
    EXPECT_EQ(needed, exact);
}

// Blending white over a black rim with fill coverage f gives the colour f, and alpha is the rim's
// coverage plus f, capped at 255. Coverage 100 over a rim of 60 gives grey 100 with alpha 160, so
// the channels are equal and never exceed alpha.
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
    // -1 marks that no covered pixel has been met yet; the assertion after the loop relies on it.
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
    // Looking at red alone is enough, because the loop over the whole image has already compared
    // green and blue with it.
    EXPECT_EQ(0, row[firstCovered * 4]);
    EXPECT_EQ(0, row[lastCovered * 4]);
    EXPECT_GE(whiteRun, 1);
    // "A" keeps the same colour rule.
    ASSERT_TRUE(service.RasteriseGlyph(info, nullptr, bytes, L'A', fontId));
    // Cleared as well as resized, so that no pixel of "I" is left behind where "A" has none.
    image.assign(size_t(info.width * info.height * 4), 0);
    bytes = uint32_t(image.size());
    ASSERT_TRUE(service.RasteriseGlyph(info, image.data(), bytes, L'A', fontId));
    for (size_t p = 0; p < image.size(); p += 4)
        ASSERT_TRUE(image[p] == image[p + 1] && image[p] == image[p + 2] && image[p] <= image[p + 3]);
}

// The image FreeType itself makes of a glyph, built the plain way: the outer
// border stroked by FT_Glyph_StrokeBorder (the rim, overwriting), the glyph
// blended over it (the fill), both rendered with FreeType's span callback,
// cut to the covered pixels. Rows top-down, RGBA. Spans rather than
// FreeType bitmaps: a bitmap renders the outline moved to positive
// coordinates, and the rasteriser's rounding then differs by one level at
// a few pixels.
struct ReferenceGlyph {
    GlyphImageInfo info;
    std::vector<uint8_t> image;
};

// Coverage by pixel (x, y upward from the baseline), -1 where no span of
// the rim or the fill passes: a span of coverage 0 still sets its colour.
struct Coverage {
    int rim = -1, fill = -1;
};
using CoverageMap = std::map<std::pair<int, int>, Coverage>;

// FreeType takes a plain function pointer, so the choice between rim and fill is a template
// argument and the map travels through the user pointer. A span is a run of equal coverage in row
// y: x 3, length 2, coverage 128 sets pixels 3 and 4.
template <bool Fill> void CollectCoverage(int y, int count, const FT_Span *spans, void *user) {
    auto &covered = *static_cast<CoverageMap *>(user);
    for (int i = 0; i < count; ++i)
        for (int x = spans[i].x; x < spans[i].x + spans[i].len; ++x)
            (Fill ? covered[{x, y}].fill : covered[{x, y}].rim) = spans[i].coverage;
}

// In direct mode FreeType hands the spans to the callback instead of writing a bitmap, so pixels
// left of the origin or below the baseline arrive with negative coordinates. The direct flag works
// only together with the anti-aliasing one.
template <bool Fill> bool RenderCoverage(FT_Library library, FT_Outline &outline, CoverageMap &covered) {
    FT_Raster_Params params{};
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
    params.gray_spans = CollectCoverage<Fill>;
    params.user = &covered;
    return FT_Outline_Render(library, &outline, &params) == 0;
}

// Uses a library and face of its own, so nothing is shared with the service under test. Returns
// false when the font lacks the character or a FreeType call fails. The glyph has to cover at
// least one pixel, as the bounds are taken from the covered pixels; the callers' ranges start
// after the space.
bool RenderReferenceGlyph(const FontRequest &font, uint32_t character, ReferenceGlyph &out) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Stroker stroker = nullptr;
    FT_Glyph rim = nullptr;
    // The chain stops at the first failure, and handles not reached stay null for the cleanup.
    // Sizes are in 1/64 points, so 40 becomes 2560; the zero height and zero vertical resolution
    // mean "same as the other one".
    bool ok = FT_Init_FreeType(&library) == 0 &&
              FT_New_Face(library, font.path.c_str(), font.faceIndex, &face) == 0 &&
              FT_Set_Char_Size(face, font.characterSize << 6, 0, FT_UInt(font.resolution), 0) == 0 &&
              FT_Stroker_New(library, &stroker) == 0;
    // Index 0 is the font's missing-glyph shape, which must not pass for the character. Embedded
    // bitmaps are ruled out because they have no outline to stroke.
    const FT_UInt index = ok ? FT_Get_Char_Index(face, character) : 0;
    ok = ok && index != 0 && FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) == 0;
    CoverageMap covered;
    ok = ok && RenderCoverage<true>(library, face->glyph->outline, covered);
    if (ok) {
        // The radius is in 1/64 pixel: a width of 1.5 becomes 96.
        FT_Stroker_Set(stroker, FT_Fixed(font.style.outlineWidth * 64.0f),
                       FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        // The arguments 0 and 1 ask for the outer border and let the call free the unstroked copy
        // it replaces, so one FT_Done_Glyph at the end is enough.
        ok = FT_Get_Glyph(face->glyph, &rim) == 0 && FT_Glyph_StrokeBorder(&rim, stroker, 0, 1) == 0 &&
             rim->format == FT_GLYPH_FORMAT_OUTLINE &&
             RenderCoverage<false>(library, reinterpret_cast<FT_OutlineGlyph>(rim)->outline, covered);
    }
    if (ok) {
        const FT_GlyphSlot slot = face->glyph;
        const int ascender = int(face->size->metrics.ascender >> 6);
        const int advance = int(slot->advance.x >> 6);
        // The bounds start inside out, at plus and minus 1048576, so the first covered pixel
        // replaces all four.
        int xmin = 1 << 20, xmax = -xmin, ymin = xmin, ymax = -xmin;
        for (const auto &[at, coverage] : covered) {
            xmin = std::min(xmin, at.first);
            xmax = std::max(xmax, at.first);
            ymin = std::min(ymin, at.second);
            ymax = std::max(ymax, at.second);
        }
        GlyphImageInfo &info = out.info;
        info.width = xmax - xmin + 1;
        info.height = ymax - ymin + 1;
        info.left = xmin;
        // Measured downwards from the ascender line: ascender 12 and a highest row of 9 give 3.
        info.top = ascender - ymax;
        // The rim can make the image wider than the glyph's advance, and the cell must not be
        // narrower than the image.
        info.cellAdvance = std::max(advance, info.width);
        out.image.assign(size_t(info.width * info.height * 4), 0);
        const GlyphStyle &style = font.style;
        for (const auto &[at, coverage] : covered) {
            // Turns the upward y into top-down rows. With ymax 9, xmin -1 and width 5, the pixel
            // (2, 7) is in row 2, column 3, so pixel 13 and byte 52.
            uint8_t *p = &out.image[(size_t(ymax - at.second) * size_t(info.width) +
                                     size_t(at.first - xmin)) * 4];
            if (coverage.rim >= 0) {
                std::copy(style.outlineColour, style.outlineColour + 3, p);
                p[3] = uint8_t(coverage.rim);
            }
            // The fill comes second so that it lies over the rim; where there is no rim it blends
            // from zeroed bytes. With the outline switched off, the widened shape in the rim
            // colour is the whole image.
            if (coverage.fill >= 0 && style.outline) {
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t(p[c] + coverage.fill * (style.fill[c] - p[c]) / 255.0);
                p[3] = uint8_t(std::min(255, p[3] + coverage.fill));
            }
        }
    }
    // Glyph and stroker go before the library whose memory they use.
    if (rim)
        FT_Done_Glyph(rim);
    if (stroker)
        FT_Stroker_Done(stroker);
    if (face)
        FT_Done_Face(face);
    if (library)
        FT_Done_FreeType(library);
    return ok;
}

// "" when the images are equal, else the first differing pixel and how
// many differ.
std::string FirstDifference(const std::vector<uint8_t> &expected, const std::vector<uint8_t> &got,
                            int width) {
    // Both images must have the same size, which the callers ensure beforehand. The width only
    // turns a pixel index into coordinates: index 13 at width 5 is column 3, row 2.
    std::ostringstream out;
    int differing = 0;
    for (size_t p = 0; p + 3 < expected.size(); p += 4) {
        if (std::equal(&expected[p], &expected[p] + 4, &got[p]))
            continue;
        if (differing++ == 0)
            out << "pixel (" << (p / 4) % size_t(width) << ", " << (p / 4) / size_t(width)
                << "): expected " << int(expected[p]) << "," << int(expected[p + 1]) << ","
                << int(expected[p + 2]) << "," << int(expected[p + 3]) << " got " << int(got[p])
                << "," << int(got[p + 1]) << "," << int(got[p + 2]) << "," << int(got[p + 3]);
    }
    if (differing)
        out << "; " << differing << " pixels differ";
    return out.str();
}

// Every case registers its font, draws each character both ways and requires the same metrics and
// bytes.
TEST_F(RasteriseGlyphTest, ImagesMatchFreeTypesOwnStrokedAndFilledBitmaps) {
    FontRequest coloured = DefaultTextFont(test::kDejaVuSans);
    // Between the two colours the first and third channels move one way and the second the other,
    // so the blend meets both signs in one glyph.
    coloured.style = {{40, 200, 90, 255}, 1, 1.5f, {250, 30, 120, 255}};
    FontRequest rimOnly = DefaultTextFont(test::kLiberationSans);
    rimOnly.style.outline = 0;
    FontRequest wide = DefaultTextFont(test::kLiberationSans);
    wide.characterSize = 40;
    wide.style.outlineWidth = 2.0f;
    FontRequest large = DefaultTextFont(test::kDejaVuSans);
    large.characterSize = 240;
    const struct {
        FontRequest font;
        uint32_t first, count;
    } cases[] = {
        {DefaultTextFont(test::kDejaVuSans), 0x21, 94},  // Latin
        {DefaultTextFont(test::kWenQuanYi), 0x4E00, 300}, // CJK
        {coloured, 0x41, 58},   // colours that blend down as well as up
        {rimOnly, 0x41, 26},    // no outline: the widened glyph in the rim colour
        {wide, 0x61, 26},       // larger glyphs and a wider rim
        {large, 0x41, 4},       // glyphs of some 300 pixels, then small ones again
        {DefaultTextFont(test::kDejaVuSans), 0x61, 26},
    };
    CharTextureManager &atlas = CharTextureManager::instance();
    FreeTypeGlyphInfo &service = FreeTypeGlyphInfo::instance();
    for (const auto &test : cases) {
        const int32_t id = atlas.GetFontId(test.font);
        ASSERT_NE(0, id);
        int compared = 0;
        for (uint32_t c = test.first; c < test.first + test.count; ++c) {
            ReferenceGlyph expected;
            if (!RenderReferenceGlyph(test.font, c, expected))
                continue;
            SCOPED_TRACE(testing::Message() << test.font.path << " U+" << std::hex << c);
            GlyphImageInfo info;
            // The buffer has exactly the reference's size, so a larger image from the service
            // fails as a short buffer.
            std::vector<uint8_t> image(expected.image.size(), 0);
            uint32_t bytes = uint32_t(image.size());
            ASSERT_TRUE(service.RasteriseGlyph(info, image.data(), bytes, c, id));
            EXPECT_EQ(expected.info.cellAdvance, info.cellAdvance);
            EXPECT_EQ(expected.info.left, info.left);
            EXPECT_EQ(expected.info.top, info.top);
            // Sizes are asserted, not just expected, because the pixel comparison assumes an equal
            // layout.
            ASSERT_EQ(expected.info.width, info.width);
            ASSERT_EQ(expected.info.height, info.height);
            ASSERT_EQ("", FirstDifference(expected.image, image, info.width));
            ++compared;
        }
        // Characters the reference can't draw are skipped, so this keeps a case from passing with
        // hardly anything compared: the 300 CJK characters need at least 151.
        EXPECT_GT(compared, int(test.count / 2)) << test.font.path;
        // The plain DejaVu cases get the fixture's own id back, which has to stay registered for
        // TearDown.
        if (id != fontId)
            atlas.ReleaseFontId(id);
    }
}

// Registering the font at this size still works; it is the single glyph that is refused, even when
// only its size is asked for. Drawing "W" afterwards at the normal size shows that the failure
// left nothing behind in the rasteriser.
TEST_F(RasteriseGlyphTest, GlyphBeyondTwoThousandPixelsFailsAndLeavesTheNextOneRight) {
    FontRequest huge = DefaultTextFont(test::kDejaVuSans);
    huge.characterSize = 3000;
    CharTextureManager &atlas = CharTextureManager::instance();
    FreeTypeGlyphInfo &service = FreeTypeGlyphInfo::instance();
    const int32_t hugeId = atlas.GetFontId(huge);
    ASSERT_NE(0, hugeId);
    GlyphImageInfo info;
    uint32_t bytes = 0;
    EXPECT_FALSE(service.RasteriseGlyph(info, nullptr, bytes, L'W', hugeId));
    atlas.ReleaseFontId(hugeId);

    ReferenceGlyph expected;
    ASSERT_TRUE(RenderReferenceGlyph(DefaultTextFont(test::kDejaVuSans), L'W', expected));
    std::vector<uint8_t> image(expected.image.size(), 0);
    bytes = uint32_t(image.size());
    ASSERT_TRUE(service.RasteriseGlyph(info, image.data(), bytes, L'W', fontId));
    EXPECT_EQ("", FirstDifference(expected.image, image, info.width));
}

// Follows the holders of one face. The fixture and the second request hold id 5 twice, so one
// release leaves it registered and registering the same id directly is refused. Another outline
// setting gets its own id but shares the open face, which closes only when both ids are gone.
TEST_F(RasteriseGlyphTest, FontIdsShareFacesAndReopenAfterTheLastRelease) {
    FreeTypeGlyphInfo &service = FreeTypeGlyphInfo::instance();
    CharTextureManager &atlas = CharTextureManager::instance();
    // The exact number can be expected because the fixture's fonts folder emptied the atlas, so
    // numbering starts afresh in each test.
    EXPECT_EQ(5, fontId);
    EXPECT_EQ(fontId, RegisterDefault(test::kDejaVuSans));
    atlas.ReleaseFontId(fontId);

    EXPECT_FALSE(service.RegisterFont(fontId, DefaultTextFont(test::kDejaVuSans)));
    FontRequest outlined = DefaultTextFont(test::kDejaVuSans);
    outlined.style.outline = 0;
    const int32_t second = atlas.GetFontId(outlined);
    EXPECT_EQ(6, second);
    EXPECT_EQ(1u, service.OpenFaceCount());

    atlas.ReleaseFontId(second);
    atlas.ReleaseFontId(fontId);
    EXPECT_EQ(0u, service.OpenFaceCount());
    FontMetrics m;
    EXPECT_FALSE(service.GetFontMetrics(m, fontId));
    // Also gives TearDown a live id to release.
    fontId = RegisterDefault(test::kDejaVuSans);
    EXPECT_EQ(5, fontId);
    EXPECT_EQ(1u, service.OpenFaceCount());
    EXPECT_TRUE(service.GetFontMetrics(m, fontId));
}

} // namespace
