// orbelune-hudart: draws the HUD, tag and weather images of the default
// "ui" and "poi" packages with AGG and writes them as 32-bit DDS files.
//   orbelune-hudart FOLDER
#include <agg_conv_stroke.h>
#include <agg_ellipse.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_scanline_u.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/quintor/DDSHeader.h"

namespace {

// One RGBA image and the AGG renderer drawing into it.
class Canvas {
public:
    Canvas(unsigned width, unsigned height)
        : m_width(width), m_height(height), m_pixels(width * height * 4, 0),
          m_buffer(m_pixels.data(), width, height, int(width) * 4), m_format(m_buffer),
          m_base(m_format) {}

    template <class Shape> void Fill(Shape &shape, agg::rgba8 colour) {
        agg::rasterizer_scanline_aa<> rasterizer;
        agg::scanline_u8 scanline;
        rasterizer.add_path(shape);
        agg::render_scanlines_aa_solid(rasterizer, scanline, m_base, colour);
    }
    void Disc(double x, double y, double r, agg::rgba8 colour) {
        agg::ellipse e(x, y, r, r, 64);
        Fill(e, colour);
    }
    void Ring(double x, double y, double r, double width, agg::rgba8 colour) {
        agg::ellipse e(x, y, r, r, 96);
        agg::conv_stroke<agg::ellipse> stroke(e);
        stroke.width(width);
        Fill(stroke, colour);
    }
    void Triangle(double x0, double y0, double x1, double y1, double x2, double y2,
                  agg::rgba8 colour) {
        agg::path_storage path;
        path.move_to(x0, y0);
        path.line_to(x1, y1);
        path.line_to(x2, y2);
        path.close_polygon();
        Fill(path, colour);
    }

    // A DDS file of one level, bytes in R, G, B, A order (A8B8G8R8).
    bool WriteDDS(const std::string &path) const {
        std::vector<uint32_t> header(DDSHeader::kDataOffset / 4, 0);
        header[0] = 0x20534444; // "DDS "
        header[1] = 124;
        header[2] = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000; // caps, height, width, pitch, format
        header[3] = m_height;
        header[4] = m_width;
        header[5] = m_width * 4;
        header[19] = 32; // pixel-format size
        header[20] = DDSHeader::kRGB | DDSHeader::kAlphaPixels;
        header[22] = 32;
        header[23] = 0x000000FF;
        header[24] = 0x0000FF00;
        header[25] = 0x00FF0000;
        header[26] = 0xFF000000;
        header[27] = 0x1000; // texture
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(header.data()), DDSHeader::kDataOffset);
        out.write(reinterpret_cast<const char *>(m_pixels.data()),
                  std::streamsize(m_pixels.size()));
        return bool(out);
    }

private:
    unsigned m_width, m_height;
    std::vector<uint8_t> m_pixels;
    agg::rendering_buffer m_buffer;
    agg::pixfmt_rgba32 m_format;
    agg::renderer_base<agg::pixfmt_rgba32> m_base;
};

const agg::rgba8 kPanel(20, 30, 45, 150);
const agg::rgba8 kLine(230, 235, 240, 230);
const agg::rgba8 kNorth(220, 40, 40, 255);
const agg::rgba8 kKnob(200, 210, 225, 240);

// The compass base: a dark disc, the ring that turns the view, the four
// buttons around it and the two slider grooves.
Canvas CompassBase() {
    Canvas c(128, 128);
    c.Disc(64, 64, 62, kPanel);
    c.Ring(64, 64, 35, 9, agg::rgba8(90, 110, 140, 220));
    c.Ring(64, 64, 62, 2, kLine);
    const double buttons[4][2] = {{64, 14}, {64, 114}, {14, 64}, {114, 64}};
    for (const auto &b : buttons)
        c.Disc(b[0], b[1], 7, kKnob);
    c.Ring(64, 64, 51, 3, agg::rgba8(140, 150, 170, 160));
    return c;
}

