// The text pipeline against FreeType alone on the same work:
// - rasterising outlined glyphs into RGBA (2,000 CJK of WenQuanYi Micro Hei
//   and 200 Latin of Liberation Sans, 18 pt at 96 dpi, outline 1) against
//   FreeType's stroker + bitmap rim and rendered fill, composited alike;
// - laying out 10,000 strings of 20 characters with their glyphs placed
//   against a plain FreeType loop (glyph index, outline load, advance);
// - drawing 1,000 texts of 20 glyphs at 1024 x 768 on llvmpipe against a
//   bare loop drawing the same quads from a FreeType-filled texture with
//   client arrays (glyphs per second, still and moving camera);
// - drawing 1,000 overlay labels of 20 glyphs at 1024 x 768 in the window's
//   overlay pass against the same bare loop over their quads;
// - one atlas refresh while 5,000 distinct glyphs are wanted.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GL/glu.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/RefPtr.h"
#include "labels/CharTextureManager.h"
#include "labels/FontFixture.h"
#include "labels/FreeTypeGlyphInfo.h"
#include "labels/OverlayText.h"
#include "labels/ScreenSizedText.h"
#include "labels/TextRender.h"
#include "labels/TextRenderActive.h"
#include "support/OffscreenTarget.h"

namespace {

constexpr int32_t kSize = 18, kDpi = 96;

// Characters the face has, from `first` on.
std::vector<uint32_t> CharactersOf(const char *path, uint32_t first, size_t count) {
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    std::vector<uint32_t> out;
    if (FT_New_Face(library, path, 0, &face) == 0) {
        for (uint32_t c = first; out.size() < count && c < 0xFFFF; ++c)
            if (c != 0x7F && FT_Get_Char_Index(face, c) != 0)
                out.push_back(c);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return out;
}

struct GlyphSet {
    std::vector<uint32_t> cjk = CharactersOf(test::kWenQuanYi, 0x4E00, 2000);
    std::vector<uint32_t> latin = CharactersOf(test::kLiberationSans, 0x21, 200);
};
const GlyphSet &Glyphs() {
    static const GlyphSet set;
    return set;
}

// Blends a FreeType 8-bit bitmap into an RGBA image the way the engine's
// glyph images are made: rim in black (alpha = coverage), fill toward white.
void Composite(const FT_Bitmap &bitmap, int left, int top, bool fill, std::vector<uint8_t> &rgba,
               int width, int height, int originX, int originY) {
    for (unsigned row = 0; row < bitmap.rows; ++row)
        for (unsigned col = 0; col < bitmap.width; ++col) {
            const int x = originX + left + int(col), y = originY - top + int(row);
            if (x < 0 || y < 0 || x >= width || y >= height)
                continue;
            const int coverage = bitmap.buffer[row * unsigned(bitmap.pitch) + col];
            uint8_t *p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            if (!fill) {
                p[0] = p[1] = p[2] = 0;
                p[3] = uint8_t(coverage);
            } else {
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t(p[c] + coverage * (255 - p[c]) / 255.0);
                p[3] = uint8_t(std::min(255, p[3] + coverage));
            }
        }
}

// The glyphs of the rasterisation benchmarks: (0 for CJK, 1 for Latin,
// character).
std::vector<std::pair<int, uint32_t>> RasterisedGlyphs() {
    std::vector<std::pair<int, uint32_t>> out;
    for (uint32_t c : Glyphs().cjk)
        out.emplace_back(0, c);
    for (uint32_t c : Glyphs().latin)
        out.emplace_back(1, c);
    return out;
}

// One side of the rasterisation comparison: Rasterise(font, character)
// makes the glyph's RGBA image in `buffer`, cleared first; false when the
// glyph failed.
class EngineRasteriser {
public:
    EngineRasteriser() {
        FreeTypeGlyphInfo::instance().InitFontFiles();
        CharTextureManager &atlas = CharTextureManager::instance();
        m_fontIds[0] = atlas.GetFontId(DefaultTextFont(test::kWenQuanYi));
        m_fontIds[1] = atlas.GetFontId(DefaultTextFont(test::kLiberationSans));
    }
    bool Rasterise(int font, uint32_t character) {
        std::fill(buffer.begin(), buffer.end(), 0);
        GlyphImageInfo info;
        uint32_t bytes = uint32_t(buffer.size());
        const bool done = FreeTypeGlyphInfo::instance().RasteriseGlyph(
            info, buffer.data(), bytes, character, m_fontIds[font]);
        benchmark::DoNotOptimize(buffer.data());
        return done;
    }
    std::vector<uint8_t> buffer = std::vector<uint8_t>(64 * 64 * 4);

private:
    test::ScopedFontsFolder m_fonts;
    int32_t m_fontIds[2] = {};
};

// FreeType's library, the two faces at 18 pt and a stroker of radius 1.
class FreeTypeFaces {
public:
    FreeTypeFaces() {
        FT_Init_FreeType(&library);
        FT_New_Face(library, test::kWenQuanYi, 0, &faces[0]);
        FT_New_Face(library, test::kLiberationSans, 0, &faces[1]);
        for (FT_Face face : faces)
            FT_Set_Char_Size(face, kSize << 6, 0, kDpi, 0);
        FT_Stroker_New(library, &stroker);
        FT_Stroker_Set(stroker, 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    }
    ~FreeTypeFaces() {
        FT_Stroker_Done(stroker);
        for (FT_Face face : faces)
            FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    FreeTypeFaces(const FreeTypeFaces &) = delete;
    FreeTypeFaces &operator=(const FreeTypeFaces &) = delete;

    FT_Library library = nullptr;
    FT_Face faces[2] = {};
    FT_Stroker stroker = nullptr;
};

// FreeType alone: stroked glyph and rendered bitmaps, composited.
class FreeTypeRasteriser : FreeTypeFaces {
public:
    bool Rasterise(int font, uint32_t character) {
        std::fill(buffer.begin(), buffer.end(), 0);
        FT_Face face = faces[font];
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, character), FT_LOAD_NO_BITMAP) != 0)
            return false;
        const int ascender = int(face->size->metrics.ascender >> 6);
        FT_Glyph rim = nullptr;
        FT_Get_Glyph(face->glyph, &rim);
        FT_Glyph_StrokeBorder(&rim, stroker, 0, 1);
        FT_Glyph_To_Bitmap(&rim, FT_RENDER_MODE_NORMAL, nullptr, 1);
        const auto *rimBitmap = reinterpret_cast<FT_BitmapGlyph>(rim);
        Composite(rimBitmap->bitmap, rimBitmap->left, rimBitmap->top, false, buffer, 64, 64, 2,
                  ascender + 2);
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        Composite(face->glyph->bitmap, face->glyph->bitmap_left, face->glyph->bitmap_top, true,
                  buffer, 64, 64, 2, ascender + 2);
        FT_Done_Glyph(rim);
        benchmark::DoNotOptimize(buffer.data());
        return true;
    }
    std::vector<uint8_t> buffer = std::vector<uint8_t>(64 * 64 * 4);
};

// The ceiling of the engine's rasterisation: the FreeType calls it makes
// per glyph (load, outer border stroked into arrays kept between glyphs,
// both outlines rendered as spans) with nothing of its own around them:
// the span callbacks do nothing and FreeType works out the boxes. The
// buffer is cleared per glyph as on the other sides.
class FreeTypeCallsOfTheEngine : FreeTypeFaces {
public:
    bool Rasterise(int font, uint32_t character) {
        std::fill(buffer.begin(), buffer.end(), 0);
        benchmark::DoNotOptimize(buffer.data());
        FT_Face face = faces[font];
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, character), FT_LOAD_NO_BITMAP) != 0)
            return false;
        FT_Outline &glyph = face->glyph->outline;
        FT_Stroker_Set(stroker, 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        const FT_StrokerBorder side = FT_Outline_GetOutsideBorder(&glyph);
        FT_Stroker_ParseOutline(stroker, &glyph, 0);
        FT_UInt pointCount = 0, contourCount = 0;
        FT_Stroker_GetBorderCounts(stroker, side, &pointCount, &contourCount);
        if (pointCount > m_points.size() || contourCount > m_contours.size())
            return false;
        FT_Outline border{};
        border.points = m_points.data();
        border.tags = m_tags.data();
        border.contours = m_contours.data();
        FT_Stroker_ExportBorder(stroker, side, &border);
        for (FT_Outline *outline : {&border, &glyph}) {
            FT_Raster_Params params{};
            params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
            params.gray_spans = [](int, int, const FT_Span *, void *) {};
            FT_Outline_Render(library, outline, &params);
        }
        return true;
    }
    std::vector<uint8_t> buffer = std::vector<uint8_t>(64 * 64 * 4);

