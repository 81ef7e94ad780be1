/*
 * Wraps one GDAL dataset and describes it by two grids: m_src in the raster's own coordinates and
 * m_dst in the main coordinate system. Open reads size, bounds, bands and statistics and makes
 * both grids equal; SetSpatialReference then decides whether a reprojector is needed and refills
 * m_dst, on which extent tests, levels and pixel conversions work. Band and overview handles
 * belong to the open dataset, so a reopen, as in BuildOverviews, must fetch them again. Errors met
 * while opening leave through Fail as a thrown code. GDAL itself is registered process-wide and
 * counted.
 */
#include "raster/CRasterVisitor.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/MainCoordinateSystem.h"
#include "platform/azmerot/Azmerot.h"
#include "platform/file/File.h"
#include "platform/gdalbuild/RasterCatalog.h"
#include "platform/module/HostModule.h"
#include "platform/text/Utf16.h"
#include "raster/RasterHost.h"
#include "raster/RasterReprojector.h"

using platform::Utf8ToWide;
using platform::WideToUtf8;

namespace {

// Number of registrations in force: the first one sets GDAL up, and the matching last
// DestroyGDALRaster takes it down.
int32_t g_registrationCount = 0;

constexpr double kSnapTolerance = 1e-6;
// Slack in degrees for extents computed by a transform, which rarely land exactly on 180 or 90.
constexpr double kGlobeTolerance = 0.000001;
// Every flag of the log's prefix but the quoted form: time, level, thread id.
constexpr int32_t kRasterLogFormat = ~static_cast<int32_t>(LogFormatQuoted);

// The side file recording which bands the engine built overviews for.
constexpr char kRrdauxMagic[8] = {'R', 'R', 'D', 'A', 'U', 'X', 0, 0};
constexpr uint8_t kRrdauxVersion[5] = {1, 0, 0, 0, 1};
constexpr char kRrdauxResampling[] = "AVERAGE";
constexpr size_t kRrdauxResamplingSize = 20;
// 8 bytes of magic, 5 of version and 20 of resampling name. The band count follows as 4 more
// bytes.
constexpr size_t kRrdauxHeaderSize = 33;
// Three single bytes, five bytes of padding, then the no-data double at offset 8.
constexpr size_t kRrdauxBandRecordSize = 16;

// Band numbers start at 1 here, as in GDAL. The struct is packed into bytes by hand, so its memory
// layout does not matter to the file.
struct RrdauxBandRecord {
    uint8_t band = 0;
    uint8_t built = 0;
    uint8_t hasNoData = 0;
    double noData = 0.0;
};

// The name GDAL opens. Text crossing to GDAL (paths, WKT, subdataset names,
// documents) is UTF-8, as GDAL on Linux expects; through an 8-bit code page a
// path with characters outside it would not open. A file path is in native
// form; a web-map document (XML text) goes as it is.
std::string GdalName(const std::wstring &name) {
    return !name.empty() && name[0] == L'<' ? WideToUtf8(name) : platform::ToNativePath(name);
}

std::filesystem::path FilePath(const std::wstring &path) {
    return std::filesystem::path(platform::ToNativePath(path));
}

// Pulls 179.9999999 to exactly 180. IsWKTValid compares WGS 84 bounds with the globe without
// tolerance, so a rounding error in the file would otherwise rule the raster out.
double SnapTo(double value, double target) {
    return std::fabs(value - target) < kSnapTolerance ? target : value;
}

// Sign rule of the source bounds: west < east, north > south, pixel sizes
// following.
void NormaliseBounds(CRasterVisitor::Grid &grid) {
    // Out-of-order bounds are mirrored about zero, not swapped. A 100 row raster with no
    // georeference has north 0, south 100 and pixel 1; it becomes north 0, south -100 and pixel
    // -1.
    if (grid.east < grid.west) {
        grid.west = -grid.west;
        grid.east = -grid.east;
        grid.xPixel = -grid.xPixel;
    }
    if (grid.south > grid.north) {
        grid.north = -grid.north;
        grid.south = -grid.south;
        grid.yPixel = -grid.yPixel;
    }
}

// GDAL 3 would otherwise follow the authority's axis order, which for many geographic systems is
// latitude first. The code here passes x as longitude and y as latitude.
bool ImportReference(OGRSpatialReference &reference, const std::string &wkt) {
    if (reference.SetFromUserInput(wkt.c_str()) != OGRERR_NONE)
        return false;
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return true;
}

bool IsByteBandType(GDALDataType type) {
    return type == GDT_Byte;
}

std::string ReadPrjFirstLine(const std::wstring &rasterPath) {
    std::filesystem::path prj = FilePath(rasterPath);
    prj.replace_extension(".prj");
    std::ifstream in(prj, std::ios::binary);
    if (!in)
        return {};
    std::string line;
    std::getline(in, line);
    // The file is read in binary, so the carriage return of a Windows line end is still there.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > 1023)
        line.resize(1023);
    return line;
}

std::atomic<bool> g_gdalLogWanted{false};
CPLErrorHandler g_previousGdalHandler = nullptr;
constexpr const wchar_t *kGdalLogName = L"gdal.log";

LogFile &GdalLog() {
    // Built on first use, so GDAL messages can arrive before or after the log is opened; until
    // then IsOpen is false and they are dropped.
    static LogFile log;
    return log;
}

// GDAL's messages of any thread; dropped while the GDAL log is off.
void CPL_STDCALL GdalLogHandler(CPLErr level, CPLErrorNum, const char *message) {
    LogFile &log = GdalLog();
    if (!message || !log.IsOpen())
        return;
    // Failures and fatal errors fall to the last case and are logged as errors.
    const int32_t logLevel = level == CE_Debug     ? LogLevelDebug
                             : level == CE_Warning ? LogLevelWarn
                             : level == CE_None    ? LogLevelInfo
                                                   : LogLevelError;
    log.WriteLine(Utf8ToWide(message).c_str(), logLevel, true);
}

// GDAL's progress callback: returning FALSE would cancel the overview build.
int CPL_STDCALL AlwaysContinue(double, const char *, void *) {
    return TRUE;
}

} // namespace

