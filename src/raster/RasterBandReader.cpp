/*
 * Turns GDAL bands, or a palette band, into 8-bit RGB at points given in source raster
 * coordinates. ChooseLevel fixes a resolution and its pixel size, LoadWindow then reads one
 * rectangle of that level into m_window as floats, and the samplers look points up there, test for
 * no-data and stretch the values to bytes. ChooseLevel has to succeed before LoadWindow, because
 * margins and windows are measured in level pixels. A point whose pixels are not in the window, or
 * a sampler called before a window exists, is read from the full-resolution bands through
 * ReadDirect, at the cost of GDAL reads for that one point.
 */
#include "raster/RasterBandReader.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "raster/CRasterVisitor.h"

namespace {

// Halving with (n + 1) / 2 settles at 1 and does not reach 0, so with a target coarser than the
// whole raster the loop in ChooseLevel would not end without this cap.
constexpr int32_t kMaxHalvings = 30;

// The lower bound wins when the bounds cross: Clamp(5, 0, -1) gives 0.
int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return std::max(low, std::min(value, high));
}

// First index and count of a window along one axis: `from` and `to` are
// distances from the raster's origin edge in raster units.
void AxisWindow(double from, double to, double pixel, int32_t size, int32_t &first,
                int32_t &count) {
    // Clamped as doubles first: an extent far outside the raster must not
    // overflow the conversion to pixels.
    first = static_cast<int32_t>(std::clamp(std::floor(from / pixel), 0.0, size - 1.0));
    // The end is exclusive and rounded up, so partly covered pixels count. From 25 to 61 with
    // pixel 10 and size 100 gives first 2, end 7 and count 5, that is pixels 2 to 6. An extent
    // wholly off the raster still yields one edge pixel, so the count is at least 1.
    const double end = std::clamp(std::ceil(to / pixel), 0.0, static_cast<double>(size));
    count = std::max(1, static_cast<int32_t>(end) - first);
}

// Maps a window in full-resolution pixels to level pixels, rounding start and length separately to
// the nearest. With scale 0.25 and a level of 250, first 101 and count 50 become first 25 (from
// 25.75) and count 13 (from 13.0).
void ScaleAxis(int32_t first, int32_t count, double scale, int32_t levelSize, int32_t &outFirst,
               int32_t &outCount) {
    // The start is capped before the length is worked out, so levelSize - outFirst leaves room for
    // at least one pixel.
    outFirst = std::min(static_cast<int32_t>(std::floor(first * scale + 0.5)), levelSize - 1);
    outFirst = std::max(0, outFirst);
    outCount = std::max(1, static_cast<int32_t>(std::floor(count * scale + 0.5)));
    // Separate rounding can push the end past the level; this trims the length back to its edge.
    outCount = std::min(outCount, levelSize - outFirst);
}

// The channel scales of two neighbouring pixels, laid as the six values of
// their three channels are: (r g) (b r) (g b).
struct PairScale {
    // Low and high lane hold the first and second value of the pair, so that each vector lines up
    // with two consecutive floats of a Line.
    __m128d minimum[3];
    __m128d factor[3];
};

// Two neighbouring pixels blended between their two window lines and scaled
// to bytes at once: the double operations ScaleWith does, in the same order,
// so the bytes are those of the one-by-one path.
void BlendPair(const float *top, const float *bottom, double upperWeight, double lowerWeight,
               const PairScale &scale, uint8_t *pixels) {
    // The weights are used as doubles although the lines are floats; blending in single precision
    // could change the last step of a byte against the scalar path.
    const __m128d upper = _mm_set1_pd(upperWeight);
    const __m128d lower = _mm_set1_pd(lowerWeight);
    const __m128d zero = _mm_setzero_pd();
    const __m128d full = _mm_set1_pd(255.0);
    alignas(16) int32_t bytes[6];
    for (int32_t k = 0; k < 3; ++k) {
        // Loads exactly two floats, so the three rounds read six floats from each line and nothing
        // beyond the second pixel. The caller must have two valid columns here.
        const __m128d t = _mm_cvtps_pd(
            _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64 *>(top + 2 * k)));
        const __m128d b = _mm_cvtps_pd(
            _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64 *>(bottom + 2 * k)));
        __m128d v = _mm_add_pd(_mm_mul_pd(upper, t), _mm_mul_pd(lower, b));
        v = _mm_mul_pd(_mm_sub_pd(v, scale.minimum[k]), scale.factor[k]);
        // The operand order matters for NaN: _mm_max_pd returns its second operand then, so a NaN
        // becomes 0 before the conversion to integer.
        v = _mm_min_pd(_mm_max_pd(v, zero), full);
        // Truncates instead of rounding, so 127.9 gives 127, and stores two 32-bit integers per
        // round.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(bytes + 2 * k), _mm_cvttpd_epi32(v));
    }
    pixels[0] = static_cast<uint8_t>(bytes[0]);
    pixels[1] = static_cast<uint8_t>(bytes[1]);
    pixels[2] = static_cast<uint8_t>(bytes[2]);
    // Six colour values spread over eight bytes: after this alpha the second pixel starts with
    // bytes[3].
    pixels[3] = 255;
    pixels[4] = static_cast<uint8_t>(bytes[3]);
    pixels[5] = static_cast<uint8_t>(bytes[4]);
    pixels[6] = static_cast<uint8_t>(bytes[5]);
    pixels[7] = 255;
}

} // namespace

