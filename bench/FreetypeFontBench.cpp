// The window font drawing 1,000 strings of 20 Latin characters (Liberation
// Sans, 16 px at 96 dpi, no outline) into a 256 x 32 RGBA buffer each,
// against FreeType's own rendering of the same glyphs (FT_Load_Char with
// FT_LOAD_RENDER, pen advanced by the glyph's advance) blended into the
// buffer by the same coverage rule. Each string starts from a cleared buffer
// on both sides.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "labels/FontFixture.h"
#include "labels/FreetypeFont.h"

namespace {

// Buffer size and glyph size, shared by both sides so that they fill the same number of pixels.
constexpr int32_t kWidth = 256, kHeight = 32, kPixels = 16;
constexpr size_t kStrings = 1000, kLength = 20;

// The fixed seed gives both benchmarks the same 1,000 strings. The distribution includes both its
// bounds, hence size() - 1: the 62 characters have indices 0 to 61.
std::vector<std::wstring> Strings() {
    const std::wstring alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random(17);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::vector<std::wstring> out(kStrings);
    for (std::wstring &s : out)
        for (size_t i = 0; i < kLength; ++i)
            s += alphabet[pick(random)];
    return out;
}

// The window font's blending rule: colour mixed in by coverage, alpha summed.
void Blend(uint8_t *buffer, const FT_Bitmap &bitmap, int32_t left, int32_t top) {
    for (uint32_t row = 0; row < bitmap.rows; ++row) {
        // Rows and columns outside the buffer are skipped one by one, so a glyph that crosses an
        // edge is cut there and the rest of it still drawn.
        const int32_t y = top + int32_t(row);
        if (y < 0 || y >= kHeight)
            continue;
        // Rows are stepped by pitch, the distance in bytes between them, which may exceed the
        // bitmap's width.
        const uint8_t *source = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
        for (uint32_t column = 0; column < bitmap.width; ++column) {
            const int32_t x = left + int32_t(column), c = source[column];
            if (x < 0 || x >= kWidth || c == 0)
                continue;
            uint8_t *pixel = buffer + (size_t(y) * kWidth + size_t(x)) * 4;
            // Moves each channel towards white by c / 255 of the remaining distance. On a black
            // pixel, c = 128 gives 128; a second 128 adds 127 * 128 / 255 = 63 and makes 191,
            // while alpha reaches 256 and is held at 255.
            for (int i = 0; i < 3; ++i)
                pixel[i] = uint8_t(pixel[i] + (255 - pixel[i]) * c / 255);
            pixel[3] = uint8_t(std::min(255, pixel[3] + c));
        }
    }
}

void BM_DrawThousandStrings_FreetypeFont(benchmark::State &state) {
    const int32_t flags = int32_t(state.range(0));
    FreetypeFont *font = LoadFreetypeFont(0, kPixels, test::kLiberationSans);
    if (!font) {
        state.SkipWithError("no font");
        return;
    }
    const std::vector<std::wstring> strings = Strings();
    std::vector<uint8_t> buffer(size_t(kWidth) * kHeight * 4);
    int64_t failed = 0, lit = 0;
    for (auto _ : state) {
        for (const std::wstring &s : strings) {
            std::fill(buffer.begin(), buffer.end(), 0);
            // A non-zero result from DrawText counts as a failure. It is only tallied here and
            // reported after the loop, so the timed part stays short.
            failed += font->DrawText(buffer.data(), kWidth, kHeight, s, flags) != 0;
        }
        // Samples one alpha byte, at the left edge of row 16, from the last string drawn. The
        // value doesn't matter: reading it keeps the buffer in use.
        lit += buffer[size_t(kHeight / 2) * kWidth * 4 + 3];
    }
    benchmark::DoNotOptimize(lit);
    if (failed != 0)
        state.SkipWithError("DrawText failed");
    // 1,000 strings an iteration; kIsRate divides the total by the elapsed time.
    state.counters["strings/s"] =
        benchmark::Counter(double(state.iterations() * kStrings), benchmark::Counter::kIsRate);
    ReleaseFreetypeFonts();
}
// Flowing text from the top left; one line, centred both ways.
BENCHMARK(BM_DrawThousandStrings_FreetypeFont)
    ->Arg(0)
    ->Arg(FreetypeFont::kOneLine | FreetypeFont::kCentre | FreetypeFont::kMiddle)
    ->Unit(benchmark::kMillisecond);

void BM_DrawThousandStrings_FreeTypeAlone(benchmark::State &state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, test::kLiberationSans, 0, &face)) {
        state.SkipWithError("no font");
        return;
    }
    // FreeType takes the size in 1/64 points: 16 * 64 = 1024 is 16 points, which at 96 dpi makes
    // 16 * 96 / 72 = 21.33 pixels to the em.
    FT_Set_Char_Size(face, kPixels * 64, kPixels * 64, 96, 96);
    // Font metrics and advances are in 1/64 pixel, so >> 6 gives whole pixels. The baseline lies
    // one ascender below the top edge.
    const int32_t baseline = int32_t(face->size->metrics.ascender >> 6);
    const std::vector<std::wstring> strings = Strings();
    std::vector<uint8_t> buffer(size_t(kWidth) * kHeight * 4);
    int64_t lit = 0;
    for (auto _ : state) {
        for (const std::wstring &s : strings) {
            std::fill(buffer.begin(), buffer.end(), 0);
            int32_t x = 0;
            for (wchar_t c : s) {
                // FT_LOAD_RENDER leaves an 8-bit coverage bitmap in the face's glyph slot, which
                // the next load overwrites, so it is blended at once. A character that fails to
                // load is passed over without moving the pen.
                if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER) != 0)
                    continue;
                // bitmap_top counts upwards from the baseline while buffer rows count downwards,
                // hence the subtraction.
                Blend(buffer.data(), face->glyph->bitmap, x + face->glyph->bitmap_left,
                      baseline - face->glyph->bitmap_top);
                x += int32_t(face->glyph->advance.x >> 6);
            }
        }
        lit += buffer[size_t(kHeight / 2) * kWidth * 4 + 3];
    }
    benchmark::DoNotOptimize(lit);
    state.counters["strings/s"] =
        benchmark::Counter(double(state.iterations() * kStrings), benchmark::Counter::kIsRate);
    // The face goes before its library, because FT_Done_FreeType also destroys the faces still
    // open and would leave this one dangling.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_DrawThousandStrings_FreeTypeAlone)->Unit(benchmark::kMillisecond);

} // namespace