// ---------------------------------------------------------------------------
// Process-wide set-up

void CRasterVisitor::RegisterGDALRaster() {
    if (g_registrationCount >= 1) {
        ++g_registrationCount;
        return;
    }
    GDALAllRegister();
    // The raster catalogs of raster databases open through our own driver.
    gdalbuild::RegisterRasterCatalogDriver();
    g_registrationCount = 1;
    // GDAL's own data folder is the one installed with it: it finds it by
    // itself, so GDAL_DATA stays as the environment has it.
    // GDAL's debug output names every file and server it touches and grows
    // without bound: it is written only when the host asked for it, into an
    // engine log (owner-only, capped), never through GDAL's own CPL_LOG file.
    // The process-wide handler, not a pushed one: pushed handlers belong to
    // the pushing thread, and loader threads talk to GDAL too.
    g_previousGdalHandler = CPLSetErrorHandler(GdalLogHandler);
    // The flag is read only here, at the first registration, so SetGDALLogging must be called
    // before it to have an effect.
    if (g_gdalLogWanted.load()) {
        CPLSetConfigOption("CPL_DEBUG", "ON");
        CPLSetConfigOption("CPL_TIMESTAMP", "ON");
        GdalLog().OpenAt(LogFile::GetLogDirectory() + L"/" + kGdalLogName, kRasterLogFormat,
                         LogLevelDebug);
    }
    // Both options make GDAL keep the overviews it builds in separate files in the .rrd/.aux form,
    // not in its usual .ovr.
    CPLSetConfigOption("HFA_USE_RRD", "YES");
    CPLSetConfigOption("USE_RRD", "YES");
    CPLDebug("RegisterGDALRaster()", "Start");
}

void CRasterVisitor::DestroyGDALRaster() {
    if (--g_registrationCount > 0)
        return;
    // Reached by the last user only. The closing debug message is sent while our handler is still
    // installed, so it can reach the log; only then is the previous handler put back and the log
    // closed.
    GDALDestroyDriverManager();
    CPLDebug("DestroyGDALRaster()", "End");
    CPLSetErrorHandler(g_previousGdalHandler);
    g_previousGdalHandler = nullptr;
    GdalLog().Close();
    CPLFreeConfig();
}

void CRasterVisitor::SetGDALLogging(bool on) {
    g_gdalLogWanted = on;
}

std::wstring CRasterVisitor::GDALLogFileName() {
    return LogFile::GetLogDirectory() + L"/" + kGdalLogName;
}

int32_t CRasterVisitor::RegistrationCount() {
    return g_registrationCount;
}

// ---------------------------------------------------------------------------
// Lifecycle

CRasterVisitor::CRasterVisitor(ERasterFunc purpose) : m_purpose(purpose) {}

CRasterVisitor::~CRasterVisitor() {
    // The reprojector was initialised with the dataset's handle, so it goes before the dataset is
    // closed.
    m_reprojector.reset();
    if (m_dataset) {
        GDALClose(m_dataset);
        m_dataset = nullptr;
    }
    m_log.Close();
}

// Never returns: it logs, keeps type and message for the caller to query, then throws the code as
// a long. Callers rely on this and use the checked value right after the call.
void CRasterVisitor::Fail(ERasterErrorType type, long code, const std::wstring &message) {
    m_log.WriteLine(message.c_str(), LogLevelError, true);
    m_lastErrorType = type;
    m_lastErrorMessage = message;
    throw code;
}

// Leaves m_dataset null on failure. Expects the previous dataset to be closed already, since the
// pointer is simply overwritten.
bool CRasterVisitor::OpenDataset(bool update) {
    m_dataset = GDALDataset::FromHandle(
        GDALOpen(GdalName(m_path).c_str(), update ? GA_Update : GA_ReadOnly));
    return m_dataset != nullptr;
}

// Returns true or throws; false is not used. Afterwards the destination grid is just a copy of the
// source, and SetSpatialReference has to run before m_dst can be taken as degrees.
bool CRasterVisitor::Open(const std::wstring &path) {
    m_log.OpenLogFile(kLogModuleWord, L"Raster", 0, kRasterLogFormat, 0);
    m_openedPath = path;
    m_path = path;
    m_log.WriteLine(path.c_str(), LogLevelInfo, true);
    if (m_dataset) {
        GDALClose(m_dataset);
        m_dataset = nullptr;
    }
    if (!OpenDataset(false))
        Fail(RasterErrorOpen, kRasterOpenFailed, L"Unable to open \"" + m_path + L"\"");
    ReadDatasetInformation();
    m_dst = m_src;
    m_reproject = false;
    return true;
}