private:
    std::vector<FT_Vector> m_points = std::vector<FT_Vector>(4096);
    std::vector<char> m_tags = std::vector<char>(4096);
    std::vector<short> m_contours = std::vector<short>(1024);
};

template <class Rasteriser> void RasteriseOutlinedGlyphs(benchmark::State &state) {
    Rasteriser side;
    const auto glyphs = RasterisedGlyphs();
    int64_t count = 0;
    for (auto _ : state)
        for (const auto &[font, character] : glyphs) {
            if (!side.Rasterise(font, character)) {
                state.SkipWithError("a glyph failed");
                return;
            }
            ++count;
        }
    state.counters["glyphs/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
}

void BM_RasteriseOutlinedGlyphs_Engine(benchmark::State &state) {
    RasteriseOutlinedGlyphs<EngineRasteriser>(state);
}
BENCHMARK(BM_RasteriseOutlinedGlyphs_Engine)->Unit(benchmark::kMillisecond);

void BM_RasteriseOutlinedGlyphs_FreeTypeAlone(benchmark::State &state) {
    RasteriseOutlinedGlyphs<FreeTypeRasteriser>(state);
}
BENCHMARK(BM_RasteriseOutlinedGlyphs_FreeTypeAlone)->Unit(benchmark::kMillisecond);

void BM_RasteriseOutlinedGlyphs_FreeTypeCallsOfTheEngine(benchmark::State &state) {
    RasteriseOutlinedGlyphs<FreeTypeCallsOfTheEngine>(state);
}
BENCHMARK(BM_RasteriseOutlinedGlyphs_FreeTypeCallsOfTheEngine)->Unit(benchmark::kMillisecond);

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The three sides in turns of 100 glyphs within one loop, each turn in a
// rotated order, timed in this thread's CPU time: a loaded machine slows
// all three alike, so the ratios hold where separate runs swing. Counters:
// engine / FreeType alone and the ceiling (FreeType calls of the engine) /
// FreeType alone, as speed-ups.
void BM_RasteriseOutlinedGlyphs_SidesInTurns(benchmark::State &state) {
    EngineRasteriser engine;
    FreeTypeRasteriser freeType;
    FreeTypeCallsOfTheEngine ceiling;
    const auto glyphs = RasterisedGlyphs();
    constexpr size_t kTurn = 100;
    double seconds[3] = {};
    size_t turn = 0;
    for (auto _ : state)
        for (size_t first = 0; first < glyphs.size(); first += kTurn, ++turn) {
            const size_t last = std::min(glyphs.size(), first + kTurn);
            for (size_t k = 0; k < 3; ++k) {
                const size_t side = (turn + k) % 3;
                const double start = ThreadSeconds();
                bool done = true;
                for (size_t i = first; i < last; ++i) {
                    const auto [font, character] = glyphs[i];
                    done &= side == 0   ? engine.Rasterise(font, character)
                            : side == 1 ? freeType.Rasterise(font, character)
                                        : ceiling.Rasterise(font, character);
                }
                seconds[side] += ThreadSeconds() - start;
                if (!done) {
                    state.SkipWithError("a glyph failed");
                    return;
                }
            }
        }
    state.counters["engine_speedup"] = seconds[1] / seconds[0];
    state.counters["ceiling_speedup"] = seconds[1] / seconds[2];
}
BENCHMARK(BM_RasteriseOutlinedGlyphs_SidesInTurns)->Unit(benchmark::kMillisecond);

const std::wstring kAlphabet =
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::vector<std::wstring> RandomStrings(size_t count, size_t length) {
    std::mt19937 random(7);
    std::vector<std::wstring> out(count);
    for (std::wstring &s : out)
        for (size_t i = 0; i < length; ++i)
            s.push_back(kAlphabet[random() % kAlphabet.size()]);
    return out;
}

// A headless target of the given size with the atlas set up and the
// alphabet placed, looking down -z. Its context shares with the anchor, as a
// window's does, and it releases the atlas as the last window would: the
// atlas is process-wide, and the next fixture (another benchmark's, when
// they interleave) must neither bind a texture of a dead context nor find
// cells taken by glyphs it never placed.
struct TextScene {
    explicit TextScene(int width, int height)
        : target(width, height, platform::gl::HeadlessGLContext::ShareGroup::Anchored) {
        CharTextureManager &atlas = CharTextureManager::instance();
        atlas.Initialize(2);
        fontId = atlas.GetFallbackFontId(0);
        for (size_t i = 0; i < kAlphabet.size(); i += 2) {
            atlas.BeginFrame();
            for (size_t k = i; k < std::min(i + 2, kAlphabet.size()); ++k)
                atlas.RequestGlyph(MakeGlyphKey(kAlphabet[k], fontId), 1.0f);
            GlyphKeySet evicted;
            atlas.Refresh(evicted);
        }
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, double(width) / height, 1.0, 10000.0);
        double projection[16];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        view.viewport[2] = width;
        view.viewport[3] = height;
        view.forward = {0, 0, -1};
        view.up = {0, 1, 0};
        view.right = {1, 0, 0};
        GetPerspectiveFrustum(projection, view.frustum[0], view.frustum[1], view.frustum[2],
                              view.frustum[3], view.frustum[4], view.frustum[5]);
    }
    ~TextScene() { CharTextureManager::instance().Release(); }
    TextScene(const TextScene &) = delete;
    TextScene &operator=(const TextScene &) = delete;
    RefPtr<ScreenSizedText> Make(const std::wstring &text, const kmt::Vector3D &anchor) {
        RefPtr<ScreenSizedText> made(new ScreenSizedText);
        SceneTextStyle style;
        style.text = text;
        style.fontId = fontId;
        style.colour = 0xFFFFFF;
        style.size = 14.0f;
        style.anchor = anchor;
        made->SetStyle(style);
        return made;
    }

    test::OffscreenTarget target;
    test::ScopedFontsFolder fonts;
    int32_t fontId = 0;
    TextViewRecord view;
};

