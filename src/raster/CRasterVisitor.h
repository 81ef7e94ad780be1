#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gdal.h>

#include "core/Export.h"
#include "core/LogFile.h"
#include "raster/RasterTypes.h"

class GDALDataset;
class GDALRasterBand;
class GDALColorTable;
class RasterReprojector;

// One GDAL raster as the engine reads it: its source grid (the raster's own
// units), its destination grid (geographic WGS 84 degrees, after reprojection
// when the raster is in another system), its bands with their statistics,
// no-data values and overviews. Errors that end an operation are thrown as a
// `long` result code after the error type and last message are set.
//
// The tiling code and the raster handle read the grids and band tables
// directly. A visitor is used by one thread at a time.
class ORBELUNE_API CRasterVisitor {
public:
    static constexpr int32_t kMaxBands = 16;
    static constexpr int32_t kMaxOverviews = 30;

    struct Band {
        GDALRasterBand *band = nullptr;
        GDALDataType dataType = GDT_Unknown;
        bool hasNoData = false;
        // Held at 32-bit float precision, as GDAL's readers compare it.
        double noData = 0.0;
        GDALColorTable *colorTable = nullptr;
        double maximum = 255.0;
        double minimum = 0.0;
        double mean = 0.0;
        double stdDev = 0.0;
        bool statisticsValid = false;
        int32_t overviewCount = 0;
        GDALRasterBand *overviews[kMaxOverviews] = {};
    };

    // A raster grid: pixel sizes, bounds (west < east; north > south for
    // north-up rasters with a negative y pixel size) and pixel counts.
    struct Grid {
        double xPixel = 0.0;
        double yPixel = 0.0;
        double west = 0.0;
        double north = 0.0;
        double east = 0.0;
        double south = 0.0;
        int32_t width = 0;
        int32_t height = 0;
    };

    // Process-wide GDAL set-up, counted so that nested users set it up once.
    // Registers GDAL's drivers and sets the options the raster access relies
    // on: reduced-resolution overviews used; with GDAL logging on, GDAL's
    // debug messages with time stamps in "gdal.log" of the engine's "logs"
    // folder (owner-only, capped and rotated like the engine's logs). The
    // installed GDAL data folder is kept.
    static void RegisterGDALRaster();
    // Off by default: the log names every file and server GDAL touches. Takes
    // effect at the next first registration.
    static void SetGDALLogging(bool on);
    static std::wstring GDALLogFileName();
    // Tears GDAL down when the count drops to 0 or below.
    static void DestroyGDALRaster();
    static int32_t RegistrationCount();

    explicit CRasterVisitor(ERasterFunc purpose = RasterFuncEngine);
    ~CRasterVisitor();
    CRasterVisitor(const CRasterVisitor &) = delete;
    CRasterVisitor &operator=(const CRasterVisitor &) = delete;

    // Opens the raster read-only and reads its information; throws the
    // result codes of RasterTypes.h. Both grids are the source grid after it.
    bool Open(const std::wstring &path);
    void Close();
    // Opens the same path again (after an update-mode build) and refreshes
    // the band handles, overviews and colour tables; the rest is kept.
    bool Reopen();
    // A dataset kept open under its path until CloseEx; null when it does not
    // open (logged, nothing thrown).
    GDALDataset *OpenEx(const std::wstring &path);
    void CloseEx();

    ERasterErrorType GetLastErrorType() const { return m_lastErrorType; }
    std::wstring GetLastErrorMsg() const { return m_lastErrorMessage; }
    const std::wstring &GetPath() const { return m_path; }
    const std::wstring &GetDriverName() const { return m_driverName; }
    GDALDataset *GetDataset() const { return m_dataset; }
    LogFile &GetLog() { return m_log; }
    ERasterFunc GetPurpose() const { return m_purpose; }

    bool IsNoDataValue(int32_t band, double value) const;
    bool IsInTheDstExtent(double x, double y) const;
    bool IsIntersect(const RasterExtent &extent) const;
    // Turns destination pixel sizes (degrees) into source units; unchanged
    // without reprojection.
    void Convert2SrcResolution(double &x, double &y) const;
    void Pixel2Geo(double px, double py, double &x, double &y) const;
    void Geo2Pixel(double x, double y, double &px, double &py) const;
    static double GetRasterDataTypeMaximum(GDALDataType type);
    static double GetRasterDataTypeMinimum(GDALDataType type);

