#include "terrain/TerrainOverlayTile.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/OverlayBlenders.h"

// g++ 12 guesses uninitialised uses inside AGG's inlined rasteriser.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_gamma_functions.h>
#include <agg_image_accessors.h>
#include <agg_path_storage.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

namespace {

using namespace overlay_agg;

// Clipping happens in doubles before the 1/256-pixel integer conversion, so
// a far-away point can not overflow the rasteriser's integer coordinates.
using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;

constexpr double kEarthRadius = 6378137.0;
// Fills and holes have hard edges: half a pixel covered counts as covered.
constexpr double kHardEdgeThreshold = 0.5;
// Fixed colour of the hole operation; with the hard-edge threshold only the
// "alpha becomes 0" case of the erase rule occurs.
const agg::rgba8 kHoleColour(0, 0, 0, 128);

agg::rgba8 ToAgg(uint32_t color) {
    return agg::rgba8(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, color >> 24);
}

bool AllFinite(const OverlayDrawItem &item) {
    for (const kmt::Vector2D &p : item.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    return true;
}

// The canvas seen as AGG's rendering buffer, row 0 at the south edge (AGG
// takes the first memory byte and finds row 0 itself for a negative stride).
struct CanvasTarget {
    explicit CanvasTarget(COverlayRender &canvas)
        : buffer(canvas.GetPixels(), unsigned(canvas.GetSide()), unsigned(canvas.GetSide()),
                 canvas.GetStride()) {}
    agg::rendering_buffer buffer;
};

agg::scanline_u8 &ThreadScanline() {
    thread_local agg::scanline_u8 scanline;
    return scanline;
}

// The calling thread's rasteriser, emptied. Its cell blocks stay allocated
// from one item to the next: a fresh rasteriser per item spends more time
// faulting in new memory than rasterising.
Rasterizer &ThreadRasterizer() {
    thread_local Rasterizer ras;
    ras.reset();
    ras.filling_rule(agg::fill_non_zero);
    return ras;
}

Rasterizer &PreparedRasterizer(const COverlayRender &canvas, double threshold) {
    Rasterizer &ras = ThreadRasterizer();
    ras.clip_box(0, 0, canvas.GetSide(), canvas.GetSide());
    if (threshold > 0.0)
        ras.gamma(agg::gamma_threshold(threshold));
    else
        ras.gamma(agg::gamma_multiply(1.0));
    return ras;
}

// Anti-aliased edges (strokes, images).
constexpr double kSoftEdges = 0.0;

// Calls visit(first, end) for each part of the item: with part ends, part k
// runs from the previous end to end k; without, all points form one part.
// Parts with fewer than two points are left out.
template <class Visit> void ForEachPart(const OverlayDrawItem &item, Visit &&visit) {
    const int32_t count = int32_t(item.points.size());
    auto emit = [&](int32_t first, int32_t end) {
        if (end > count)
            end = count;
        if (end - first >= 2)
            visit(first, end);
    };
    if (item.partEnds.empty()) {
        emit(0, count);
        return;
    }
    int32_t first = 0;
    for (int32_t end : item.partEnds) {
        if (end < first)
            continue;
        emit(first, end);
        first = end;
    }
}

// Every part as a closed polygon.
void AddClosedParts(agg::path_storage &path, const OverlayDrawItem &item) {
    ForEachPart(item, [&](int32_t first, int32_t end) {
        path.move_to(item.points[first].x, item.points[first].y);
        for (int32_t i = first + 1; i < end; ++i)
            path.line_to(item.points[i].x, item.points[i].y);
        path.close_polygon();
    });
}

// Open polylines split at the break point (10000, 10000).
void AddOpenPolylines(agg::path_storage &path, const OverlayDrawItem &item) {
    bool start = true;
    for (const kmt::Vector2D &p : item.points) {
        if (p.x == OverlayDrawItem::kPolylineBreak && p.y == OverlayDrawItem::kPolylineBreak) {
            start = true;
            continue;
        }
        if (start)
            path.move_to(p.x, p.y);
        else
            path.line_to(p.x, p.y);
        start = false;
    }
}

template <class Pixfmt, class VertexSource>
void RenderSolid(COverlayRender &canvas, Rasterizer &ras, VertexSource &source,
                 const agg::rgba8 &colour) {
    CanvasTarget target(canvas);
    Pixfmt pixfmt(target.buffer);
    agg::renderer_base<Pixfmt> base(pixfmt);
    ras.add_path(source);
    agg::render_scanlines_aa_solid(ras, ThreadScanline(), base, colour);
}

// Widths of a stroke in canvas pixels.
struct StrokeWidths {
    double pixels;   // line width
    double dashUnit; // unit of the dash lengths
};

StrokeWidths WidthsOf(const COverlayRender &canvas, const OverlayDrawItem &item) {
    if (item.width == 0.0)
        return {1.3, 1.0};
    const double metresPerTile = canvas.GetTileSize() * kEarthRadius;
    const double scaled = std::fabs(item.width) * canvas.GetSide() / metresPerTile;
    // Widths beyond any tile are drawn as wide as the tile allows.
    const double n = std::isfinite(scaled) && scaled < 1e6 ? std::trunc(scaled) : 1e6;
    const double pixels = n >= 1.0 ? n : 1.0;
    return {pixels, pixels};
}

// Dash patterns of the known stipples: (on, off) pairs in dash units.
bool AddStippleDashes(agg::conv_dash<agg::path_storage> &dash, uint32_t stipple, double unit) {
    using Pairs = std::initializer_list<std::pair<double, double>>;
    auto add = [&](Pairs pairs) {
        for (const auto &[on, off] : pairs)
            dash.add_dash(on * unit, off * unit);
        return true;
    };
    switch (stipple & 0xFFFF) {
    case 0xAAAA:
        return add({{1, 2}});
    case 0xCCCC:
        return add({{2, 4}});
    case 0xE667:
        return add({{16, 8}, {2, 8}, {2, 8}});
    case 0xF0F0:
        return add({{4, 8}});
    case 0xF18F:
        return add({{16, 16}, {2, 16}});
    case 0xF8F8:
        return add({{8, 16}});
    case 0xFF00:
        return add({{16, 32}});
    case 0xFFE0:
        return add({{24, 16}});
    default:
        return false;
    }
}

template <class Source> void RoundStroke(agg::conv_stroke<Source> &stroke, double width) {
    stroke.width(width);
    stroke.line_cap(agg::round_cap);
    stroke.line_join(agg::round_join);
}

// Spans of an image whose alpha is limited to a ceiling.
template <class Generator> class AlphaLimitedSpans {
public:
    AlphaLimitedSpans(Generator &generator, unsigned ceiling)
        : m_generator(generator), m_ceiling(ceiling) {}
    void prepare() { m_generator.prepare(); }
    void generate(agg::rgba8 *span, int x, int y, unsigned len) {
        m_generator.generate(span, x, y, len);
        for (unsigned i = 0; i < len; ++i)
            if (span[i].a > m_ceiling)
                span[i].a = agg::int8u(m_ceiling);
    }

private:
    Generator &m_generator;
    unsigned m_ceiling;
};

} // namespace

void TerrainOverlayTile::CutHoles(COverlayRender &canvas, const COverlayBufferObject &items) {
    if (!canvas.GetPixels())
        return;
    for (const OverlayDrawItem &item : items.GetItems()) {
        if (!(item.kind & OverlayDrawItem::kHole) || item.SecondAlpha() == 0 || !AllFinite(item))
            continue;
        Rasterizer &ras = PreparedRasterizer(canvas, kHardEdgeThreshold);
        agg::path_storage path;
        AddClosedParts(path, item);
        RenderSolid<ErasePixfmt>(canvas, ras, path, kHoleColour);
    }
}

void TerrainOverlayTile::DrawItems(COverlayRender &canvas, const COverlayBufferObject &items) {
    for (const OverlayDrawItem &item : items.GetItems()) {
        if (item.kind & OverlayDrawItem::kFill)
            FillItem(canvas, item);
        if (item.kind & OverlayDrawItem::kStroke)
            StrokeItem(canvas, item);
        if (item.kind & OverlayDrawItem::kTint) {
            const agg::rgba8 tint = ToAgg(item.secondColor);
            canvas.BlendFill(tint.r, tint.g, tint.b, tint.a);
        }
        if (item.kind & OverlayDrawItem::kImage)
            DrawImageItem(canvas, item);
    }
}

void TerrainOverlayTile::FillItem(COverlayRender &canvas, const OverlayDrawItem &item) {
    if (!canvas.GetPixels() || item.SecondAlpha() == 0 || !AllFinite(item))
        return;
    Rasterizer &ras = PreparedRasterizer(canvas, kHardEdgeThreshold);
    agg::path_storage path;
    AddClosedParts(path, item);
    RenderSolid<CanvasPixfmt>(canvas, ras, path, ToAgg(item.secondColor));
}

void TerrainOverlayTile::StrokeItem(COverlayRender &canvas, const OverlayDrawItem &item) {
    if (!canvas.GetPixels() || item.FirstAlpha() == 0 || item.points.empty() || !AllFinite(item))
        return;
    const StrokeWidths widths = WidthsOf(canvas, item);
    agg::path_storage path;
    if (item.partEnds.empty())
        AddOpenPolylines(path, item);
    else
        AddClosedParts(path, item);

    if ((item.stipple & 0xFFFF) == OverlayDrawItem::kSolidStipple) {
        Rasterizer &ras = PreparedRasterizer(canvas, kSoftEdges);
        agg::conv_stroke<agg::path_storage> stroke(path);
        RoundStroke(stroke, widths.pixels);
        RenderSolid<CanvasPixfmt>(canvas, ras, stroke, ToAgg(item.firstColor));
        return;
    }
    if (item.SecondAlpha() > 0) {
        // The back line under the dashes.
        Rasterizer &ras = PreparedRasterizer(canvas, kSoftEdges);
        agg::conv_stroke<agg::path_storage> back(path);
        RoundStroke(back, 1.5 * widths.pixels);
        RenderSolid<CanvasPixfmt>(canvas, ras, back, ToAgg(item.secondColor));
    }
    agg::conv_dash<agg::path_storage> dash(path);
    if (!AddStippleDashes(dash, item.stipple, widths.dashUnit))
        return;
    dash.dash_start(0.0);
    Rasterizer &ras = PreparedRasterizer(canvas, kSoftEdges);
    agg::conv_stroke<agg::conv_dash<agg::path_storage>> stroke(dash);
    RoundStroke(stroke, widths.pixels);
    RenderSolid<CanvasPixfmt>(canvas, ras, stroke, ToAgg(item.firstColor));
}

void TerrainOverlayTile::DrawImageItem(COverlayRender &canvas, const OverlayDrawItem &item) {
    if (!canvas.GetPixels() || !item.imagePixels || item.imageWidth <= 0 || item.imageHeight <= 0 ||
        item.SecondAlpha() == 0 || item.points.size() < 3 || !AllFinite(item))
        return;
    const double tileSize = canvas.GetTileSize();
    if (!(tileSize > 0.0))
        return;
    const double side = canvas.GetSide();
    agg::trans_affine transform;
    transform *=
        agg::trans_affine_translation(-double(item.imageWidth / 2), -double(item.imageHeight / 2));
    transform *=
        agg::trans_affine_scaling(item.imageScaleX / tileSize, item.imageScaleY / tileSize);
    transform *= agg::trans_affine_rotation(item.imageRotation * agg::pi / 180.0);
    transform *= agg::trans_affine_translation(
        (item.imageCenterX - canvas.GetTileWest()) / tileSize * side,
        (item.imageCenterY - canvas.GetTileSouth()) / tileSize * side);
    if (!transform.is_valid() || !std::isfinite(transform.determinant()))
        return;
    transform.invert();

    // The image's row 0 (its south row) is its last memory row.
    const int imageStride = 4 * item.imageWidth;
    agg::rendering_buffer imageBuffer(const_cast<uint8_t *>(item.imagePixels),
                                      unsigned(item.imageWidth), unsigned(item.imageHeight),
                                      -imageStride);
    agg::pixfmt_rgba32 imagePixfmt(imageBuffer);
    using Accessor =
        agg::image_accessor_wrap<agg::pixfmt_rgba32, agg::wrap_mode_repeat, agg::wrap_mode_repeat>;
    Accessor accessor(imagePixfmt);
    using Interpolator = agg::span_interpolator_linear<>;
    Interpolator interpolator(transform);
    using Filter = agg::span_image_filter_rgba_bilinear<Accessor, Interpolator>;
    Filter filter(accessor, interpolator);

    Rasterizer &ras = PreparedRasterizer(canvas, kSoftEdges);
    agg::path_storage path;
    path.move_to(item.points[0].x, item.points[0].y);
    for (size_t i = 1; i < item.points.size(); ++i)
        path.line_to(item.points[i].x, item.points[i].y);
    path.close_polygon();
    ras.add_path(path);

    CanvasTarget target(canvas);
    CanvasPixfmt pixfmt(target.buffer);
    agg::renderer_base<CanvasPixfmt> base(pixfmt);
    agg::scanline_u8 &scanline = ThreadScanline();
    agg::span_allocator<agg::rgba8> allocator;
    const unsigned secondAlpha = item.SecondAlpha();
    if (secondAlpha > 252) {
        agg::render_scanlines_aa(ras, scanline, base, allocator, filter);
    } else {
        AlphaLimitedSpans<Filter> limited(filter, secondAlpha);
        agg::render_scanlines_aa(ras, scanline, base, allocator, limited);
    }
}