void BM_LayoutStrings_ScreenSizedText(benchmark::State &state) {
    TextScene scene(64, 64);
    const std::vector<std::wstring> strings = RandomStrings(10000, 20);
    std::vector<RefPtr<ScreenSizedText>> texts;
    for (const std::wstring &s : strings)
        texts.push_back(scene.Make(s, {0, 0, -100}));
    for (auto &text : texts)
        text->Prepare(scene.view); // view cache and first layout
    for (auto _ : state) {
        for (size_t i = 0; i < texts.size(); ++i) {
            texts[i]->SetText(strings[i]);
            texts[i]->Prepare(scene.view);
        }
        if (texts.front()->GetLaidOutText().size() != 20)
            state.SkipWithError("layout failed");
    }
    state.counters["strings/s"] =
        benchmark::Counter(double(state.iterations() * texts.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayoutStrings_ScreenSizedText)->Unit(benchmark::kMillisecond);

void BM_LayoutStrings_FreeTypeLoop(benchmark::State &state) {
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    FT_New_Face(library, test::kLiberationSans, 0, &face);
    FT_Set_Char_Size(face, kSize << 6, 0, kDpi, 0);
    const std::vector<std::wstring> strings = RandomStrings(10000, 20);
    for (auto _ : state) {
        long total = 0;
        for (const std::wstring &s : strings) {
            long pen = 0;
            for (wchar_t c : s) {
                if (FT_Load_Glyph(face, FT_Get_Char_Index(face, FT_ULong(c)), FT_LOAD_NO_BITMAP))
                    state.SkipWithError("a glyph failed");
                pen += face->glyph->advance.x;
            }
            total += pen;
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["strings/s"] = benchmark::Counter(double(state.iterations() * strings.size()),
                                                     benchmark::Counter::kIsRate);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_LayoutStrings_FreeTypeLoop)->Unit(benchmark::kMillisecond);

constexpr int kWidth = 1024, kHeight = 768;

// One frame of a text pass in which every text is shown.
template <class Texts> void PassFrame(TextRender &pass, const TextViewRecord &view, Texts &texts) {
    ActiveTextPassScope active(&pass);
    pass.BeginFrame(view);
    for (auto &text : texts)
        text->MarkVisible();
    pass.Render(0.0);
    pass.EndFrame();
}
constexpr size_t kTexts = 1000;

// 1,000 texts of 20 glyphs spread over the screen, all admitted and faded in.
struct ThousandTexts {
    ThousandTexts() : scene(kWidth, kHeight) {
        const std::vector<std::wstring> strings = RandomStrings(kTexts, 20);
        std::mt19937 random(11);
        std::uniform_real_distribution<double> spread(-1.0, 1.0);
        for (const std::wstring &s : strings) {
            const double depth = 200.0 + 100.0 * (spread(random) + 1.0);
            texts.push_back(scene.Make(s, {spread(random) * depth * 0.7,
                                           spread(random) * depth * 0.5, -depth}));
        }
        // Two join the pass per frame. llvmpipe rasterises queued frames
        // behind the caller: the first timed glFinish must not wait for these.
        for (size_t frame = 0; frame < kTexts / 2 + 20; ++frame)
            Frame();
        glFinish();
    }
    void Frame() { PassFrame(pass, scene.view, texts); }
    TextScene scene;
    TextRender pass;
    std::vector<RefPtr<ScreenSizedText>> texts;
};

void BM_DrawThousandTexts_TextPass(benchmark::State &state) {
    ThousandTexts texts;
    const bool moving = state.range(0) != 0;
    if (texts.pass.BatchVertexCount() != kTexts * 20 * 4)
        state.SkipWithError("not every glyph is drawn");
    int64_t glyphs = 0;
    double step = 0.0;
    for (auto _ : state) {
        if (moving) {
            step += 0.5;
            texts.scene.view.eye = {step, 0, 0};
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        texts.Frame();
        glFinish();
        glyphs += int64_t(texts.pass.BatchVertexCount() / 4);
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(glyphs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawThousandTexts_TextPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of drawing glyph quads: the same quads, from the same places of
// a texture FreeType filled, in one client-array draw per frame.
class BareQuadDrawer {
public:
    explicit BareQuadDrawer(int32_t fontId) {
        // The same glyphs rendered by FreeType into a texture of their own,
        // at the atlas's places.
        std::vector<uint8_t> pixels(size_t(CharTextureManager::kAtlasSide) *
                                    CharTextureManager::kAtlasSide * 4, 0);
        FT_Library library = nullptr;
        FT_Init_FreeType(&library);
        FT_Face face = nullptr;
        FT_New_Face(library, test::kLiberationSans, 0, &face);
        FT_Set_Char_Size(face, kSize << 6, 0, kDpi, 0);
        for (wchar_t c : kAlphabet) {
            GlyphTexCoords t;
            if (!CharTextureManager::instance().GetGlyphTexCoords(t, MakeGlyphKey(c, fontId)))
                continue;
            FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER);
            Composite(face->glyph->bitmap, face->glyph->bitmap_left, face->glyph->bitmap_top,
                      true, pixels, CharTextureManager::kAtlasSide,
                      CharTextureManager::kAtlasSide, int(t.u * CharTextureManager::kAtlasSide),
                      int(t.v * CharTextureManager::kAtlasSide) + 22);
        }
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, CharTextureManager::kAtlasSide,
                     CharTextureManager::kAtlasSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    ~BareQuadDrawer() {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDeleteTextures(1, &m_texture);
    }
    BareQuadDrawer(const BareQuadDrawer &) = delete;
    BareQuadDrawer &operator=(const BareQuadDrawer &) = delete;

    // The state of the draw: once before a loop of bare frames, or before
    // each bare frame where other draws come in between.
    void SetState() const {
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_DEPTH_TEST);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    static void Frame(const TextVertexArrays &quads) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, quads.colours.data());
        glTexCoordPointer(2, GL_FLOAT, 0, quads.texCoords.data());
        glVertexPointer(3, GL_FLOAT, 0, quads.positions.data());
        glDrawArrays(GL_QUADS, 0, GLsizei(quads.VertexCount()));
        glFinish();
    }

private:
    GLuint m_texture = 0;
};

void DrawQuadsBare(benchmark::State &state, const TextVertexArrays &quads, int32_t fontId) {
    BareQuadDrawer bare(fontId);
    bare.SetState();
    // llvmpipe compiles the code of a new state at its first draw; the
    // pass's fixture drew its frames already.
    bare.Frame(quads);
    int64_t glyphs = 0;
    for (auto _ : state) {
        bare.Frame(quads);
        glyphs += int64_t(quads.VertexCount() / 4);
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(glyphs), benchmark::Counter::kIsRate);
}
void BM_DrawThousandTexts_BareClientArrays(benchmark::State &state) {
    ThousandTexts texts;
    DrawQuadsBare(state, texts.pass.OnTopBatch(), texts.scene.fontId);
}
BENCHMARK(BM_DrawThousandTexts_BareClientArrays)->Unit(benchmark::kMillisecond);

// The pass and the bare draw of its quads frame by frame in one loop, each
// frame timed in this thread's CPU time. Separate runs of the two land on
// the machine's cores in different ways (their CPU time per frame swings
// by a third from run to run); in turns both meet the same. The bare frame
// sets its state each time, as the pass in between changed it. Counter
// bare_over_pass: the pass's speed as a share of the bare draw's.
void BM_DrawThousandTexts_PassAndBareInTurns(benchmark::State &state) {
    ThousandTexts texts;
    BareQuadDrawer bare(texts.scene.fontId);
    const bool moving = state.range(0) != 0;
    double passSeconds = 0.0, bareSeconds = 0.0, step = 0.0;
    for (auto _ : state) {
        if (moving) {
            step += 0.5;
            texts.scene.view.eye = {step, 0, 0};
        }
        const double start = ThreadSeconds();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        texts.Frame();
        glFinish();
        const double passed = ThreadSeconds();
        bare.SetState();
        bare.Frame(texts.pass.OnTopBatch());
        bareSeconds += ThreadSeconds() - passed;
        passSeconds += passed - start;
    }
    if (texts.pass.BatchVertexCount() != kTexts * 20 * 4)
        state.SkipWithError("not every glyph is drawn");
    const double frames = double(std::max<int64_t>(1, state.iterations()));
    state.counters["pass_ms"] = passSeconds * 1000.0 / frames;
    state.counters["bare_ms"] = bareSeconds * 1000.0 / frames;
    state.counters["bare_over_pass"] = passSeconds > 0.0 ? bareSeconds / passSeconds : 0.0;
}
BENCHMARK(BM_DrawThousandTexts_PassAndBareInTurns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 1,000 overlay labels of 20 glyphs spread over the screen, all admitted.
struct ThousandOverlayTexts {
    ThousandOverlayTexts() : scene(kWidth, kHeight) {
        const std::vector<std::wstring> strings = RandomStrings(kTexts, 20);
        std::mt19937 random(13);
        std::uniform_real_distribution<float> x(100.0f, kWidth - 100.0f), y(20.0f, kHeight - 20.0f);
        for (const std::wstring &s : strings) {
            RefPtr<OverlayText> text(new OverlayText);
            text->setText(s);
            text->setFontName(L"Liberation Sans");
            text->setFontSize(14);
            text->setTextLayout(4);
            text->setWidth(200.0f);
            text->setHeight(24.0f);
            text->setScreenOrgPtX(0.0f);
            text->setScreenOrgPtY(0.0f);
            text->setX(x(random));
            text->setY(y(random));
            texts.push_back(text);
        }
        // Two join the pass per frame. llvmpipe rasterises queued frames
        // behind the caller: the first timed glFinish must not wait for these.
        for (size_t frame = 0; frame < kTexts / 2 + 20; ++frame)
            Frame();
        glFinish();
    }
    void Frame() { PassFrame(pass, scene.view, texts); }
    // Every label's quads, as the labels hold them; empty when a label is
    // not drawable.
    TextVertexArrays AllQuads() {
        TextVertexArrays all;
        for (auto &text : texts) {
            if (text->TexCoordsPending())
                return {};
            all.Append(text->GetGeometry());
        }
        return all;
    }
    TextScene scene;
    TextRender pass;
    std::vector<RefPtr<OverlayText>> texts;
};

void BM_DrawThousandOverlayLabels_OverlayPass(benchmark::State &state) {
    ThousandOverlayTexts labels;
    if (labels.AllQuads().VertexCount() != kTexts * 20 * 4 ||
        labels.texts.front()->GetFontId() != labels.scene.fontId)
        state.SkipWithError("not every glyph is drawn");
    int64_t glyphs = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        labels.Frame();
        glFinish();
        glyphs += int64_t(kTexts * 20);
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(glyphs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawThousandOverlayLabels_OverlayPass)->Unit(benchmark::kMillisecond);

void BM_DrawThousandOverlayLabels_BareClientArrays(benchmark::State &state) {
    ThousandOverlayTexts labels;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, 0, kHeight, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    DrawQuadsBare(state, labels.AllQuads(), labels.scene.fontId);
}
BENCHMARK(BM_DrawThousandOverlayLabels_BareClientArrays)->Unit(benchmark::kMillisecond);

void BM_AtlasRefreshWith5000Wanted(benchmark::State &state) {
    test::OffscreenTarget target(16, 16, platform::gl::HeadlessGLContext::ShareGroup::Anchored);
    test::ScopedFontsFolder fonts;
    CharTextureManager &atlas = CharTextureManager::instance();
    atlas.Initialize(2);
    struct ReleaseAtEnd {
        ~ReleaseAtEnd() { CharTextureManager::instance().Release(); }
    } releaseAtEnd;
    const int32_t fontId = atlas.GetFallbackFontId(1); // WenQuanYi
    std::vector<GlyphKey> keys;
    for (uint32_t c : CharactersOf(test::kWenQuanYi, 0x4E00, 5000))
        keys.push_back(MakeGlyphKey(c, fontId));
    if (keys.size() < 5000) {
        state.SkipWithError("not enough characters");
        return;
    }
    for (size_t i = 0; i + 1 < 4096; i += 2) {
        atlas.BeginFrame();
        atlas.RequestGlyph(keys[i], 1.0f);
        atlas.RequestGlyph(keys[i + 1], 1.0f);
        GlyphKeySet evicted;
        atlas.Refresh(evicted);
    }
    std::mt19937 random(3);
    for (auto _ : state) {
        state.PauseTiming();
        std::shuffle(keys.begin(), keys.end(), random);
        atlas.BeginFrame();
        for (size_t i = 0; i < keys.size(); ++i)
            atlas.RequestGlyph(keys[i], float(i));
        GlyphKeySet evicted;
        state.ResumeTiming();
        atlas.Refresh(evicted);
    }
    if (atlas.PlacedCount() != 4096)
        state.SkipWithError("the atlas is not full");
}
BENCHMARK(BM_AtlasRefreshWith5000Wanted)->Unit(benchmark::kMicrosecond);

} // namespace