void CRasterVisitor::Close() {
    if (m_dataset) {
        GDALClose(m_dataset);
        m_dataset = nullptr;
        m_log.WriteLine(m_path.c_str(), LogLevelInfo, true);
    }
}

// Gives a fresh handle on the same path while bounds, reference, statistics and no-data values
// stay as they were. Only the band, overview and colour table handles are fetched again, because
// the old ones died with the old dataset.
bool CRasterVisitor::Reopen() {
    Close();
    if (!OpenDataset(false))
        return false;
    RefreshBandHandles();
    return true;
}

// Each path is opened once and kept until CloseEx. The pointer is owned by the visitor, so callers
// must not close it. A failure is logged and not remembered, so the next call tries again.
GDALDataset *CRasterVisitor::OpenEx(const std::wstring &path) {
    const auto found = m_extraDatasets.find(path);
    if (found != m_extraDatasets.end())
        return found->second;
    GDALDataset *dataset = GDALDataset::FromHandle(GDALOpen(GdalName(path).c_str(), GA_ReadOnly));
    if (!dataset) {
        m_log.Error(L"Unable to open \"%s\"", path.c_str());
        return nullptr;
    }
    m_extraDatasets.emplace(path, dataset);
    return dataset;
}

void CRasterVisitor::CloseEx() {
    for (auto &[path, dataset] : m_extraDatasets)
        GDALClose(dataset);
    m_extraDatasets.clear();
}

// ---------------------------------------------------------------------------
// Dataset information

void CRasterVisitor::ComputeSourceBounds() {
    m_src.xPixel = m_geoTransform[1];
    m_src.yPixel = m_geoTransform[5];
    m_src.west = SnapTo(m_geoTransform[0], -180.0);
    m_src.north = SnapTo(m_geoTransform[3], 90.0);
    // Computed from the west already snapped, so a tiny offset in the origin does not travel to
    // the opposite edge.
    m_src.east = SnapTo(m_src.west + m_src.width * m_src.xPixel, 180.0);
    m_src.south = SnapTo(m_src.north + m_src.height * m_src.yPixel, -90.0);
    NormaliseBounds(m_src);
}

void CRasterVisitor::ReadDatasetInformation() {
    GDALDriver *driver = m_dataset->GetDriver();
    m_driverName = driver ? Utf8ToWide(driver->GetDescription()) : std::wstring();
    m_src.width = m_dataset->GetRasterXSize();
    m_src.height = m_dataset->GetRasterYSize();
    // With no georeference one pixel counts as one unit, so the bounds are the raster's size in
    // pixels.
    if (m_dataset->GetGeoTransform(m_geoTransform) != CE_None) {
        const double identity[6] = {0, 1, 0, 0, 0, 1};
        std::copy(identity, identity + 6, m_geoTransform);
    }
    // The grids store only an origin and two pixel sizes, which cannot express a rotated raster.
    if (m_geoTransform[2] != 0.0 || m_geoTransform[4] != 0.0)
        Fail(RasterErrorRotation, kRasterRotation,
             L"GeoReference of the raster \"" + m_path +
                 L"\" contains rotation or skew. Such raster is not supported.");
    ComputeSourceBounds();

    const char *projection = m_dataset->GetProjectionRef();
    m_wkt = projection ? projection : "";
    if (m_wkt.empty())
        m_wkt = ReadPrjFirstLine(m_path);

    // Bands beyond kMaxBands are ignored, as m_bands has no room for them.
    m_bandCount = std::min(m_dataset->GetRasterCount(), kMaxBands);
    if (m_bandCount == 0)
        Fail(RasterErrorNoBand, kRasterNoBand, L"None band in the raster \"" + m_path + L"\"");
    for (int32_t i = 0; i < m_bandCount; ++i)
        ReadBandInformation(i);
    // Must follow the loop above: ReadBandInformation resets each entry, overview list included,
    // and this fills the lists that the next line tests.
    RefreshBandHandles();

    m_hasOverviews = m_bands[0].overviewCount > 0;
    if (DecodesOwnResolutions()) {
        m_useGdalOverviews = false;
        m_hasOverviews = true;
    } else {
        m_useGdalOverviews = m_hasOverviews;
    }

    // Only the first band's type decides. GDAL numbers the types from byte to 64-bit float in one
    // run, with the complex types after it, so the range test refuses unknown and complex data.
    const GDALDataType first = m_bands[0].dataType;
    if (first < GDT_Byte || first > GDT_Float64)
        Fail(RasterErrorDataType, kRasterDataTypeNotSupported,
             L"The raster \"" + m_path + L"\" data type is not supported ");
}

void CRasterVisitor::ReadBandInformation(int32_t index) {
    // GDAL counts bands from 1, m_bands from 0.
    GDALRasterBand *band = m_dataset->GetRasterBand(index + 1);
    if (!band)
        Fail(RasterErrorNoBand, kRasterNoBand, L"Get band information error \"" + m_path + L"\"");
    Band &entry = m_bands[index];
    entry = Band{};
    entry.band = band;
    entry.dataType = band->GetRasterDataType();
    // Approximate statistics are enough. For byte bands GDAL is not forced to scan the pixels, so
    // without stored statistics they usually fall back to a range such as 0 to 255.
    GetBandStatistics(index, true, !IsByteBandType(entry.dataType));
    int hasNoData = FALSE;
    const double noData = band->GetNoDataValue(&hasNoData);
    entry.hasNoData = hasNoData != FALSE;
    // Rounded to float so that the exact comparison in IsNoDataValue matches samples that passed
    // through float: 0.1 is kept as 0.10000000149, which is what such a sample widens to.
    entry.noData = entry.hasNoData ? static_cast<double>(static_cast<float>(noData)) : 0.0;
}

