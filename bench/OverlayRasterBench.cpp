// Overlay rasterisation of the terrain tiles (fills, solid and dashed
// strokes, holes, images on a 256 x 256 canvas) against AGG drawing the same
// paths directly with its stock blender and the same settings, on star rings
// of 8 to 4,096 vertices; and ApplyHeightRing on the 17 x 17 height grid.
// Items processed are rings, so items_per_second is rings/s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/TerrainHeightRing.h"
#include "terrain/TerrainOverlayTile.h"

#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_gamma_functions.h>
#include <agg_image_accessors.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>

namespace {

// Passed as the "op" argument and cast back in Rasterise. RingArguments counts from Fill to Image,
// so the values must stay consecutive with those two at the ends.
enum Operation { Fill, SolidStroke, DashedStroke, Hole, Image };

const int64_t kTileId = tile_pyramid::MakeTileId(5, 9, 300, 77);

// A star around the canvas centre, alternating radii.
std::vector<kmt::Vector2D> Star(int vertices, double scale) {
    // Even vertices lie at radius 110 and odd ones at 60. With scale 1 and 8 vertices the first is
    // (238, 128) and the second about (170.4, 170.4), so the ring stays inside the 256 canvas.
    std::vector<kmt::Vector2D> ring;
    for (int i = 0; i < vertices; ++i) {
        const double a = 2 * 3.14159265358979 * i / vertices;
        const double r = (i % 2 ? 60.0 : 110.0) * scale;
        ring.push_back({128 + r * std::cos(a), 128 + r * std::sin(a)});
    }
    return ring;
}

// Holds the canvas and the one item both drawing paths work from. Direct takes only the points,
// kind, stipple, image bytes and pixelWidth from here and repeats the colours and image placement
// as constants, so a change to those must be made in both places.
struct Scene {
    COverlayRender canvas{256};
    OverlayDrawItem item{0, "bench"};
    std::vector<uint8_t> image = std::vector<uint8_t>(64 * 64 * 4);
    double pixelWidth = 3.0;

