/*
 * Drives the glyph atlas through its passes against a real GL texture and checks which glyph gets
 * which cell. A pass begins a frame, requests glyphs with priorities and then refreshes; the
 * refresh places waiting glyphs in small batches and, once the atlas is full, reports the glyphs
 * whose cells it gave away. The atlas is a singleton shared by the tests, so the fixture
 * initializes it anew before each one. Separate tests cover the order in which glyphs are ranked
 * and the bookkeeping of free and taken cells.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <set>
#include <vector>

#include "FontFixture.h"
#include "labels/BitSpaceManager.h"
#include "labels/CharTextureManager.h"
#include "labels/FreeTypeGlyphInfo.h"
#include "support/OffscreenTarget.h"

namespace {

// A language mode that puts Arial before SimHei, so fallback index 0 is the Latin face and index 1
// the CJK one.
constexpr int32_t kEnglish = 2;

class CharTextureManagerTest : public ::testing::Test {
protected:
    // The GL target is checked before the atlas is touched. Initializing empties the glyph table,
    // so placed counts start from 0 whatever an earlier test left. Id 0 stands for no font, and
    // keys built on it would make the tests meaningless.
    void SetUp() override {
        ASSERT_TRUE(target.IsValid());
        atlas.Initialize(kEnglish);
        liberation = atlas.GetFallbackFontId(0);
        wenQuanYi = atlas.GetFallbackFontId(1);
        ASSERT_NE(0, liberation);
        ASSERT_NE(0, wenQuanYi);
    }

    // One pass that wants the keys, with their priorities.
    void Pass(const std::vector<GlyphKey> &keys, float priority = 1.0f) {
        // The order matters: requests belong to the frame begun before them, and the refresh acts
        // on what has been requested by then.
        atlas.BeginFrame();
        for (GlyphKey key : keys)
            atlas.RequestGlyph(key, priority);
        // Cleared so that the set holds only what this pass evicted.
        evicted.clear();
        atlas.Refresh(evicted);
    }

    // The RGBA bytes of the atlas cell's pixels.
    std::vector<uint8_t> CellPixels(GlyphKey key) {
        // The texture coordinates give the cell's low corner as a fraction of the atlas side. The
        // whole texture is read back and the square of one cell is copied out, four bytes per
        // pixel.
        GlyphTexCoords t;
        EXPECT_TRUE(atlas.GetGlyphTexCoords(t, key));
        std::vector<uint8_t> all(size_t(CharTextureManager::kAtlasSide) *
                                 CharTextureManager::kAtlasSide * 4);
        glBindTexture(GL_TEXTURE_2D, atlas.GetAtlasTexture());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
        // Adding 0.5 rounds to the nearest pixel; plain truncation could land one pixel low when
        // the product comes out just under a whole number.
        const int x0 = int(t.u * CharTextureManager::kAtlasSide + 0.5f);
        const int y0 = int(t.v * CharTextureManager::kAtlasSide + 0.5f);
        std::vector<uint8_t> cell;
        for (int y = y0; y < y0 + CharTextureManager::kCellSide; ++y)
            for (int x = x0; x < x0 + CharTextureManager::kCellSide; ++x)
                for (int c = 0; c < 4; ++c)
                    cell.push_back(all[(size_t(y) * CharTextureManager::kAtlasSide + x) * 4 + c]);
        return cell;
    }

    // Members are built in this order, so the fonts folder and the GL target stand before the
    // fixture fetches the atlas, and they are torn down after its other members.
    test::ScopedFontsFolder fonts;
    test::OffscreenTarget target{16, 16};
    CharTextureManager &atlas = CharTextureManager::instance();
    int32_t liberation = 0, wenQuanYi = 0;
    GlyphKeySet evicted;
};

TEST_F(CharTextureManagerTest, DefaultFacesFollowTheLanguage) {
    const struct {
        int32_t mode;
        const char *primary, *secondary;
    } cases[] = {{0, "SimHei", "Arial"}, {1, "SimHei", "Arial"}, {2, "Arial", "SimHei"},
                 {7, "Arial", "SimHei"}};
    // Modes 0 and 1 put the Chinese face first; 2 and 7 put Arial first.
    for (const auto &c : cases) {
        atlas.Initialize(c.mode);
        EXPECT_EQ(c.primary, atlas.GetDefaultFaceName(0)) << c.mode;
        EXPECT_EQ(c.secondary, atlas.GetDefaultFaceName(1)) << c.mode;
    }
    // An index beyond the fallback faces gives the first one instead of no font.
    EXPECT_EQ(atlas.GetFallbackFontId(0), atlas.GetFallbackFontId(9));
}

TEST_F(CharTextureManagerTest, EachRefreshPlacesTwoGlyphs) {
    const std::vector<GlyphKey> keys = {MakeGlyphKey(L'a', liberation),
                                        MakeGlyphKey(L'b', liberation),
                                        MakeGlyphKey(L'c', liberation),
                                        MakeGlyphKey(L'd', liberation),
                                        MakeGlyphKey(L'e', liberation)};
    // Five glyphs in batches of two: 2, then 4, then the last one, and a fourth pass has nothing
    // left to place.
    for (size_t expected : {2u, 4u, 5u, 5u}) {
        Pass(keys);
        EXPECT_EQ(expected, atlas.PlacedCount());
        EXPECT_TRUE(evicted.empty());
    }
}

TEST_F(CharTextureManagerTest, FullAtlasGivesTheCellOfAGlyphNotWantedThisPass) {
    // 4101 CJK characters the WenQuanYi face has.
    std::vector<GlyphKey> keys;
    // Characters the face cannot measure are passed over, so the keys need not be consecutive code
    // points. The 4101 keys are 4096 to fill the atlas and 5 newcomers.
    for (uint32_t c = 0x4E00; keys.size() < 4101; ++c) {
        int32_t advance = 0, height = 0;
        if (atlas.GetGlyphSize(advance, height, MakeGlyphKey(c, wenQuanYi), true))
            keys.push_back(MakeGlyphKey(c, wenQuanYi));
    }
    // Two keys per pass match the batch size, so nothing is left waiting: 2048 passes place keys 0
    // to 4095 and fill each cell.
    for (size_t i = 0; i + 1 < 4096; i += 2)
        Pass({keys[i], keys[i + 1]});
    ASSERT_EQ(4096u, atlas.PlacedCount());
    EXPECT_TRUE(evicted.empty());

    // Every glyph but the first is wanted again, with the new one.
    std::vector<GlyphKey> wanted(keys.begin() + 1, keys.begin() + 4097);
    // The wanted list holds 4096 keys, 4095 of them placed and one new. That leaves the first
    // glyph as the only one whose cell may be taken, and its entry is saved now to compare cells
    // afterwards.
    GlyphEntry first;
    ASSERT_TRUE(atlas.GetEntry(keys[0], first));
    const uint64_t handOvers = atlas.GetHandOverCount();
    Pass(wanted);
    ASSERT_EQ(1u, evicted.size());
    EXPECT_EQ(keys[0], *evicted.begin());
    EXPECT_FALSE(atlas.IsPlaced(keys[0]));
    GlyphEntry newcomer;
    ASSERT_TRUE(atlas.GetEntry(keys[4096], newcomer));
    EXPECT_EQ(first.cell, newcomer.cell);
    EXPECT_EQ(4096u, atlas.PlacedCount());
    // A cell that changes hands must raise this count, because holders of kept entries compare it
    // to learn that their cells may be stale.
    EXPECT_GT(atlas.GetHandOverCount(), handOvers);

    // Four newcomers wait on the full atlas: one refresh hands over one
    // glyph more than the batch of two.
    Pass({keys[4097], keys[4098], keys[4099], keys[4100]});
    EXPECT_EQ(3u, evicted.size());
    // Three of the four newcomers got a cell, and the fourth is still waiting. The total stays at
    // 4096, as each arrival costs one eviction.
    EXPECT_EQ(3, std::count_if(keys.begin() + 4097, keys.end(),
                               [&](GlyphKey key) { return atlas.IsPlaced(key); }));
    EXPECT_EQ(4096u, atlas.PlacedCount());
}

// In each entry the key comes first, then the pass, then the priority. In the tie case the keys
// and the flags differ, yet neither decides. Answering false for equals both ways round is what
// the standard sorting algorithms demand of a comparison.
TEST(GlyphRankOrderTest, LaterPassThenSmallerPriorityRanksFirst) {
    const struct {
        RankedGlyph a, b;
        bool aFirst;
    } cases[] = {
        {{1, 5, 9.0f, false}, {2, 4, 0.5f, true}, true},  // later pass wins over priority
        {{1, 4, 0.5f, false}, {2, 5, 9.0f, true}, false},
        {{1, 5, 0.5f, true}, {2, 5, 1.0f, false}, true}, // same pass: smaller priority
        {{1, 5, 1.0f, false}, {2, 5, 1.0f, true}, false}, // a tie ranks neither first
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.aFirst, GlyphRankOrder(c.a, c.b)) << c.a.key;
}

TEST_F(CharTextureManagerTest, PrioritiesOfOnePass) {
    const GlyphKey placed = MakeGlyphKey(L'p', liberation);
    const GlyphKey waiting = MakeGlyphKey(L'w', liberation);
    // Places one glyph beforehand, so that the next pass has both a placed glyph and a waiting one
    // to request repeatedly.
    Pass({placed});
    atlas.BeginFrame();
    atlas.RequestGlyph(placed, 9.0f);
    atlas.RequestGlyph(placed, 3.0f);
    atlas.RequestGlyph(placed, 5.0f);
    atlas.RequestGlyph(waiting, 7.0f);
    atlas.RequestGlyph(waiting, 2.0f);
    atlas.Refresh(evicted);
    GlyphEntry entry;
    ASSERT_TRUE(atlas.GetEntry(placed, entry));
    // Of 9, 3 and 5 a placed glyph keeps the smallest. The waiting glyph below keeps 7 although 2
    // is asked for later, so the two kinds follow different rules.
    EXPECT_FLOAT_EQ(3.0f, entry.priority);
    ASSERT_TRUE(atlas.GetEntry(waiting, entry));
    EXPECT_FLOAT_EQ(7.0f, entry.priority);
    // A later pass starts the placed glyph's priority afresh.
    atlas.BeginFrame();
    atlas.RequestGlyph(placed, 8.0f);
    ASSERT_TRUE(atlas.GetEntry(placed, entry));
    // Had the old value of 3 been carried over, the smaller one would have won and this would read
    // 3.
    EXPECT_FLOAT_EQ(8.0f, entry.priority);
}

// A text keeps the entries of its placed glyphs between passes; they must
// stand only while no cell changed hands, and never for a glyph not placed.
TEST_F(CharTextureManagerTest, KeptEntriesServeOnlyUnderTheirHandOverCount) {
    const std::vector<GlyphKey> keys = {MakeGlyphKey(L'a', liberation),
                                        MakeGlyphKey(L'b', liberation)};
    // Owned by the caller and handed to each request, which fills it, uses it or empties it.
    PlacedGlyphEntries kept;
    atlas.BeginFrame();
    atlas.RequestGlyphs(L"abc", liberation, 1.0f, kept);
    EXPECT_TRUE(kept.entries.empty()) << "nothing is placed yet";
    // All three letters wait. Only a and b are asked for again below, and c then no longer counts
    // as pending.
    EXPECT_EQ(3u, atlas.PendingCount());
    Pass(keys);
    GlyphEntry entry;
    for (float priority : {4.0f, 6.0f}) { // found, then through the kept entries
        atlas.BeginFrame();
        atlas.RequestGlyphs(L"ab", liberation, priority, kept);
        EXPECT_EQ(2u, kept.entries.size());
        EXPECT_EQ(0u, atlas.PendingCount());
        for (GlyphKey key : keys) {
            // The priority must reach the atlas's own table on both routes. If the kept entries
            // skipped that, the second round would still read 4.
            ASSERT_TRUE(atlas.GetEntry(key, entry));
            EXPECT_FLOAT_EQ(priority, entry.priority);
        }
    }
    // Emptying the table hands every cell over: the kept entries are gone.
    atlas.Initialize(kEnglish);
    atlas.BeginFrame();
    atlas.RequestGlyphs(L"ab", liberation, 2.0f, kept);
    // Both letters are waiting again, which shows that the request did not trust the entries kept
    // from before the table was emptied.
    EXPECT_EQ(2u, atlas.PendingCount());
    EXPECT_TRUE(kept.entries.empty());
    atlas.Refresh(evicted);
    atlas.BeginFrame();
    atlas.RequestGlyphs(L"ab", liberation, 5.0f, kept);
    EXPECT_EQ(2u, kept.entries.size());
    ASSERT_TRUE(atlas.GetEntry(keys[1], entry));
    EXPECT_FLOAT_EQ(5.0f, entry.priority);
}

TEST_F(CharTextureManagerTest, ReleasingAFontFreesExactlyItsCells) {
    const int32_t dejaVu = atlas.GetFontId(DefaultTextFont(test::kDejaVuSans));
    ASSERT_NE(0, dejaVu);
    const GlyphKey own[] = {MakeGlyphKey(L'A', dejaVu), MakeGlyphKey(L'B', dejaVu)};
    const GlyphKey other = MakeGlyphKey(L'A', liberation);
    // Three glyphs need two passes, as one refresh places two.
    Pass({own[0], own[1]});
    Pass({other});
    ASSERT_EQ(3u, atlas.PlacedCount());
    GlyphEntry a, b, kept;
    ASSERT_TRUE(atlas.GetEntry(own[0], a) && atlas.GetEntry(own[1], b) &&
                atlas.GetEntry(other, kept));
    atlas.ReleaseFontId(dejaVu);
    EXPECT_EQ(1u, atlas.PlacedCount());
    EXPECT_TRUE(atlas.IsPlaced(other));
    // The two freed cells are the next ones handed out; the kept one is not.
    Pass({MakeGlyphKey(L'x', liberation), MakeGlyphKey(L'y', liberation)});
    GlyphEntry x, y;
    ASSERT_TRUE(atlas.GetEntry(MakeGlyphKey(L'x', liberation), x) &&
                atlas.GetEntry(MakeGlyphKey(L'y', liberation), y));
    // Compared as sets, because which of the two letters gets which freed cell does not matter.
    EXPECT_EQ((std::set<int32_t>{a.cell, b.cell}), (std::set<int32_t>{x.cell, y.cell}));
}

// The character is a CJK one requested under a DejaVu key. The atlas takes its shape from the
// WenQuanYi face but files it under the requested key, so the text that asked finds it without
// knowing about the fallback.
TEST_F(CharTextureManagerTest, MissingCharacterComesFromTheFallbackFaceUnderItsOwnKey) {
    const int32_t dejaVu = atlas.GetFontId(DefaultTextFont(test::kDejaVuSans));
    const GlyphKey key = MakeGlyphKey(0x4E2D, dejaVu);
    int32_t advance = 0, height = 0, fallbackAdvance = 0;
    ASSERT_TRUE(atlas.GetGlyphSizeWithFallback(advance, height, key, true));
    Pass({key});
    ASSERT_TRUE(atlas.IsPlaced(key));
    EXPECT_FALSE(atlas.IsPlaced(MakeGlyphKey(0x4E2D, wenQuanYi)));
    ASSERT_TRUE(atlas.GetGlyphSize(advance, height, key, false));
    ASSERT_TRUE(atlas.GetGlyphSize(fallbackAdvance, height, MakeGlyphKey(0x4E2D, wenQuanYi), true));
    // The width must be that of the face that supplied the glyph, or the text would be spaced
    // wrongly.
    EXPECT_EQ(fallbackAdvance, advance);
}

TEST_F(CharTextureManagerTest, SpaceTakesACellAndBlanksWhatItHeld) {
    const int32_t dejaVu = atlas.GetFontId(DefaultTextFont(test::kDejaVuSans));
    const GlyphKey letter = MakeGlyphKey(L'W', dejaVu);
    Pass({letter});
    std::vector<uint8_t> pixels = CellPixels(letter);
    // Makes sure the letter left ink in the cell; otherwise the blank check at the end would prove
    // nothing.
    EXPECT_NE(std::vector<uint8_t>(pixels.size(), 0), pixels);
    GlyphEntry held;
    ASSERT_TRUE(atlas.GetEntry(letter, held));
    // Frees the only cell in use, so the space that follows is given the same one.
    atlas.ReleaseFontId(dejaVu);

    const GlyphKey space = MakeGlyphKey(L' ', liberation);
    Pass({space});
    GlyphEntry entry;
    ASSERT_TRUE(atlas.GetEntry(space, entry));
    EXPECT_EQ(held.cell, entry.cell);
    // A space has no pixels but must still move the pen forward.
    EXPECT_GT(entry.advance, 0);
    pixels = CellPixels(space);
    // If placing a glyph without pixels skipped the upload, the old W would still be visible here.
    EXPECT_EQ(std::vector<uint8_t>(pixels.size(), 0), pixels);
}

// Walks one manager through its states: a cell can be taken once, indices past the count are
// refused, and freeing a list that contains a free cell changes nothing.
TEST(BitSpaceManagerTest, CellsAreTakenAndFreedAllOrNothing) {
    BitSpaceManager cells;
    EXPECT_EQ(4, cells.Count());
    EXPECT_TRUE(cells.Take(0));
    EXPECT_FALSE(cells.Take(0));
    EXPECT_FALSE(cells.Take(4));
    EXPECT_EQ(1, cells.FirstFree());
    EXPECT_FALSE(cells.FreeCells({0, 1})); // 1 is free: nothing changes
    EXPECT_TRUE(cells.IsTaken(0));
    // Growing from 4 to 8 cells keeps what was taken and adds the new cells as free.
    cells.SetCount(8);
    EXPECT_TRUE(cells.IsTaken(0));
    EXPECT_FALSE(cells.IsTaken(7));
    EXPECT_TRUE(cells.FreeCells({0}));
    EXPECT_EQ(0, cells.FirstFree());
    for (int32_t i = 0; i < 8; ++i)
        cells.Take(i);
    // Minus one means that no cell is free; index 0 is a valid cell and could not serve for that.
    EXPECT_EQ(-1, cells.FirstFree());
    cells.Reset();
    EXPECT_EQ(0, cells.FirstFree());
}

} // namespace