void CRasterVisitor::GetBandStatistics(int32_t index, bool approximate, bool forced) {
    if (index < 0 || index >= m_bandCount || !m_bands[index].band)
        return;
    Band &entry = m_bands[index];
    double minimum = 0, maximum = 0, mean = 0, stdDev = 0;
    if (entry.band->GetStatistics(approximate, forced, &minimum, &maximum, &mean, &stdDev) ==
        CE_None) {
        entry.minimum = minimum;
        entry.maximum = maximum;
        entry.mean = mean;
        entry.stdDev = stdDev;
        entry.statisticsValid = true;
        return;
    }
    // Statistics GDAL could not give leave the band's own range, or the
    // range its data type can hold.
    CPLErrorReset();
    // The band's own maximum and minimum are asked for separately, so one may come from the band
    // and the other from the data type. Mean, deviation and statisticsValid are left as they were.
    int known = FALSE;
    const double ownMaximum = entry.band->GetMaximum(&known);
    entry.maximum = known ? ownMaximum : GetRasterDataTypeMaximum(entry.dataType);
    const double ownMinimum = entry.band->GetMinimum(&known);
    entry.minimum = known ? ownMinimum : GetRasterDataTypeMinimum(entry.dataType);
}

// Must run after each reopen, because it replaces every handle in the used entries. A band that
// cannot be fetched ends up with no overviews and no colour table.
void CRasterVisitor::RefreshBandHandles() {
    for (int32_t i = 0; i < m_bandCount; ++i) {
        Band &entry = m_bands[i];
        entry.band = m_dataset->GetRasterBand(i + 1);
        std::fill(std::begin(entry.overviews), std::end(entry.overviews), nullptr);
        entry.overviewCount = 0;
        entry.colorTable = nullptr;
        if (!entry.band)
            continue;
        // Only the last (coarsest) overviews are kept when there are more.
        const int count = entry.band->GetOverviewCount();
        // With two overviews more than kMaxOverviews this starts at index 2, and overviews[0] is
        // then GDAL's third overview.
        const int first = std::max(0, count - kMaxOverviews);
        for (int k = first; k < count; ++k)
            entry.overviews[entry.overviewCount++] = entry.band->GetOverview(k);
        entry.colorTable = entry.band->GetColorTable();
    }
    if (m_bandCount > 0)
        m_hasOverviews = m_bands[0].overviewCount > 0 || DecodesOwnResolutions();
}

bool CRasterVisitor::DecodesOwnResolutions() const {
    // Wavelet and grid drivers read any resolution themselves: GDAL's
    // overview bands are not used for them.
    return m_driverName == L"JP2ECW" || m_driverName == L"ECW" || m_driverName == L"AAIGrid" ||
           m_driverName == L"USGSDEM";
}

// Upper end of the range used when a band has neither statistics nor a maximum of its own.
// Floating point types take the default, which is far below what they can hold.
double CRasterVisitor::GetRasterDataTypeMaximum(GDALDataType type) {
    switch (type) {
    case GDT_Byte:
        return 255.0;
    case GDT_UInt16:
        return 65535.0;
    case GDT_Int16:
    case GDT_CInt16:
        return 32767.0;
    case GDT_UInt32:
        return 4294967295.0;
    case GDT_Int32:
    case GDT_CInt32:
        return 2147483647.0;
    default:
        return 4294967295.0;
    }
}

double CRasterVisitor::GetRasterDataTypeMinimum(GDALDataType type) {
    switch (type) {
    case GDT_Byte:
    case GDT_UInt16:
    case GDT_UInt32:
        return 0.0;
    case GDT_Int16:
        return -32768.0;
    case GDT_Int32:
        return -2147483648.0;
    default:
        return -4294967295.0;
    }
}

// ---------------------------------------------------------------------------
// Queries

bool CRasterVisitor::IsNoDataValue(int32_t band, double value) const {
    // An index outside the array counts as having no no-data value, so callers need not check the
    // band first.
    if (band < 0 || band >= kMaxBands)
        return false;
    return m_bands[band].hasNoData && m_bands[band].noData == value;
}

// All four edges belong to the extent.
bool CRasterVisitor::IsInTheDstExtent(double x, double y) const {
    return x >= m_dst.west && x <= m_dst.east && y >= m_dst.south && y <= m_dst.north;
}

// Extents that only share an edge count as intersecting.
bool CRasterVisitor::IsIntersect(const RasterExtent &extent) const {
    return !(m_dst.west > extent.east || m_dst.east < extent.west || m_dst.south > extent.north ||
             m_dst.north < extent.south);
}

void CRasterVisitor::Convert2SrcResolution(double &x, double &y) const {
    if (!m_reproject)
        return;
    // Keeps the number of pixels across the raster the same in both systems. If m_dst is 10
    // degrees wide and m_src 1000000 metres, a step of 0.01 degrees is 1000 steps across, so x
    // becomes 1000 metres.
    x = std::fabs(m_src.east - m_src.west) / (std::fabs(m_dst.east - m_dst.west) / x);
    y = std::fabs(m_src.north - m_src.south) / (std::fabs(m_dst.north - m_dst.south) / y);
}