// The three arguments are zero-based indices into m_visitor.m_bands. The same index may be given
// for several channels, and the readers below then share the work where they can.
RasterBandReader::RasterBandReader(CRasterVisitor &visitor, int32_t red, int32_t green,
                                   int32_t blue)
    : m_visitor(visitor), m_bands{red, green, blue} {
    // -1 stands for "no overview": LevelBand then returns the full-resolution band. The array is
    // indexed by band, not by channel.
    std::fill(std::begin(m_overview), std::end(m_overview), -1);
}

// In this case the values read are colour table indices, and the three channels come from one
// table entry instead of three bands.
bool RasterBandReader::IsPalette() const {
    return m_visitor.m_bandCount == 1 && m_visitor.m_bands[0].colorTable != nullptr;
}

// Picks a level whose pixels are not larger than the requested size, so sampling does not have to
// magnify more than needed. The smaller of the two converted sizes is the target, which favours
// detail when the axes differ. False means no usable common level was found.
bool RasterBandReader::ChooseLevel(double xSize, double ySize) {
    m_visitor.Convert2SrcResolution(xSize, ySize);
    const double target = std::min(xSize, ySize);
    const auto &src = m_visitor.m_src;
    // The source pixel sizes may carry a sign for the axis direction; comparisons here need plain
    // lengths.
    const double xPixel = std::fabs(src.xPixel);
    const double yPixel = std::fabs(src.yPixel);

    if (m_visitor.m_useGdalOverviews) {
        int32_t levelWidth = 0;
        int32_t levelHeight = 0;
        bool first = true;
        for (int32_t channel = 0; channel < 3; ++channel) {
            const int32_t band = m_bands[channel];
            if (std::find(m_bands, m_bands + channel, band) != m_bands + channel)
                continue; // a band already chosen for an earlier channel
            const CRasterVisitor::Band &entry = m_visitor.m_bands[band];
            // Stays -1, with the full width and height, when even the first overview is coarser
            // than the target.
            int32_t chosen = -1;
            int32_t width = src.width;
            int32_t height = src.height;
            for (int32_t k = 0; k < entry.overviewCount; ++k) {
                GDALRasterBand *overview = entry.overviews[k];
                const int32_t ow = overview ? overview->GetXSize() : 0;
                const int32_t oh = overview ? overview->GetYSize() : 0;
                // A missing or empty overview fails the whole choice; its size is also a divisor
                // below.
                if (ow <= 0 || oh <= 0)
                    return false;
                // Pixel size the overview has in source units, taken from the size ratio: 1000
                // columns of 10 units shown in 250 columns give 40.
                const double size = std::min(static_cast<double>(src.width) / ow * xPixel,
                                             static_cast<double>(src.height) / oh * yPixel);
                // The last overview that fits wins, which is the coarsest one when they are listed
                // from fine to coarse. With a target of 50 and pixel sizes 20, 40 and 80, index 1
                // is chosen.
                if (size <= target) {
                    chosen = k;
                    width = ow;
                    height = oh;
                }
            }
            m_overview[band] = chosen;
            if (first) {
                levelWidth = width;
                levelHeight = height;
                first = false;
            } else if (width != levelWidth || height != levelHeight) {
                // All channels share one window and one pixel size, so bands whose chosen levels
                // differ in size cannot be used together. The level size members keep their former
                // values here.
                return false;
            }
        }
        m_levelWidth = levelWidth;
        m_levelHeight = levelHeight;
    } else {
        // Halve the full size while its pixels stay finer than the target;
        // GDAL decimates the full-resolution bands to the chosen size.
        int32_t width = src.width;
        int32_t height = src.height;
        // Full size is the fallback when the target is finer than the raster's own pixels and the
        // loop stops at its first step.
        m_levelWidth = src.width;
        m_levelHeight = src.height;
        for (int32_t step = 0; step < kMaxHalvings && width > 0 && height > 0; ++step) {
            double size = xPixel * src.width / width;
            if (yPixel * (src.height / height) <= size)
                size = yPixel * src.height / height;
            // Columns of 10 units, 1000 of them, with a target of 45 give sizes 10, 20, 40 and
            // then 80, so the loop stops at 125 columns and the level keeps 250.
            if (size > target)
                break;
            // Recorded only after the size test, so the members hold the last accepted level and
            // not the one that ended the loop.
            m_levelWidth = width;
            m_levelHeight = height;
            // Rounds up so that an odd size keeps its last pixel and a thin raster keeps at least
            // one: 5, 3, 2, 1.
            width = (width + 1) / 2;
            height = (height + 1) / 2;
        }
    }
    // Derived from the level's real size and not from a power of two, so the level spans exactly
    // the raster's extent. 1001 columns of 10 units in 501 columns give about 19.98, where 20
    // would drift along the axis. The sign of the source pixel size is kept.
    m_levelXPixel = src.width * src.xPixel / m_levelWidth;
    m_levelYPixel = src.height * src.yPixel / m_levelHeight;
    m_levelChosen = true;
    return true;
}