    Scene(Operation op, int vertices) {
        // The tile is set first because the width and image placement below are worked out from
        // the canvas's tile size and edges.
        canvas.SetTile(kTileId);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint8_t(i * 37);
        item.points = Star(vertices, 1.0);
        item.partEnds = {int32_t(vertices)};
        // Alpha sits in the top byte and red in the lowest: 0xC00000FF is rgba8(255, 0, 0, 192) in
        // Direct, and 0x80FF0000 is (0, 0, 255, 128).
        item.firstColor = 0xC00000FFu;
        item.secondColor = 0x80FF0000u;
        item.width = pixelWidth * canvas.GetTileSize() * 6378137.0 / 256 + 1e-9;
        switch (op) {
        case Fill:
            item.kind = OverlayDrawItem::kFill;
            break;
        case SolidStroke:
            item.kind = OverlayDrawItem::kStroke;
            break;
        case DashedStroke:
            item.kind = OverlayDrawItem::kStroke;
            item.stipple = 0xF18F;
            break;
        case Hole:
            item.kind = OverlayDrawItem::kHole;
            break;
        case Image:
            item.kind = OverlayDrawItem::kImage;
            item.imagePixels = image.data();
            item.imageWidth = item.imageHeight = 64;
            item.imageScaleX = item.imageScaleY = canvas.GetTileSize() * 2;
            item.imageRotation = 20;
            item.imageCenterX = canvas.GetTileWest() + canvas.GetTileSize() / 2;
            item.imageCenterY = canvas.GetTileSouth() + canvas.GetTileSize() / 2;
            break;
        }
    }
    // Every pixel opaque grey, so holes have something to cut.
    void Reset() { std::memset(canvas.GetPixels(), 0x80, 256 * 256 * 4); }
    bool Changed() const {
        for (int j = 0; j < 256; ++j)
            for (int i = 0; i < 256; ++i)
                if (std::memcmp(canvas.PixelAt(i, j), "\x80\x80\x80\x80", 4) != 0)
                    return true;
        return false;
    }
};

void Ours(Scene &s) {
    COverlayBufferObject items;
    items.AddItem(s.item);
    if (s.item.kind & OverlayDrawItem::kHole)
        TerrainOverlayTile::CutHoles(s.canvas, items);
    else
        TerrainOverlayTile::DrawItems(s.canvas, items);
}

// The same drawing straight through AGG with its stock blender.
void Direct(Scene &s) {
    using Pixfmt = agg::pixfmt_rgba32;
    // The negative stride makes AGG count rows from the bottom, so y = 0 is the last row in
    // memory.
    agg::rendering_buffer buffer(s.canvas.GetPixels(), 256, 256, -256 * 4);
    Pixfmt pixfmt(buffer);
    agg::renderer_base<Pixfmt> base(pixfmt);
    // Reused between calls, as the engine reuses its own.
    static agg::scanline_u8 scanline;
    static agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> ras;
    ras.reset();
    ras.clip_box(0, 0, 256, 256);
    agg::path_storage path;
    const auto &pts = s.item.points;
    path.move_to(pts[0].x, pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i)
        path.line_to(pts[i].x, pts[i].y);
    path.close_polygon();
    const agg::rgba8 first(255, 0, 0, 192), second(0, 0, 255, 128);
    const uint32_t kind = s.item.kind;
    if (kind & (OverlayDrawItem::kFill | OverlayDrawItem::kHole)) {
        // Coverage below one half becomes none and the rest full, which gives fills and holes hard
        // edges.
        ras.gamma(agg::gamma_threshold(0.5));
        ras.add_path(path);
        agg::render_scanlines_aa_solid(ras, scanline, base, second);
    } else if (kind & OverlayDrawItem::kStroke) {
        // The gamma table belongs to the static rasteriser and outlives reset(), so strokes must
        // replace the threshold a fill may have left. A factor of 1.0 keeps the antialiased
        // coverage as it is.
        ras.gamma(agg::gamma_multiply(1.0));
        if (s.item.stipple == 0xFFFF) {
            agg::conv_stroke<agg::path_storage> stroke(path);
            stroke.width(s.pixelWidth);
            stroke.line_cap(agg::round_cap);
            stroke.line_join(agg::round_join);
            ras.add_path(stroke);
            agg::render_scanlines_aa_solid(ras, scanline, base, first);
        } else {
            // The backing line, 4.5 pixels wide in the second colour, is painted first so that the
            // 3-pixel dashes land on top of it.
            agg::conv_stroke<agg::path_storage> back(path);
            back.width(1.5 * s.pixelWidth);
            back.line_cap(agg::round_cap);
            back.line_join(agg::round_join);
            ras.add_path(back);
            agg::render_scanlines_aa_solid(ras, scanline, base, second);
            agg::conv_dash<agg::path_storage> dash(path);
            // With a width of 3 the pattern is 48 on, 48 off, 6 on, 48 off, 150 pixels in all.
            // Round caps then lengthen each dash by 1.5 pixels at either end.
            dash.add_dash(16 * s.pixelWidth, 16 * s.pixelWidth);
            dash.add_dash(2 * s.pixelWidth, 16 * s.pixelWidth);
            agg::conv_stroke<agg::conv_dash<agg::path_storage>> stroke(dash);
            stroke.width(s.pixelWidth);
            stroke.line_cap(agg::round_cap);
            stroke.line_join(agg::round_join);
            // Empties the outline of the backing line, so this pass covers the dashes alone.
            ras.reset();
            ras.add_path(stroke);
            agg::render_scanlines_aa_solid(ras, scanline, base, first);
        }
    } else {
        agg::trans_affine m;
        // The steps apply in the order written: centre the 64-pixel image on the origin, double
        // it, turn it, move it to the canvas centre. Image point (32, 32) thus lands on (128,
        // 128).
        m *= agg::trans_affine_translation(-32, -32);
        m *= agg::trans_affine_scaling(2, 2);
        m *= agg::trans_affine_rotation(20 * agg::pi / 180);
        m *= agg::trans_affine_translation(128, 128);
        // The span interpolator goes from canvas pixels back to image pixels, so it needs the
        // inverse of the placement built above.
        m.invert();
        agg::rendering_buffer imageBuffer(s.image.data(), 64, 64, -64 * 4);
        Pixfmt imagePixfmt(imageBuffer);
        using Accessor =
            agg::image_accessor_wrap<Pixfmt, agg::wrap_mode_repeat, agg::wrap_mode_repeat>;
        Accessor accessor(imagePixfmt);
        agg::span_interpolator_linear<> interpolator(m);
        agg::span_image_filter_rgba_bilinear<Accessor, agg::span_interpolator_linear<>> filter(
            accessor, interpolator);
        agg::span_allocator<agg::rgba8> allocator;
        ras.add_path(path);
        agg::render_scanlines_aa(ras, scanline, base, allocator, filter);
    }
}

template <void (*Draw)(Scene &)> void Rasterise(benchmark::State &state) {
    Scene scene(Operation(state.range(0)), int(state.range(1)));
    // One untimed draw proves that the operation paints something, so an empty drawing can't pass
    // as a fast one. It also does the first-use setup of Direct's static rasteriser before timing
    // starts.
    scene.Reset();
    Draw(scene);
    if (!scene.Changed()) {
        state.SkipWithError("nothing drawn");
        return;
    }
    for (auto _ : state) {
        // Refilling keeps blended colour from building up between iterations. Its 262,144-byte
        // memset is inside the timing, equally for both paths.
        scene.Reset();
        Draw(scene);
        benchmark::DoNotOptimize(scene.canvas.GetPixels());
    }
    state.SetItemsProcessed(state.iterations());
}

void RingArguments(benchmark::internal::Benchmark *b) {
    b->ArgNames({"op", "vertices"});
    for (int op = Fill; op <= Image; ++op)
        for (int vertices : {8, 64, 512, 4096})
            b->Args({op, vertices});
}

void BM_OverlayItem(benchmark::State &state) {
    Rasterise<Ours>(state);
}
void BM_OverlayItemDirectAgg(benchmark::State &state) {
    Rasterise<Direct>(state);
}
BENCHMARK(BM_OverlayItem)->Apply(RingArguments);
BENCHMARK(BM_OverlayItemDirectAgg)->Apply(RingArguments);

void BM_ApplyHeightRing(benchmark::State &state) {
    std::vector<kmt::Vector2D> ring = Star(int(state.range(0)), 1.0);
    // Scales canvas units to the 17-wide grid: the centre goes from 128 to 8.5 and the farthest
    // point from 238 to about 15.8.
    for (auto &p : ring)
        p = {p.x / 256 * 17, p.y / 256 * 17};
    std::vector<float> heights(289, 50.0f);
    ApplyHeightRing(heights.data(), ring, 100.0, HeightRingMode::Set);
    // Sample (8, 8) is the middle of the grid and lies inside the star, so Set must have brought
    // it from 50 to 100.
    if (heights[8 * 17 + 8] != 100.0f) {
        state.SkipWithError("ring changed nothing");
        return;
    }
    for (auto _ : state) {
        ApplyHeightRing(heights.data(), ring, 100.0, HeightRingMode::RaiseOnly);
        benchmark::DoNotOptimize(heights.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApplyHeightRing)->Arg(8)->Arg(64)->Arg(512)->Arg(4096);

} // namespace