    // Decides whether the raster is reprojected and fixes the destination
    // grid. With the chooser allowed, an unknown reference asks the host's
    // coordinate-system chooser; throws kRasterUnknownReference otherwise.
    bool SetSpatialReference(const std::string &wkt, bool chooserAllowed);
    bool IsWKTValid(const std::string &wkt) const;
    static bool IsWGS84(const std::string &wkt);
    static bool IsSameCoordAsMain(const std::string &wkt);
    bool ApplyTransformToGeoExtent();
    // Turns an extent in degrees into source units in place (sampling its
    // border through the inverse transformation); true unchanged without
    // reprojection.
    bool ComputeSrcExtent(RasterExtent &extent) const;
    int32_t ComputeRasterMaxLevel(double levelZeroPixel);
    int32_t ComputeRasterMinLevel(double levelZeroPixel);
    // Georeferencing the caller supplies (source bounds in raster units).
    bool SetExtent(double west, double north, double east, double south);
    void SetGeoTransformBySrcExtent();
    // Georeferencing laid over the raster's own (a plain image stretched over
    // the globe): source bounds from it, snapped like the dataset's.
    void SetGeoTransform(const double geoTransform[6]);
    // Purpose 1 only: source bounds again from the geo-transform, copied to
    // the destination grid.
    void ReGetSrcExtent();
    void GetBandStatistics(int32_t band, bool approximate, bool forced);

    // Builds reduced-resolution overviews once and records them in the
    // ".rrdaux" side file; true when usable overviews exist afterwards.
    bool BuildOverviews();
    static std::wstring RrdauxPath(const std::wstring &rasterPath);
    // Overview factors for a raster of that size: powers of two from 4 (2
    // for "GeoRaster") until the coarsest is at most 256 pixels, at most 30.
    static std::vector<int> OverviewFactors(int32_t width, int32_t height,
                                            const std::wstring &driverName);
    // "MODE" for a single-band palette raster (averaged indices mean nothing),
    // "AVERAGE" otherwise.
    static std::string OverviewResampling(int32_t bandCount, bool hasColorTable);

    // Where the reprojector comes from when the raster needs one; a test
    // hands in its own (for instance one whose transformation fails).
    void SetReprojector(std::unique_ptr<RasterReprojector> reprojector);
    RasterReprojector *GetReprojector() const { return m_reprojector.get(); }

    // Read by the tiling code and the raster handle.
    double m_geoTransform[6] = {0, 1, 0, 0, 0, 1};
    Grid m_src;
    std::string m_wkt;
    int32_t m_bandCount = 0;
    Band m_bands[kMaxBands];
    bool m_useGdalOverviews = true;
    bool m_hasOverviews = false;
    bool m_reproject = false;
    Grid m_dst;
    int32_t m_maxLevel = 0;
    int32_t m_minLevel = 0;

private:
    [[noreturn]] void Fail(ERasterErrorType type, long code, const std::wstring &message);
    void ReadDatasetInformation();
    void ReadBandInformation(int32_t index);
    void RefreshBandHandles();
    bool DecodesOwnResolutions() const;
    void ComputeSourceBounds();
    bool IsRrdFileValid(const std::wstring &sidePath, int32_t &bandCount,
                        std::vector<int32_t> &bands) const;
    void WriteRrdauxFile(const std::wstring &sidePath, int32_t bandCount,
                         const std::vector<int32_t> &bands) const;
    bool OpenDataset(bool update);

    ERasterFunc m_purpose;
    std::wstring m_openedPath;
    std::wstring m_path;
    LogFile m_log;
    ERasterErrorType m_lastErrorType = RasterErrorNone;
    std::wstring m_lastErrorMessage;
    std::wstring m_driverName;
    GDALDataset *m_dataset = nullptr;
    std::unique_ptr<RasterReprojector> m_reprojector;
    std::map<std::wstring, GDALDataset *> m_extraDatasets;
};
