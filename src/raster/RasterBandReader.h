#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "raster/RasterTypes.h"

class CRasterVisitor;
class GDALRasterBand;

// The part of a raster level read for one request: red, green and blue as
// 32-bit floats, row-major, one value per window pixel.
struct RasterReadWindow {
    // Inclusive, in pixels of the chosen level.
    int32_t firstColumn = 0;
    int32_t firstRow = 0;
    int32_t lastColumn = -1;
    int32_t lastRow = -1;
    bool loaded = false;
    std::vector<float> red;
    std::vector<float> green;
    std::vector<float> blue;

    int32_t Width() const { return lastColumn - firstColumn + 1; }
    bool Contains(int32_t column, int32_t row) const {
        return loaded && column >= firstColumn && column <= lastColumn && row >= firstRow &&
               row <= lastRow;
    }
};

// Reads red, green and blue samples of a raster for one tile or image
// request: picks the resolution level closest to the request's pixel size,
// reads a window of it once and interpolates in it. Samples outside the
// window read their pixels directly at full resolution.
class RasterBandReader {
public:
    RasterBandReader(CRasterVisitor &visitor, int32_t red, int32_t green, int32_t blue);

    // Pixel sizes in degrees. False when the bands' overviews disagree; the
    // samples then read full resolution directly.
    bool ChooseLevel(double xSize, double ySize);
    bool IsLevelChosen() const { return m_levelChosen; }
    // The window covering an extent in degrees (clipped to the raster, plus
    // one level pixel around); false (and a raster-log record) when it cannot
    // be read.
    bool LoadWindow(const RasterExtent &extent);

    // A sample at (x, y) in raster units, scaled to bytes; a channel touching
    // a no-data value is 0. False when no channel is valid or the point is
    // outside the raster.
    bool SampleBilinear(double x, double y, uint8_t rgb[3]);
    bool SampleNearest(double x, double y, uint8_t rgb[3]);
    // SampleBilinear over a regular grid (columns at xs, rows at ys, raster
    // units) into RGBA pixels, row-major (an empty pixel all zero); the
    // weights of each column and row are worked out once. Returns the count
    // of empty pixels.
    int32_t SampleGridBilinear(const std::vector<double> &xs, const std::vector<double> &ys,
                               uint8_t *rgba);

    int32_t GetOverviewIndex(int32_t band) const { return m_overview[band]; }
    const RasterReadWindow *GetWindow() const { return m_window.get(); }

private:
    struct Values {
        float channel[3][4]; // per channel up to 4 values (2 x 2)
    };
    GDALRasterBand *LevelBand(int32_t band) const;
    bool ComputeWindow(const RasterExtent &source, int32_t window[4], int32_t buffer[4]) const;
    bool ReadWindow(const int32_t source[4], const int32_t buffer[4]);
    // count x count values at full resolution (palette mapped); false on a
    // read failure.
    bool ReadDirect(int32_t column, int32_t row, int32_t columns, int32_t rows, Values &values);
    // Channel values to bytes: (value - minimum) x factor, clamped.
    struct ChannelScale {
        double minimum;
        double factor;
    };
    ChannelScale ScaleOf(int32_t channel) const;
    static uint8_t ScaleWith(const ChannelScale &scale, double value) {
        // min/max rather than std::clamp: the compiler keeps them free of
        // branches, which the per-pixel loops of a tile feel.
        return static_cast<uint8_t>(
            std::min(std::max((value - scale.minimum) * scale.factor, 0.0), 255.0));
    }
    uint8_t Scale(int32_t channel, double value) const;
    bool IsPalette() const;

    CRasterVisitor &m_visitor;
    int32_t m_levelWidth = 0;
    int32_t m_levelHeight = 0;
    double m_levelXPixel = 0.0;
    double m_levelYPixel = 0.0;
    bool m_levelChosen = false;
    int32_t m_overview[16];
    int32_t m_bands[3];
    std::unique_ptr<RasterReadWindow> m_window;
};