// Without overviews this is the full-resolution band even for a reduced level; the reduction then
// happens inside RasterIO, from the differing source and buffer sizes.
GDALRasterBand *RasterBandReader::LevelBand(int32_t band) const {
    const CRasterVisitor::Band &entry = m_visitor.m_bands[band];
    const int32_t overview = m_overview[band];
    if (m_visitor.m_useGdalOverviews && overview >= 0)
        return entry.overviews[overview];
    return entry.band;
}

// Both arrays hold first column, first row, column count and row count. `source` is in pixels of
// the band that is read, `buffer` in pixels of the chosen level.
bool RasterBandReader::ComputeWindow(const RasterExtent &extent, int32_t source[4],
                                     int32_t buffer[4]) const {
    const auto &src = m_visitor.m_src;
    if (m_visitor.m_useGdalOverviews) {
        AxisWindow(extent.west - src.west, extent.east - src.west, std::fabs(m_levelXPixel),
                   m_levelWidth, source[0], source[2]);
        // Rows count downwards from the north edge, so the distances are north minus y and the
        // northern bound comes first.
        AxisWindow(src.north - extent.north, src.north - extent.south, std::fabs(m_levelYPixel),
                   m_levelHeight, source[1], source[3]);
        // An overview band already has the level's size, so it is read one to one.
        std::copy(source, source + 4, buffer);
        return true;
    }
    AxisWindow(extent.west - src.west, extent.east - src.west, std::fabs(src.xPixel), src.width,
               source[0], source[2]);
    AxisWindow(src.north - extent.north, src.north - extent.south, std::fabs(src.yPixel),
               src.height, source[1], source[3]);
    // Here the read covers full-resolution pixels and the buffer is smaller by these ratios, at
    // most 1.
    const double xScale = static_cast<double>(m_levelWidth) / src.width;
    const double yScale = static_cast<double>(m_levelHeight) / src.height;
    ScaleAxis(source[0], source[2], xScale, m_levelWidth, buffer[0], buffer[2]);
    ScaleAxis(source[1], source[3], yScale, m_levelHeight, buffer[1], buffer[3]);
    return true;
}

// Fills m_window for an extent in destination coordinates: clip to the destination, convert to
// source coordinates, widen, then read. The order matters, since the margins are in source units
// and must come after the conversion.
bool RasterBandReader::LoadWindow(const RasterExtent &requested) {
    const auto &dst = m_visitor.m_dst;
    RasterExtent extent{std::max(requested.west, dst.west), std::min(requested.north, dst.north),
                        std::min(requested.east, dst.east), std::max(requested.south, dst.south)};
    // Zeroed so that the error message has defined numbers when the conversion fails before a
    // window is computed.
    int32_t source[4] = {};
    int32_t buffer[4] = {};
    bool loaded = false;
    if (m_visitor.ComputeSrcExtent(extent)) {
        // One level pixel on each side, because bilinear sampling at the edge of the extent needs
        // the neighbour just beyond it. Without the margin those points would go to ReadDirect.
        const double xMargin = std::fabs(m_levelXPixel);
        const double yMargin = std::fabs(m_levelYPixel);
        extent.west -= xMargin;
        extent.east += xMargin;
        extent.north += yMargin;
        extent.south -= yMargin;
        loaded = ComputeWindow(extent, source, buffer) && ReadWindow(source, buffer);
    }
    if (!loaded)
        m_visitor.GetLog().Error(L"Get RGB data(OverviewNum=%d, %d, %d, %d, %d) to cache "
                                 L"failed:(%s)",
                                 m_overview[m_bands[0]], source[0], source[1], source[2], source[3],
                                 m_visitor.GetPath().c_str());
    return loaded;
}