void CRasterVisitor::Pixel2Geo(double px, double py, double &x, double &y) const {
    x = m_dst.west + px * m_dst.xPixel;
    // The pixel height is negative in a north-up grid, so rows grow southwards. Whole numbers are
    // pixel corners; a centre is at px + 0.5.
    y = m_dst.north + py * m_dst.yPixel;
}

void CRasterVisitor::Geo2Pixel(double x, double y, double &px, double &py) const {
    px = (x - m_dst.west) / m_dst.xPixel;
    py = (y - m_dst.north) / m_dst.yPixel;
}

// ---------------------------------------------------------------------------
// Spatial reference

void CRasterVisitor::SetReprojector(std::unique_ptr<RasterReprojector> reprojector) {
    m_reprojector = std::move(reprojector);
}

// Tries the given WKT and, if allowed, one more from the chooser dialog; it returns true or
// throws. With the main system no reprojection is used; with another one the reprojector must
// initialise and its extent must fit on the globe.
bool CRasterVisitor::SetSpatialReference(const std::string &wkt, bool chooserAllowed) {
    std::string current = wkt;
    bool chosen = false;
    for (;;) {
        if (IsWKTValid(current)) {
            if (IsSameCoordAsMain(current)) {
                m_reproject = false;
                if (ApplyTransformToGeoExtent())
                    return true;
            } else {
                if (!m_reprojector)
                    m_reprojector = std::make_unique<RasterReprojector>();
                // Passed on every try, so that the reprojector works with the current transform
                // even after SetGeoTransform replaced the one in the file.
                m_reprojector->SetSourceGeoTransform(m_geoTransform);
                if (m_reprojector->Initialise(GDALDataset::ToHandle(m_dataset), current,
                                              kMainCoordinateSystemWKT)) {
                    // Set before ApplyTransformToGeoExtent, which looks at this flag to choose
                    // between the source grid and the reprojector's grid.
                    m_reproject = true;
                    if (ApplyTransformToGeoExtent())
                        return true;
                }
            }
        }
        // The chooser is asked once: a system it gave that still does not
        // apply would fail the same way again.
        if (!chooserAllowed || chosen)
            break;
        Azmerot chooser;
        chooser.SetLanguage(RasterHost::Language());
        if (chooser.DoModal() != Azmerot::kAccepted)
            break;
        current = chooser.GetWKT();
        // The chosen text is remembered even if it then fails to apply; the wkt argument is not
        // stored here.
        m_wkt = current;
        chosen = true;
    }
    m_lastErrorType = RasterErrorUnknownReference;
    m_lastErrorMessage = L"Unknown spatial reference: " + Utf8ToWide(current.c_str());
    throw kRasterUnknownReference;
}

// A usable reference is one that GDAL can read and can transform both to the main system and back.
bool CRasterVisitor::IsWKTValid(const std::string &wkt) const {
    if (wkt.empty())
        return false;
    // Text that says WGS 84 is not believed when the bounds cannot be degrees, for example a
    // raster of 3600 columns with no georeference, which spans 0 to 3600.
    if (IsWGS84(wkt) &&
        (m_dst.west < -180.0 || m_dst.east > 180.0 || m_dst.south < -90.0 || m_dst.north > 90.0))
        return false;
    OGRSpatialReference raster;
    OGRSpatialReference main;
    if (!ImportReference(raster, wkt) || !ImportReference(main, kMainCoordinateSystemWKT))
        return false;
    OGRCoordinateTransformation *forward = OGRCreateCoordinateTransformation(&raster, &main);
    OGRCoordinateTransformation *inverse = OGRCreateCoordinateTransformation(&main, &raster);
    const bool valid = forward && inverse;
    // DestroyCT accepts null, so a direction that could not be created needs no check.
    OGRCoordinateTransformation::DestroyCT(forward);
    OGRCoordinateTransformation::DestroyCT(inverse);
    return valid;
}

bool CRasterVisitor::IsWGS84(const std::string &wkt) {
    OGRSpatialReference reference;
    if (reference.importFromWkt(wkt.c_str()) != OGRERR_NONE || !reference.IsGeographic())
        return false;
    const char *datum = reference.GetAttrValue("DATUM");
    const char *spheroid = reference.GetAttrValue("SPHEROID");
    if (!datum || !spheroid)
        return false;
    // The datum is spelt with the D_ prefix in Esri-style WKT and without it elsewhere; EQUAL
    // ignores case. Datum and spheroid must both match.
    const bool datumIsWgs84 = EQUAL(datum, "D_WGS_1984") || EQUAL(datum, "WGS_1984");
    const bool spheroidIsWgs84 = EQUAL(spheroid, "WGS_1984") || EQUAL(spheroid, "WGS 84");
    return datumIsWgs84 && spheroidIsWgs84;
}

// Compares the parsed systems, not the texts, so differently written WKT of one system still
// avoids a reprojection.
bool CRasterVisitor::IsSameCoordAsMain(const std::string &wkt) {
    if (wkt.empty())
        return false;
    OGRSpatialReference raster;
    OGRSpatialReference main;
    if (!ImportReference(raster, wkt) || !ImportReference(main, kMainCoordinateSystemWKT))
        return false;
    return raster.IsSame(&main) != FALSE;
}

