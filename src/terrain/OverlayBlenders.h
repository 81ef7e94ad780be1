#pragma once

// AGG pixel operations of the overlay canvas. AGG's stock RGBA blender rounds
// differently from the integer rules the tile images are built with, so the
// canvas renders through these blenders over AGG's pixel format, with AGG's
// own rasteriser, scan lines, stroker and dasher in front of them.

#include <agg_basics.h>
#include <agg_color_rgba.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rendering_buffer.h>

namespace overlay_agg {

// Non-premultiplied blending: effective alpha a' = a * (cover + 1) / 256;
// at a' = 255 the pixel takes the colour with alpha 255, otherwise each
// colour channel moves to (a' * (s - d) + 256 * d) / 256 and the alpha to
// a' + A - (A * a' + 255) / 256.
struct CanvasBlender {
    using color_type = agg::rgba8;
    using order_type = agg::order_rgba;
    using value_type = agg::int8u;

    static AGG_INLINE void blend_pix(value_type *p, unsigned r, unsigned g, unsigned b,
                                     unsigned alpha, unsigned cover) {
        const unsigned a = (alpha * (cover + 1)) >> 8;
        if (a == 255) {
            p[order_type::R] = value_type(r);
            p[order_type::G] = value_type(g);
            p[order_type::B] = value_type(b);
            p[order_type::A] = 255;
            return;
        }
        p[order_type::R] = Mix(p[order_type::R], r, a);
        p[order_type::G] = Mix(p[order_type::G], g, a);
        p[order_type::B] = Mix(p[order_type::B], b, a);
        const unsigned da = p[order_type::A];
        p[order_type::A] = value_type(a + da - ((da * a + 255) >> 8));
    }
    static AGG_INLINE void blend_pix(value_type *p, unsigned r, unsigned g, unsigned b,
                                     unsigned alpha) {
        blend_pix(p, r, g, b, alpha, agg::cover_full);
    }

private:
    // a * s + (256 - a) * d never goes negative, so the shift is the
    // integer division of the rule.
    static AGG_INLINE value_type Mix(unsigned d, unsigned s, unsigned a) {
        return value_type((a * s + (256 - a) * d) >> 8);
    }
};

// The hole operation: colour channels stay, the alpha goes. A pixel whose
// colour alpha times (cover + 1) is exactly 65280 takes the colour; otherwise
// A becomes 0 at full cover and ((255 - cover) * A + 255) / 256 below.
struct EraseBlender {
    using color_type = agg::rgba8;
    using order_type = agg::order_rgba;
    using value_type = agg::int8u;

    static AGG_INLINE void blend_pix(value_type *p, unsigned r, unsigned g, unsigned b,
                                     unsigned alpha, unsigned cover) {
        if (alpha * (cover + 1) == 65280) {
            p[order_type::R] = value_type(r);
            p[order_type::G] = value_type(g);
            p[order_type::B] = value_type(b);
            p[order_type::A] = value_type(alpha);
            return;
        }
        const unsigned da = p[order_type::A];
        p[order_type::A] =
            cover >= agg::cover_full ? 0 : value_type(((255 - cover) * da + 255) >> 8);
    }
    static AGG_INLINE void blend_pix(value_type *p, unsigned r, unsigned g, unsigned b,
                                     unsigned alpha) {
        blend_pix(p, r, g, b, alpha, agg::cover_full);
    }
};

using CanvasPixfmt = agg::pixfmt_alpha_blend_rgba<CanvasBlender, agg::rendering_buffer>;
using ErasePixfmt = agg::pixfmt_alpha_blend_rgba<EraseBlender, agg::rendering_buffer>;

} // namespace overlay_agg