// Reads `source` into a window of the size of `buffer` and installs it only when every read has
// succeeded.
bool RasterBandReader::ReadWindow(const int32_t source[4], const int32_t buffer[4]) {
    const auto &src = m_visitor.m_src;
    const bool overviews = m_visitor.m_useGdalOverviews;
    // The limits of `source` depend on which band is read: the overview itself or the full raster.
    const int32_t sourceWidth = overviews ? m_levelWidth : src.width;
    const int32_t sourceHeight = overviews ? m_levelHeight : src.height;
    if (source[0] < 0 || source[1] < 0 || source[2] <= 0 || source[3] <= 0 ||
        source[0] + source[2] > sourceWidth || source[1] + source[3] > sourceHeight ||
        buffer[0] < 0 || buffer[1] < 0 || buffer[2] <= 0 || buffer[3] <= 0 ||
        buffer[0] + buffer[2] > m_levelWidth || buffer[1] + buffer[3] > m_levelHeight)
        return false;

    // Built aside from m_window, so a failed read returns without disturbing the window in use.
    auto window = std::make_unique<RasterReadWindow>();
    window->firstColumn = buffer[0];
    window->firstRow = buffer[1];
    // The last indices are inclusive: first 25 with 13 columns ends at 37.
    window->lastColumn = buffer[0] + buffer[2] - 1;
    window->lastRow = buffer[1] + buffer[3] - 1;
    // Widened before multiplying so that a large window does not overflow 32 bits.
    const size_t count = static_cast<size_t>(buffer[2]) * buffer[3];
    std::vector<float> *channels[3] = {&window->red, &window->green, &window->blue};
    for (auto *channel : channels)
        channel->resize(count);

    // Zero spacings mean tightly packed floats, row after row, which the samplers rely on when
    // they index by Width(). The null last argument leaves GDAL's default nearest-neighbour
    // resampling, so palette indices are picked and not averaged.
    auto read = [&](int32_t band, std::vector<float> &out) {
        GDALRasterBand *level = LevelBand(band);
        return level &&
               level->RasterIO(GF_Read, source[0], source[1], source[2], source[3], out.data(),
                               buffer[2], buffer[3], GDT_Float32, 0, 0, nullptr) == CE_None;
    };

    if (IsPalette()) {
        // Indices are turned into colours before any blending, since the mean of two indices is an
        // unrelated colour.
        std::vector<float> values(count);
        if (!read(0, values))
            return false;
        const CRasterVisitor::Band &band = m_visitor.m_bands[0];
        for (size_t i = 0; i < count; ++i) {
            // The raw no-data value is kept in all three channels so that the samplers can still
            // recognise it; looked up in the table it would become an ordinary colour. The
            // comparison is in float because the values were read as float, and a double such as
            // 0.1 would not match.
            if (band.hasNoData && values[i] == static_cast<float>(band.noData)) {
                window->red[i] = window->green[i] = window->blue[i] = values[i];
                continue;
            }
            // An index GDAL cannot turn into RGB leaves this entry at zero, which makes the pixel
            // black.
            GDALColorEntry entry{0, 0, 0, 0};
            band.colorTable->GetColorEntryAsRGB(static_cast<int>(values[i]), &entry);
            window->red[i] = entry.c1;
            window->green[i] = entry.c2;
            window->blue[i] = entry.c3;
        }
    } else {
        for (int32_t channel = 0; channel < 3; ++channel) {
            // Position of the first channel that uses the same band. Bands {0, 0, 0} cause one
            // read and two copies.
            const int32_t same = static_cast<int32_t>(
                std::find(m_bands, m_bands + channel, m_bands[channel]) - m_bands);
            if (same < channel)
                *channels[channel] = *channels[same]; // one read per distinct band
            else if (!read(m_bands[channel], *channels[channel]))
                return false;
        }
    }
    window->loaded = true;
    // The former window is released here, after its replacement is complete.
    m_window = std::move(window);
    return true;
}

// Reads a block of full-resolution pixels, ignoring the chosen level. `columns` and `rows` must be
// 1 or 2 and lie inside the raster, as each channel has room for four floats. A block of one
// column and two rows, a and b, is returned as a a b b, so callers can blend it like a full one.
bool RasterBandReader::ReadDirect(int32_t column, int32_t row, int32_t columns, int32_t rows,
                                  Values &values) {
    float raw[3][4] = {};
    const int32_t count = columns * rows;
    if (IsPalette()) {
        const CRasterVisitor::Band &band = m_visitor.m_bands[0];
        if (!band.band || band.band->RasterIO(GF_Read, column, row, columns, rows, raw[0], columns,
                                              rows, GDT_Float32, 0, 0, nullptr) != CE_None)
            return false;
        for (int32_t i = 0; i < count; ++i) {
            const float value = raw[0][i];
            if (band.hasNoData && value == static_cast<float>(band.noData)) {
                // Channel 0 already holds the no-data value; the other two get it as well so that
                // each channel is tested as empty later.
                raw[1][i] = raw[2][i] = value;
                continue;
            }
            GDALColorEntry entry{0, 0, 0, 0};
            band.colorTable->GetColorEntryAsRGB(static_cast<int>(value), &entry);
            raw[0][i] = entry.c1;
            raw[1][i] = entry.c2;
            raw[2][i] = entry.c3;
        }
    } else {
        for (int32_t channel = 0; channel < 3; ++channel) {
            GDALRasterBand *band = m_visitor.m_bands[m_bands[channel]].band;
            if (!band || band->RasterIO(GF_Read, column, row, columns, rows, raw[channel], columns,
                                        rows, GDT_Float32, 0, 0, nullptr) != CE_None)
                return false;
        }
    }
    // Spread a 1-pixel-wide or -high read over the 2 x 2 layout.
    for (int32_t channel = 0; channel < 3; ++channel)
        for (int32_t j = 0; j < 2; ++j)
            for (int32_t i = 0; i < 2; ++i)
                values.channel[channel][j * 2 + i] =
                    raw[channel][std::min(j, rows - 1) * columns + std::min(i, columns - 1)];
    return true;
}