// Fills m_dst for the current m_reproject setting and reports whether the result is usable. m_dst
// is already overwritten when false comes back.
bool CRasterVisitor::ApplyTransformToGeoExtent() {
    if (!m_reproject) {
        m_dst = m_src;
    } else {
        if (!m_reprojector)
            return false;
        const double *gt = m_reprojector->m_dstGeoTransform;
        m_dst.width = m_reprojector->m_dstWidth;
        m_dst.height = m_reprojector->m_dstHeight;
        m_dst.west = gt[0];
        m_dst.north = gt[3];
        m_dst.xPixel = gt[1];
        m_dst.yPixel = gt[5];
        // The far corner includes the rotation terms, which are zero for a north-up grid and leave
        // origin plus size times pixel.
        m_dst.east = m_dst.west + m_dst.width * gt[1] + m_dst.height * gt[2];
        m_dst.south = m_dst.north + m_dst.width * gt[4] + m_dst.height * gt[5];
    }
    // Geo2Pixel divides by the pixel sizes, so a zero must not get through.
    if (m_dst.width <= 0 || m_dst.height <= 0 || m_dst.xPixel == 0.0 || m_dst.yPixel == 0.0)
        return false;
    return !(m_dst.east > 180.0 + kGlobeTolerance || m_dst.west < -180.0 - kGlobeTolerance ||
             m_dst.north > 90.0 + kGlobeTolerance || m_dst.south < -90.0 - kGlobeTolerance);
}

// Replaces an extent in the main system by the box around it in source coordinates. Edges can
// curve under a projection, so points along all four sides are transformed, not just the corners.
// On failure the extent stays as it was.
bool CRasterVisitor::ComputeSrcExtent(RasterExtent &extent) const {
    if (!m_reproject)
        return true;
    constexpr int kSteps = 11;
    constexpr int kPoints = kSteps * 4;
    double x[kPoints];
    double y[kPoints];
    double z[kPoints] = {};
    int success[kPoints] = {};
    const double width = std::fabs(extent.east - extent.west);
    const double height = std::fabs(extent.north - extent.south);
    int n = 0;
    double f = 0.0;
    for (int step = 0; step < kSteps; ++step) {
        // Each step adds a point on the north, south, west and east edge in turn, 44 in all; the
        // corners come up twice.
        x[n] = extent.west + f * width, y[n++] = extent.north;
        x[n] = extent.west + f * width, y[n++] = extent.south;
        x[n] = extent.west, y[n++] = extent.north - f * height;
        x[n] = extent.east, y[n++] = extent.north - f * height;
        f += 0.1;
        // Ten additions of 0.1 do not give exactly 1, so the last step is set to 1 and hits the
        // far corners precisely.
        if (f > 0.99)
            f = 1.0;
    }
    if (!m_reprojector || !m_reprojector->Inverse(kPoints, x, y, z, success)) {
        // The log is a member and writing to it is not const, while this query is.
        const_cast<LogFile &>(m_log).ErrorA("InvReprojectionTransform failed!");
        return false;
    }
    int failed = 0;
    bool any = false;
    RasterExtent box;
    for (int i = 0; i < kPoints; ++i) {
        if (!success[i]) {
            ++failed;
            continue;
        }
        if (!any) {
            box = {x[i], y[i], x[i], y[i]};
            any = true;
        }
        box.west = std::min(box.west, x[i]);
        box.east = std::max(box.east, x[i]);
        box.north = std::max(box.north, y[i]);
        box.south = std::min(box.south, y[i]);
    }
    // Up to 22 of the 44 points may fail, as happens near the limits of a projection. More than
    // that gives up, which also means box has been set whenever it is used below.
    if (failed > kPoints / 2) {
        const_cast<LogFile &>(m_log).ErrorA("Too many points (%d out of %d) failed to transform!",
                                            failed, kPoints);
        return false;
    }
    extent = box;
    return true;
}

// Finds the coarsest level whose pixels are no larger than the raster's, so no detail is lost, and
// caps it at 18. The larger of the two pixel sizes is compared.
int32_t CRasterVisitor::ComputeRasterMaxLevel(double levelZeroPixel) {
    const double a = std::max(std::fabs(m_dst.xPixel), std::fabs(m_dst.yPixel));
    for (int32_t i = 0; i <= 18; ++i) {
        const double c = levelZeroPixel / std::ldexp(1.0, i);
        if (c / 2.0 <= a && a <= c) {
            // If the raster's pixel is 0.75 of the level 0 pixel, i = 0 matches and the answer is
            // 1, the first finer level. An equal size stays at i. Exactly half also matches at i =
            // 0 and gives 1, whose pixel it equals.
            m_maxLevel = std::fabs(a - c) < 1e-9 ? i : std::min(i + 1, 18);
            return m_maxLevel;
        }
    }
    m_maxLevel = 18;
    return m_maxLevel;
}

// The first level at which the raster's shorter side is longer than one pixel; at coarser levels
// it would shrink to a pixel or less. A raster too small even for level 18 gets 18.
int32_t CRasterVisitor::ComputeRasterMinLevel(double levelZeroPixel) {
    const double a =
        std::min(std::fabs(m_dst.east - m_dst.west), std::fabs(m_dst.north - m_dst.south));
    for (int32_t i = 0; i <= 18; ++i) {
        if (a > levelZeroPixel / std::ldexp(1.0, i)) {
            m_minLevel = i;
            return m_minLevel;
        }
    }
    m_minLevel = 18;
    return m_minLevel;
}