// The rose turned with the heading: north in red.
Canvas CompassRose() {
    Canvas c(128, 128);
    c.Triangle(64, 26, 58, 40, 70, 40, kNorth);
    c.Triangle(64, 102, 58, 88, 70, 88, kLine);
    c.Triangle(26, 64, 40, 58, 40, 70, kLine);
    c.Triangle(102, 64, 88, 58, 88, 70, kLine);
    return c;
}

Canvas Knob(unsigned size) {
    Canvas c(size, size);
    const double r = size / 2.0;
    c.Disc(r, r, r - 1, kKnob);
    c.Ring(r, r, r - 2, 1.5, agg::rgba8(60, 70, 90, 255));
    return c;
}

Canvas SmallCompass() {
    Canvas c(64, 64);
    c.Disc(32, 32, 30, kPanel);
    c.Ring(32, 32, 30, 2, kLine);
    c.Triangle(32, 6, 26, 32, 38, 32, kNorth);
    c.Triangle(32, 58, 26, 32, 38, 32, kLine);
    return c;
}

// The logo: an orbit around a globe.
Canvas Logo() {
    Canvas c(128, 128);
    c.Disc(64, 64, 30, agg::rgba8(40, 110, 200, 220));
    c.Ring(64, 64, 48, 5, agg::rgba8(240, 200, 60, 230));
    c.Disc(106, 50, 8, agg::rgba8(240, 200, 60, 255));
    return c;
}

// A map pin of a colour.
Canvas Pin(agg::rgba8 colour) {
    Canvas c(32, 32);
    c.Triangle(8, 14, 24, 14, 16, 31, colour);
    c.Disc(16, 12, 10, colour);
    c.Disc(16, 12, 4, agg::rgba8(255, 255, 255, 255));
    return c;
}

// Precipitation sprites: drops or flakes scattered over a tile.
Canvas Weather(int kind) {
    Canvas c(64, 64);
    uint32_t seed = 12345u + kind * 7919u;
    for (int i = 0; i < 24; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double x = (seed >> 8) % 64, y = (seed >> 16) % 64;
        c.Disc(x, y, kind < 3 ? 1.0 : 2.0, agg::rgba8(230, 240, 255, 200));
    }
    return c;
}

} // namespace

const char *const kUsage =
    "usage: orbelune-hudart FOLDER\n"
    "Draws the HUD, tag and weather images of the default store into FOLDER (DDS files).\n";

int main(int argc, char **argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // A folder name never starts with "-" here: such a word is a flag this
    // tool does not know, not a folder to write into.
    if (argc != 2 || first.rfind('-', 0) == 0) {
        if (first.rfind('-', 0) == 0)
            std::fprintf(stderr, "orbelune-hudart: unknown option %s\n", first.c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string folder = first;
    struct Named {
        std::string name;
        Canvas canvas;
    };
    std::vector<Named> images = {
        {"compass_base", CompassBase()},
        {"compass_rose", CompassRose()},
        {"pan_knob", Knob(32)},
        {"small_compass", SmallCompass()},
        {"logo", Logo()},
        {"slider_knob", Knob(16)},
    };
    const agg::rgba8 pinColours[6] = {{220, 50, 50, 255},  {50, 160, 60, 255},
                                      {50, 100, 220, 255}, {230, 170, 30, 255},
                                      {150, 60, 200, 255}, {40, 170, 190, 255}};
    for (int i = 0; i < 6; ++i)
        images.push_back({"pin" + std::to_string(i), Pin(pinColours[i])});
    for (int i = 0; i < 6; ++i)
        images.push_back({"weather" + std::to_string(i), Weather(i)});
    for (const Named &image : images)
        if (!image.canvas.WriteDDS(folder + "/" + image.name + ".dds")) {
            std::fprintf(stderr, "orbelune-hudart: cannot write %s\n", image.name.c_str());
            return 1;
        }
    return 0;
}