// Gives the linear stretch as an offset and a factor, so loops can fetch it once per channel and
// apply it with ScaleWith.
RasterBandReader::ChannelScale RasterBandReader::ScaleOf(int32_t channel) const {
    // Palette colours are already bytes; band statistics describe indices.
    if (IsPalette())
        return {0.0, 1.0};
    // The negated comparison below also catches NaN statistics, which a plain "maximum <= minimum"
    // would let through.
    const CRasterVisitor::Band &band = m_visitor.m_bands[m_bands[channel]];
    // A constant band has no range to stretch: its values are taken as bytes.
    if (!(band.maximum > band.minimum))
        return {0.0, 1.0};
    // With minimum 100 and maximum 610 the factor is 0.5, so a value of 300 becomes 100.
    return {band.minimum, 255.0 / (band.maximum - band.minimum)};
}

// Works out the stretch anew for each value, which suits single points; SampleGridBilinear keeps
// the three stretches instead.
uint8_t RasterBandReader::Scale(int32_t channel, double value) const {
    const ChannelScale scale = ScaleOf(channel);
    return ScaleWith(scale, value);
}

// Blends the four pixels whose centres surround the point. Returns false for a point off the
// raster or a failed read, with rgb untouched, and also when all three channels are empty, with
// rgb set to 0.
bool RasterBandReader::SampleBilinear(double x, double y, uint8_t rgb[3]) {
    const auto &src = m_visitor.m_src;
    if (x < src.west || x > src.east || y > src.north || y < src.south)
        return false;

    auto locate = [&](double xPixel, double yPixel, int32_t width, int32_t height, int32_t &i,
                      int32_t &j, double &fx, double &fy) {
        // Values belong to pixel centres, hence the half pixel. A point 27 units from the west
        // edge with pixel 10 has u = 2.2: pixel 2 with weight 0.8 and pixel 3 with 0.2.
        const double u = (x - src.west) / std::fabs(xPixel) - 0.5;
        const double w = (src.north - y) / std::fabs(yPixel) - 0.5;
        // The limit of size - 2 leaves room for the second pixel. In the outer half pixel the
        // weights clamp instead: with 10 columns, u = 9.3 gives i = 8 and fx = 1, which is pixel 9
        // alone.
        i = Clamp(static_cast<int32_t>(u), 0, std::max(0, width - 2));
        j = Clamp(static_cast<int32_t>(w), 0, std::max(0, height - 2));
        fx = std::clamp(u - i, 0.0, 1.0);
        fy = std::clamp(w - j, 0.0, 1.0);
    };

    Values values{};
    int32_t i = 0, j = 0;
    double fx = 0.0, fy = 0.0;
    bool fromWindow = false;
    if (m_levelChosen && m_window && m_window->loaded) {
        locate(m_levelXPixel, m_levelYPixel, m_levelWidth, m_levelHeight, i, j, fx, fy);
        // Equal to i when the level is one pixel wide.
        const int32_t i1 = std::min(i + 1, m_levelWidth - 1);
        const int32_t j1 = std::min(j + 1, m_levelHeight - 1);
        // Two opposite corners are enough, since the window is a rectangle.
        if (m_window->Contains(i, j) && m_window->Contains(i1, j1)) {
            const RasterReadWindow &window = *m_window;
            const std::vector<float> *channels[3] = {&window.red, &window.green, &window.blue};
            const int32_t columns[2] = {i - window.firstColumn, i1 - window.firstColumn};
            const int32_t rows[2] = {j - window.firstRow, j1 - window.firstRow};
            for (int32_t channel = 0; channel < 3; ++channel)
                for (int32_t r = 0; r < 2; ++r)
                    for (int32_t c = 0; c < 2; ++c)
                        values.channel[channel][r * 2 + c] =
                            (*channels[channel])[rows[r] * window.Width() + columns[c]];
            fromWindow = true;
        }
    }
    if (!fromWindow) {
        // The indices found above count level pixels, so position and weights are worked out again
        // on the full-resolution grid.
        locate(src.xPixel, src.yPixel, src.width, src.height, i, j, fx, fy);
        if (!ReadDirect(i, j, std::min(2, src.width - i), std::min(2, src.height - j), values))
            return false;
    }

    bool anyValid = false;
    for (int32_t channel = 0; channel < 3; ++channel) {
        const float *v = values.channel[channel];
        const int32_t band = m_bands[channel];
        bool valid = true;
        // A single empty corner voids the channel, because blending the no-data number in would
        // give a false colour.
        for (int32_t k = 0; k < 4; ++k)
            if (m_visitor.IsNoDataValue(band, v[k]))
                valid = false;
        if (!valid) {
            rgb[channel] = 0;
            continue;
        }
        // Rounded to float between the two blends, as the stored lines of SampleGridBilinear are;
        // dropping the casts here would make the two paths differ.
        const float top = static_cast<float>((1.0 - fx) * v[0] + fx * v[1]);
        const float bottom = static_cast<float>((1.0 - fx) * v[2] + fx * v[3]);
        rgb[channel] = Scale(channel, (1.0 - fy) * top + fy * bottom);
        anyValid = true;
    }
    return anyValid;
}