bool CRasterVisitor::SetExtent(double west, double north, double east, double south) {
    // Written as negations so that a NaN bound is refused too.
    if (!(east > west) || !(south < north) || m_src.width <= 0 || m_src.height <= 0)
        return false;
    m_src.west = west;
    m_src.north = north;
    m_src.east = east;
    m_src.south = south;
    m_src.xPixel = (east - west) / m_src.width;
    // South minus north, so the pixel height comes out negative as in a north-up transform.
    // m_geoTransform keeps its old values until SetGeoTransformBySrcExtent copies the new ones
    // over.
    m_src.yPixel = (south - north) / m_src.height;
    // For this purpose the caller's coordinates are taken as they are, with no check against the
    // globe.
    if (m_purpose == RasterFuncCallerGeoreferenced) {
        m_dst = m_src;
        return true;
    }
    return ApplyTransformToGeoExtent();
}

void CRasterVisitor::SetGeoTransformBySrcExtent() {
    m_geoTransform[0] = m_src.west;
    m_geoTransform[1] = m_src.xPixel;
    m_geoTransform[2] = 0.0;
    m_geoTransform[3] = m_src.north;
    m_geoTransform[4] = 0.0;
    m_geoTransform[5] = m_src.yPixel;
}

// Needs the raster size from Open, since the bounds are origin plus size times pixel. m_dst is
// reset to the source grid, so the spatial reference has to be set after this call, not before.
void CRasterVisitor::SetGeoTransform(const double geoTransform[6]) {
    std::copy(geoTransform, geoTransform + 6, m_geoTransform);
    ComputeSourceBounds();
    m_dst = m_src;
}

// Goes back from bounds given through SetExtent to those of m_geoTransform. Other purposes are
// left alone, because their m_dst may come from a reprojection.
void CRasterVisitor::ReGetSrcExtent() {
    if (m_purpose != RasterFuncCallerGeoreferenced)
        return;
    ComputeSourceBounds();
    m_dst.xPixel = m_src.xPixel;
    m_dst.yPixel = m_src.yPixel;
    m_dst.west = m_src.west;
    m_dst.north = m_src.north;
    m_dst.east = m_src.east;
    m_dst.south = m_src.south;
}

// ---------------------------------------------------------------------------
// Overviews

std::wstring CRasterVisitor::RrdauxPath(const std::wstring &rasterPath) {
    // The last extension is replaced, so scene.tif gives scene.rrdaux; a name without a dot just
    // gets the suffix.
    const size_t dot = rasterPath.rfind(L'.');
    return (dot == std::wstring::npos ? rasterPath : rasterPath.substr(0, dot)) + L".rrdaux";
}

// Powers of two until the halved shorter side is down to 256, at least one and at most
// kMaxOverviews. For 4096 x 2048 the side starts at 1024, goes to 512 and 256, and the factors are
// 4 and 8. GeoRaster starts at 2048 with factor 2 and gets 2, 4 and 8.
std::vector<int> CRasterVisitor::OverviewFactors(int32_t width, int32_t height,
                                                 const std::wstring &driverName) {
    const int start = driverName == L"GeoRaster" ? 1 : 2;
    int m = std::min(width, height);
    if (start == 2)
        m /= 2;
    std::vector<int> factors;
    do {
        m /= 2;
        factors.push_back(1 << (start + static_cast<int>(factors.size())));
    } while (factors.size() < static_cast<size_t>(kMaxOverviews) && m > 256);
    return factors;
}

namespace {

// False for a missing, short or foreign file. The outputs may be partly filled by then, so callers
// use them only on true.
bool ReadRrdaux(const std::wstring &path, int32_t &bandCount,
                std::vector<RrdauxBandRecord> &records) {
    std::ifstream in(FilePath(path), std::ios::binary);
    if (!in)
        return false;
    char header[kRrdauxHeaderSize];
    if (!in.read(header, sizeof header))
        return false;
    // Offset 13 is where the resampling name starts, after the magic and the version.
    if (std::memcmp(header + 13, kRrdauxResampling, 7) != 0)
        return false;
    // The range check comes before the allocation, so a damaged count cannot ask for a huge array.
    if (!in.read(reinterpret_cast<char *>(&bandCount), 4) || bandCount < 0 ||
        bandCount > CRasterVisitor::kMaxBands)
        return false;
    records.assign(bandCount, {});
    for (auto &record : records) {
        unsigned char bytes[kRrdauxBandRecordSize];
        if (!in.read(reinterpret_cast<char *>(bytes), sizeof bytes))
            return false;
        record.band = bytes[0];
        record.built = bytes[1];
        record.hasNoData = bytes[2];
        std::memcpy(&record.noData, bytes + 8, 8);
    }
    return true;
}

} // namespace

// Tells whether the recorded overviews still fit the bands as they are now. On a band mismatch the
// list is cut down to the bands to rebuild; if the file cannot be used at all it stays complete,
// so all are rebuilt.
bool CRasterVisitor::IsRrdFileValid(const std::wstring &sidePath, int32_t &bandCount,
                                    std::vector<int32_t> &bands) const {
    int32_t storedCount = 0;
    std::vector<RrdauxBandRecord> records;
    if (!ReadRrdaux(sidePath, storedCount, records) || storedCount != bandCount)
        return false;
    std::vector<int32_t> failed;
    for (int32_t band : bands) {
        const RrdauxBandRecord &record = records[band - 1];
        const Band &now = m_bands[band - 1];
        // Overviews averaged under another no-data value hold wrong pixels, so a changed value
        // makes a band stale. When neither side has one the stored number is ignored.
        const bool same = record.band == band && record.built == 1 &&
                          (record.hasNoData != 0) == now.hasNoData &&
                          (!now.hasNoData || record.noData == now.noData);
        if (!same)
            failed.push_back(band);
    }
    if (failed.empty())
        return true;
    bands = failed;
    return false;
}