// Takes the one pixel under the point, without blending. Its return value and rgb follow the same
// rules as in SampleBilinear.
bool RasterBandReader::SampleNearest(double x, double y, uint8_t rgb[3]) {
    const auto &src = m_visitor.m_src;
    if (x < src.west || x > src.east || y > src.north || y < src.south)
        return false;
    Values values{};
    bool fromWindow = false;
    if (m_levelChosen && m_window && m_window->loaded) {
        // The pixel that contains the point: pixel i spans [i, i + 1) pixel
        // widths from the west edge, so rounding (u + 0.5) would take the east
        // neighbour for every point in a pixel's east half and shift the image
        // by half a pixel.
        const int32_t i = Clamp(static_cast<int32_t>((x - src.west) / std::fabs(m_levelXPixel)), 0,
                                m_levelWidth - 1);
        // A point exactly on the south edge gives m_levelHeight, one past the last row; the clamp
        // takes it back, and the column clamp does the same at the east edge.
        const int32_t j = Clamp(static_cast<int32_t>((src.north - y) / std::fabs(m_levelYPixel)), 0,
                                m_levelHeight - 1);
        if (m_window->Contains(i, j)) {
            const RasterReadWindow &window = *m_window;
            const size_t at = static_cast<size_t>(j - window.firstRow) * window.Width() +
                              (i - window.firstColumn);
            // Only the first of the four slots is used for a single pixel.
            values.channel[0][0] = window.red[at];
            values.channel[1][0] = window.green[at];
            values.channel[2][0] = window.blue[at];
            fromWindow = true;
        }
    }
    if (!fromWindow) {
        const int32_t i =
            Clamp(static_cast<int32_t>((x - src.west) / std::fabs(src.xPixel)), 0, src.width - 1);
        const int32_t j =
            Clamp(static_cast<int32_t>((src.north - y) / std::fabs(src.yPixel)), 0, src.height - 1);
        if (!ReadDirect(i, j, 1, 1, values))
            return false;
    }
    bool anyValid = false;
    for (int32_t channel = 0; channel < 3; ++channel) {
        const float value = values.channel[channel][0];
        if (m_visitor.IsNoDataValue(m_bands[channel], value)) {
            rgb[channel] = 0;
            continue;
        }
        rgb[channel] = Scale(channel, value);
        anyValid = true;
    }
    return anyValid;
}