// Records the given bands as built with their present no-data values. Bands not in the list keep
// their stored record, so a partial rebuild does not make the others look stale.
void CRasterVisitor::WriteRrdauxFile(const std::wstring &sidePath, int32_t bandCount,
                                     const std::vector<int32_t> &bands) const {
    std::vector<RrdauxBandRecord> records(bandCount);
    for (int32_t i = 0; i < bandCount; ++i)
        records[i] = {static_cast<uint8_t>(i + 1), 0, m_bands[i].hasNoData, m_bands[i].noData};
    int32_t storedCount = 0;
    std::vector<RrdauxBandRecord> stored;
    // A file with a different band count describes another raster, and the fresh records marked as
    // not built are used instead.
    if (ReadRrdaux(sidePath, storedCount, stored) && storedCount == bandCount)
        records = stored;
    for (int32_t band : bands)
        records[band - 1] = {static_cast<uint8_t>(band), 1, m_bands[band - 1].hasNoData,
                             m_bands[band - 1].noData};

    std::ofstream out(FilePath(sidePath), std::ios::binary | std::ios::trunc);
    if (!out)
        return; // overviews work without the side file; they are only built again
    char resampling[kRrdauxResamplingSize] = {};
    std::memcpy(resampling, kRrdauxResampling, sizeof kRrdauxResampling - 1);
    out.write(kRrdauxMagic, sizeof kRrdauxMagic);
    out.write(reinterpret_cast<const char *>(kRrdauxVersion), sizeof kRrdauxVersion);
    out.write(resampling, sizeof resampling);
    out.write(reinterpret_cast<const char *>(&bandCount), 4);
    for (const auto &record : records) {
        // Zeroed first so that the padding in bytes 3 to 7 is defined. Three bands give 33 + 4 + 3
        // * 16 = 85 bytes.
        unsigned char bytes[kRrdauxBandRecordSize] = {};
        bytes[0] = record.band;
        bytes[1] = record.built;
        bytes[2] = record.hasNoData;
        std::memcpy(bytes + 8, &record.noData, 8);
        out.write(reinterpret_cast<const char *>(bytes), sizeof bytes);
    }
}

// True means the raster needs no more overviews, either because its driver is passed over or
// because they exist. Otherwise the stale bands are built on a freshly opened dataset, which is
// then reopened read-only, so handles taken from m_bands earlier are no longer valid.
bool CRasterVisitor::BuildOverviews() {
    if (!m_dataset)
        return false;
    if (m_driverName == L"WMS" || m_driverName == L"JP2ECW" || m_driverName == L"ECW" ||
        m_driverName == L"MrSID" || m_driverName == L"AAIGrid")
        return true;
    if (m_driverName == L"GeoRaster" && m_hasOverviews)
        return true;

    const std::wstring sidePath = RrdauxPath(m_path);
    std::vector<int32_t> bands;
    for (int32_t i = 1; i <= m_bandCount; ++i)
        bands.push_back(i);
    int32_t bandCount = m_bandCount;
    // The record alone is not enough: the overviews themselves may have been deleted. In that case
    // the list still holds all bands.
    if (IsRrdFileValid(sidePath, bandCount, bands) && m_hasOverviews)
        return true;

    Close();
    // Files that cannot be written are opened read-only, where GDAL puts the overviews in a file
    // of their own.
    if (!OpenDataset(true) && !OpenDataset(false))
        return false;
    for (int32_t band : bands) {
        const Band &entry = m_bands[band - 1];
        // The visitor's value may have been replaced since opening, as CImgRaster does, and GDAL
        // takes it from the dataset when it leaves no-data pixels out of the averages.
        if (entry.hasNoData)
            m_dataset->GetRasterBand(band)->SetNoDataValue(entry.noData);
    }
    m_dataset->FlushCache();

    std::vector<int> factors = OverviewFactors(m_src.width, m_src.height, m_driverName);
    const std::string resampling =
        OverviewResampling(m_bandCount, m_bands[0].colorTable != nullptr);
    std::vector<int> bandList(bands.begin(), bands.end());
    const bool built =
        m_dataset->BuildOverviews(resampling.c_str(), static_cast<int>(factors.size()),
                                  factors.data(), static_cast<int>(bandList.size()),
                                  bandList.data(), AlwaysContinue, nullptr) == CE_None;
    // Overviews are written out and the dataset closed before the side file says they exist. A
    // failed build writes no record, so the next call tries again.
    m_dataset->FlushCache();
    GDALClose(m_dataset);
    m_dataset = nullptr;
    if (built)
        WriteRrdauxFile(sidePath, m_bandCount, bands);
    if (!Reopen())
        return false;
    // The reopen has just recounted the overviews, so this confirms that GDAL really finds what it
    // built.
    return built && m_hasOverviews;
}

std::string CRasterVisitor::OverviewResampling(int32_t bandCount, bool hasColorTable) {
    // Palette indexes cannot be averaged: the mean of entries 2 and 4 is entry 3, an unrelated
    // colour. MODE keeps the most frequent index instead.
    return bandCount == 1 && hasColorTable ? "MODE" : "AVERAGE";
}