// Samples every crossing of xs and ys into rgba, row by row, and returns how many pixels were left
// transparent. rgba needs 4 * xs.size() * ys.size() bytes. The result matches calling
// SampleBilinear per point, but the work per column and per row is done once.
int32_t RasterBandReader::SampleGridBilinear(const std::vector<double> &xs,
                                             const std::vector<double> &ys, uint8_t *rgba) {
    const int32_t columns = static_cast<int32_t>(xs.size());
    const int32_t rows = static_cast<int32_t>(ys.size());
    int32_t empty = 0;
    uint8_t rgb[3];
    // The slow path for one pixel. It counts its own empty pixels, so callers must not add to
    // `empty` for it, and a failed read counts as empty too.
    auto samplePoint = [&](int32_t column, int32_t row) {
        uint8_t *pixel = rgba + (static_cast<size_t>(row) * columns + column) * 4;
        if (SampleBilinear(xs[column], ys[row], rgb)) {
            pixel[0] = rgb[0], pixel[1] = rgb[1], pixel[2] = rgb[2], pixel[3] = 255;
        } else {
            std::memset(pixel, 0, 4);
            ++empty;
        }
    };
    if (!m_levelChosen || !m_window || !m_window->loaded) {
        for (int32_t row = 0; row < rows; ++row)
            for (int32_t column = 0; column < columns; ++column)
                samplePoint(column, row);
        return empty;
    }

    // Per column and row: inside the raster, the two window indices and the
    // weight, exactly as SampleBilinear works them out.
    struct Axis {
        bool inside;
        // True only if both neighbours are in the window; `first` and `second` may index outside
        // it otherwise.
        bool inWindow;
        // Counted from the start of the window, not of the level, so they index the channel arrays
        // directly.
        int32_t first, second;
        double weight;
    };
    const auto &src = m_visitor.m_src;
    const RasterReadWindow &window = *m_window;
    auto axis = [](double offset, double pixel, int32_t size, int32_t windowFirst,
                   int32_t windowLast, bool inside) {
        if (!inside)
            return Axis{false, false, 0, 0, 0.0};
        const double u = offset / std::fabs(pixel) - 0.5;
        const int32_t i = Clamp(static_cast<int32_t>(u), 0, std::max(0, size - 2));
        const int32_t i1 = std::min(i + 1, size - 1);
        Axis a{inside, i >= windowFirst && i1 <= windowLast, i - windowFirst, i1 - windowFirst,
               std::clamp(u - i, 0.0, 1.0)};
        return a;
    };
    std::vector<Axis> columnAxes(columns);
    for (int32_t c = 0; c < columns; ++c)
        columnAxes[c] = axis(xs[c] - src.west, m_levelXPixel, m_levelWidth, window.firstColumn,
                             window.lastColumn, xs[c] >= src.west && xs[c] <= src.east);
    std::vector<Axis> rowAxes(rows);
    for (int32_t r = 0; r < rows; ++r)
        rowAxes[r] = axis(src.north - ys[r], m_levelYPixel, m_levelHeight, window.firstRow,
                          window.lastRow, ys[r] <= src.north && ys[r] >= src.south);

    const float *channels[3] = {window.red.data(), window.green.data(), window.blue.data()};
    ChannelScale scales[3];
    bool hasNoData[3];
    float noData[3];
    for (int32_t channel = 0; channel < 3; ++channel) {
        scales[channel] = ScaleOf(channel);
        const CRasterVisitor::Band &band = m_visitor.m_bands[m_bands[channel]];
        hasNoData[channel] = band.hasNoData;
        noData[channel] = static_cast<float>(band.noData);
    }
    const size_t stride = static_cast<size_t>(window.Width());
    PairScale pairScale;
    // The channel order repeats every three values while the vectors hold two, so k = 0, 1, 2
    // picks channels (0 1), (2 0) and (1 2).
    for (int32_t k = 0; k < 3; ++k) {
        const ChannelScale &first = scales[(2 * k) % 3];
        const ChannelScale &second = scales[(2 * k + 1) % 3];
        // _mm_set_pd takes the high lane first, hence the second channel before the first.
        pairScale.minimum[k] = _mm_set_pd(second.minimum, first.minimum);
        pairScale.factor[k] = _mm_set_pd(second.factor, first.factor);
    }

    // A window line blended across the columns once serves every output row
    // that lies between it and its neighbour: when a tile magnifies the
    // source, consecutive rows share both lines, and the arithmetic stays
    // the one SampleBilinear does, so the bytes are the same.
    struct Line {
        // Matches no window row, as those start at 0, so an unused line is not mistaken for a
        // filled one.
        int32_t source = -1;
        std::vector<float> values;   // three channels per column
        std::vector<uint8_t> noData; // bit per channel: a corner holds no data
    };
    Line lines[2];
    // The columns inside the raster and the window lie in one run (both
    // tests are monotonic along the axis); over that run a tile of bands
    // without no-data values needs neither test nor flag per column.
    int32_t runBegin = 0;
    while (runBegin < columns && !(columnAxes[runBegin].inside && columnAxes[runBegin].inWindow))
        ++runBegin;
    int32_t runEnd = runBegin;
    while (runEnd < columns && columnAxes[runEnd].inside && columnAxes[runEnd].inWindow)
        ++runEnd;
    // Checks that no usable column follows the run. If one did, the shortcut below would miss it,
    // so the general path is taken for the whole tile.
    bool oneRun = true;
    for (int32_t c = runEnd; c < columns && oneRun; ++c)
        oneRun = !(columnAxes[c].inside && columnAxes[c].inWindow);
    const bool plainRun = oneRun && !hasNoData[0] && !hasNoData[1] && !hasNoData[2];
    // Columns off the raster or the window keep whatever their slots held, so readers must test
    // `inside` and `inWindow` before using a column of a line.
    auto fill = [&](Line &line, int32_t source) {
        line.source = source;
        line.values.resize(static_cast<size_t>(columns) * 3);
        line.noData.resize(static_cast<size_t>(columns));
        const size_t base = static_cast<size_t>(source) * stride;
        if (plainRun) {
            std::fill(line.noData.begin(), line.noData.end(), uint8_t(0));
            const float *red = channels[0] + base;
            const float *green = channels[1] + base;
            const float *blue = channels[2] + base;
            float *out = line.values.data();
            for (int32_t c = runBegin; c < runEnd; ++c) {
                const Axis &column = columnAxes[c];
                const double fx = column.weight;
                const double gx = 1.0 - fx;
                float *value = out + static_cast<size_t>(c) * 3;
                value[0] = static_cast<float>(gx * red[column.first] + fx * red[column.second]);
                value[1] =
                    static_cast<float>(gx * green[column.first] + fx * green[column.second]);
                value[2] = static_cast<float>(gx * blue[column.first] + fx * blue[column.second]);
            }
            return;
        }
        for (int32_t c = 0; c < columns; ++c) {
            const Axis &column = columnAxes[c];
            if (!column.inside || !column.inWindow)
                continue;
            const double fx = column.weight;
            const double gx = 1.0 - fx;
            uint8_t flags = 0;
            float *out = &line.values[static_cast<size_t>(c) * 3];
            for (int32_t channel = 0; channel < 3; ++channel) {
                const float a = channels[channel][base + column.first];
                const float b = channels[channel][base + column.second];
                // Either corner marks the channel: red sets bit 0, green bit 1, blue bit 2. The
                // blended value is still stored but must be ignored when its bit is set.
                if (hasNoData[channel] && (a == noData[channel] || b == noData[channel]))
                    flags |= static_cast<uint8_t>(1u << channel);
                out[channel] = static_cast<float>(gx * a + fx * b);
            }
            line.noData[c] = flags;
        }
    };
    auto lineOf = [&](int32_t source, const Line *keep) -> const Line & {
        for (Line &line : lines)
            if (line.source == source)
                return line;
        Line &line = keep == &lines[0] ? lines[1] : lines[0];
        fill(line, source);
        return line;
    };

    for (int32_t r = 0; r < rows; ++r) {
        const Axis &row = rowAxes[r];
        uint8_t *pixels = rgba + static_cast<size_t>(r) * columns * 4;
        if (!row.inside) {
            std::memset(pixels, 0, static_cast<size_t>(columns) * 4);
            empty += columns;
            continue;
        }
        const Line *upper = nullptr;
        const Line *lower = nullptr;
        if (row.inWindow) {
            upper = &lineOf(row.first, nullptr);
            // Passing `upper` protects it from being overwritten. On a level one pixel high both
            // calls return the same line.
            lower = &lineOf(row.second, upper);
        }
        const double fy = row.weight;
        const double gy = 1.0 - fy;
        // The plain run in pairs; the columns before and after it (off the
        // raster or the window) go the general way below.
        int32_t skipBegin = columns, skipEnd = columns;
        if (plainRun && row.inWindow && runEnd > runBegin) {
            const float *top = upper->values.data();
            const float *bottom = lower->values.data();
            int32_t c = runBegin;
            // A run of columns 3 to 7 goes as (3, 4) and (5, 6); column 7 is left for the scalar
            // step below.
            for (; c + 1 < runEnd; c += 2)
                BlendPair(top + static_cast<size_t>(c) * 3, bottom + static_cast<size_t>(c) * 3,
                          gy, fy, pairScale, pixels + static_cast<size_t>(c) * 4);
            if (c < runEnd) {
                const float *t = top + static_cast<size_t>(c) * 3;
                const float *b = bottom + static_cast<size_t>(c) * 3;
                uint8_t *pixel = pixels + static_cast<size_t>(c) * 4;
                pixel[0] = ScaleWith(scales[0], gy * t[0] + fy * b[0]);
                pixel[1] = ScaleWith(scales[1], gy * t[1] + fy * b[1]);
                pixel[2] = ScaleWith(scales[2], gy * t[2] + fy * b[2]);
                pixel[3] = 255;
            }
            // Both stay at `columns` when no run was drawn, so the loop below then visits every
            // column.
            skipBegin = runBegin;
            skipEnd = runEnd;
        }
        for (int32_t c = 0; c < columns; ++c) {
            if (c == skipBegin) {
                // The loop's own increment moves on to skipEnd.
                c = skipEnd - 1;
                continue;
            }
            const Axis &column = columnAxes[c];
            uint8_t *pixel = pixels + static_cast<size_t>(c) * 4;
            if (!column.inside) {
                std::memset(pixel, 0, 4);
                ++empty;
                continue;
            }
            // SampleBilinear finds the same pixels missing from the window and reads them from the
            // file.
            if (!row.inWindow || !column.inWindow) {
                samplePoint(c, r);
                continue;
            }
            // The flags of both lines together cover all four corners of the sample.
            const uint8_t flags = upper->noData[c] | lower->noData[c];
            const float *top = &upper->values[static_cast<size_t>(c) * 3];
            const float *bottom = &lower->values[static_cast<size_t>(c) * 3];
            // The pair needs a neighbour that is usable in all channels; otherwise this column is
            // finished alone and the neighbour gets its own turn.
            if (flags == 0 && c + 1 < columns) {
                const Axis &next = columnAxes[c + 1];
                if (next.inside && next.inWindow &&
                    (upper->noData[c + 1] | lower->noData[c + 1]) == 0) {
                    BlendPair(top, bottom, gy, fy, pairScale, pixel);
                    // Steps over the second pixel of the pair; the loop increment covers the
                    // first.
                    ++c;
                    continue;
                }
            }
            if (flags == 0) {
                pixel[0] = ScaleWith(scales[0], gy * top[0] + fy * bottom[0]);
                pixel[1] = ScaleWith(scales[1], gy * top[1] + fy * bottom[1]);
                pixel[2] = ScaleWith(scales[2], gy * top[2] + fy * bottom[2]);
                pixel[3] = 255;
                continue;
            }
            // Some channels lack data: those become 0 and the others are scaled, and the pixel
            // stays opaque as long as one channel is valid.
            bool anyValid = false;
            for (int32_t channel = 0; channel < 3; ++channel) {
                if (flags & (1u << channel)) {
                    pixel[channel] = 0;
                    continue;
                }
                pixel[channel] = ScaleWith(scales[channel], gy * top[channel] + fy * bottom[channel]);
                anyValid = true;
            }
            if (anyValid) {
                pixel[3] = 255;
            } else {
                std::memset(pixel, 0, 4);
                ++empty;
            }
        }
    }
    return empty;
}
