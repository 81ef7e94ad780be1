/*
 * Answers questions about one raster from its visitor, and turns the handle into a stream record
 * and back. Save writes the kind, name, connection strings, reference and no-data values. Load
 * reads them in the same order into a connection info, opens a source of that kind and lays the
 * stored reference and no-data values over the visitor; Connect repeats these last two steps from
 * the kept info. The handle destroys its visitor and releases the source it made for itself, while
 * m_source is only referred to.
 */
#include "raster/LRaster.h"

#include <ogr_spatialref.h>

#include <cstdio>
#include <cwchar>

#include "core/ConnectionStringMask.h"
#include "core/DataPathPolicy.h"
#include "core/LogFile.h"
#include "platform/text/Utf16.h"
#include "raster/CGoogleImageRasterSource.h"
#include "raster/CRasterVisitor.h"
#include "raster/CTDTRasterSource.h"
#include "raster/CWMSRasterSource.h"
#include "raster/FileRasterSource.h"
#include "raster/SourceOpening.h"
#include "scene/CMemoryStream.h"
#include "scene/ResPacker.h"

namespace Raster {

namespace {

// Load refuses a record that begins with another value.
constexpr int32_t kRecordHeader = 0;

// The range takes in the database kinds too, for which Save writes the name, reference and no-data
// values but no connection.
bool IsStorableKind(int32_t kind) {
    return kind >= RasterSourceFile && kind <= RasterSourceImageTiles;
}

bool IsAcceptedReference(const std::wstring &wkt) {
    OGRSpatialReference reference;
    // SetFromUserInput accepts short forms such as "EPSG:4326" as well as full WKT.
    return reference.SetFromUserInput(platform::WideToUtf8(wkt).c_str()) == OGRERR_NONE;
}

} // namespace

LRaster::LRaster() = default;

LRaster::LRaster(const std::wstring &name, CRasterVisitor *visitor)
    : m_name(name), m_visitor(visitor) {}

LRaster::~LRaster() {
    // Set before the teardown, so that a Release call arriving while it runs returns instead of
    // deleting the handle again.
    m_released = true;
    // A handle deleted by its owner before the source that keeps it: the
    // source must not destroy it a second time.
    if (m_keeper)
        m_keeper->Forget(this);
    delete m_visitor;
    m_visitor = nullptr;
    if (m_ownedSource) {
        // A file source destroys the handles it keeps, so it has to forget this one before it is
        // released.
        m_ownedSource->ForgetRaster(this);
        m_ownedSource->Release();
    }
}

void LRaster::Release() {
    if (m_released)
        return;
    m_released = true;
    // The handle must have been made with new, and no member may be touched after this.
    delete this;
}

void LRaster::SetRasterVisitor(CRasterVisitor *visitor) {
    // Setting the same visitor again must not delete it, or the handle would go on using a
    // destroyed object.
    if (visitor == m_visitor)
        return;
    delete m_visitor;
    m_visitor = visitor;
}

void LRaster::AdoptSource(RasterSource *source) {
    // Every new connection attempt makes a new source; the one before it forgets this handle and
    // is then released.
    if (m_ownedSource && m_ownedSource != source) {
        m_ownedSource->ForgetRaster(this);
        m_ownedSource->Release();
    }
    m_ownedSource = source;
}

bool LRaster::GetExtent(double &west, double &east, double &north, double &south) const {
    if (!m_visitor)
        return false;
    west = m_visitor->m_src.west;
    east = m_visitor->m_src.east;
    north = m_visitor->m_src.north;
    south = m_visitor->m_src.south;
    return true;
}

double LRaster::GetXResolution() const {
    return m_visitor ? m_visitor->m_src.xPixel : 0.0;
}

double LRaster::GetYResolution() const {
    return m_visitor ? m_visitor->m_src.yPixel : 0.0;
}

int32_t LRaster::GetWidth() const {
    // The size is that of the destination grid, while extent and resolution describe the source,
    // so after a reprojection width times resolution need not equal the extent.
    return m_visitor ? m_visitor->m_dst.width : 0;
}

int32_t LRaster::GetHeight() const {
    return m_visitor ? m_visitor->m_dst.height : 0;
}

int32_t LRaster::GetBandNum() const {
    return m_visitor ? m_visitor->m_bandCount : 0;
}

zkRasterBandDataType LRaster::GetRasterDataType(int32_t band) const {
    // 0 is GDAL's number for an unknown data type.
    if (!m_visitor || band < 0 || band >= m_visitor->m_bandCount)
        return 0;
    return static_cast<zkRasterBandDataType>(m_visitor->m_bands[band].dataType);
}

void LRaster::SetNodataValue(int32_t band, const std::wstring &text) {
    if (!m_visitor || band < 0 || band >= m_visitor->m_bandCount)
        return;
    CRasterVisitor::Band &entry = m_visitor->m_bands[band];
    if (text.empty()) {
        entry.hasNoData = false;
        return;
    }
    entry.hasNoData = true;
    // The leading number counts: "-9999 m" gives -9999.
    entry.noData = std::wcstod(text.c_str(), nullptr);
}

std::wstring LRaster::GetNodataValue(int32_t band) const {
    if (!m_visitor || band < 0 || band >= m_visitor->m_bandCount ||
        !m_visitor->m_bands[band].hasNoData)
        return {};
    wchar_t text[64];
    // Six decimals are written, so -9999 becomes "-9999.000000", which SetNodataValue reads back
    // as the same number.
    std::swprintf(text, 64, L"%lf", m_visitor->m_bands[band].noData);
    return text;
}

bool LRaster::SetSRSWKT(const std::wstring &wkt) {
    if (!m_visitor)
        return false;
    m_visitor->m_wkt = platform::WideToUtf8(wkt);
    return true;
}

std::wstring LRaster::GetSRSWKT() const {
    return m_visitor ? platform::Utf8ToWide(m_visitor->m_wkt.c_str()) : std::wstring();
}

bool LRaster::IsSRSValid() const {
    return m_visitor && m_visitor->IsWKTValid(m_visitor->m_wkt);
}

bool LRaster::IsConnected() const {
    return m_connection && m_connection->connected;
}

// ---------------------------------------------------------------------------
// Stored record

int32_t LRaster::Save(CMemoryStream &stream) const {
    const int32_t start = stream.Tell();
    stream.WriteValue(kRecordHeader);
    if (!m_source || !IsStorableKind(m_source->GetRasterSourceType()))
        return -1;
    const zkRasterSourceType kind = m_source->GetRasterSourceType();
    stream.WriteValue(static_cast<int32_t>(kind));
    stream.WriteWString(m_name);
    // The reported kind is all the casts below rely on: a source that reports one of these kinds
    // must be of the class named in its case.
    switch (kind) {
    case RasterSourceFile:
        stream.WriteWString(static_cast<FileRasterSource *>(m_source)->GetSecondString());
        break;
    case RasterSourceWebMap:
        for (int i = 0; i < 4; ++i)
            stream.WriteWString(static_cast<CWMSRasterSource *>(m_source)->GetConnectionString(i));
        break;
    case RasterSourceTileMap:
        stream.WriteWString(static_cast<CTDTRasterSource *>(m_source)->GetServiceAddress());
        break;
    case RasterSourceImageTiles:
        // Written as one byte, because Load reads the flag back as a uint8_t.
        stream.WriteValue(
            static_cast<uint8_t>(static_cast<CGoogleImageRasterSource *>(m_source)->GetFlag()));
        break;
    default:
        break; // database kinds store no connection
    }
    // This is the visitor's current reference, including a change made through SetSRSWKT.
    stream.WriteWString(GetSRSWKT());
    const int32_t bands = GetBandNum();
    stream.WriteValue(bands);
    // A band without a no-data value still writes an empty string, since the position alone tells
    // which band a text belongs to.
    for (int32_t band = 0; band < bands; ++band)
        stream.WriteWString(GetNodataValue(band));
    return stream.Tell() - start;
}

bool LRaster::OpenStoredConnection() {
    // The stored connection must exist; Load creates it and Connect checks for it before calling.
    const RasterConnectionInfo &info = *m_connection;
    switch (info.kind) {
    case RasterSourceFile: {
        // The name came from a file someone else may have written: only a
        // local file reaches GDAL, unless the host allows remote sources.
        if (!DataPathPolicy::Admits(info.name)) {
            g_reportLog.Error(L"Raster \"%s\" is no local file; remote sources are not allowed",
                              MaskConnectionPassword(info.name).c_str());
            throw kRasterOpenFailed;
        }
        FileRasterSource *source =
            FileRasterSource::CreateFileRasterSource(RasterSourceFile, info.name, info.connection4);
        if (!source)
            return false;
        // Adopted before opening, so that the source still belongs to this handle, and is released
        // with it, when the open throws.
        AdoptSource(source);
        source->OpenRaster(this);
        return true;
    }
    case RasterSourceWebMap: {
        auto *source = new CWMSRasterSource(info.connection[0], info.connection[1],
                                            info.connection[2], info.connection4);
        AdoptSource(source);
        if (!source->Open())
            return false;
        source->OpenRaster(info.name.c_str(), this);
        return true;
    }
    case RasterSourceTileMap: {
        auto *source = new CTDTRasterSource(info.connection[0]);
        AdoptSource(source);
        source->OpenRaster(info.name.c_str(), this);
        return true;
    }
    case RasterSourceImageTiles: {
        auto *source = new CGoogleImageRasterSource(info.imageTileFlag);
        AdoptSource(source);
        source->OpenRaster(info.name.c_str(), this);
        return true;
    }
    default:
        return true; // nothing to open; the WKT check fails on the empty text
    }
}

bool LRaster::ApplyStoredInformation() {
    const RasterConnectionInfo &info = *m_connection;
    // Checked before anything is written, so a refused reference leaves the visitor as the source
    // opened it.
    if (!IsAcceptedReference(info.wkt))
        return false;
    SetSRSWKT(info.wkt);
    int32_t band = 0;
    size_t start = 0;
    // Each entry ends with a comma, so "0,,-9999," sets band 0 to 0, clears band 1 and sets band 2
    // to -9999. Entries beyond the visitor's bands are ignored by SetNodataValue.
    for (size_t comma = info.noDataList.find(L',', start); comma != std::wstring::npos;
         start = comma + 1, comma = info.noDataList.find(L',', start))
        SetNodataValue(band++, info.noDataList.substr(start, comma - start));
    // Set only at the end, so after a failure Connect tries again instead of answering true at
    // once.
    m_connection->connected = true;
    return true;
}

int32_t LRaster::Load(CMemoryStream &stream, LRaster *&raster) {
    const int32_t start = stream.Tell();
    int32_t header = -1;
    if (!stream.ReadValue(header) || header != kRecordHeader)
        return -1;
    int32_t kind = -1;
    stream.ReadValue(kind);
    raster = new LRaster();
    raster->m_connection = std::make_unique<RasterConnectionInfo>();
    RasterConnectionInfo &info = *raster->m_connection;
    info.kind = static_cast<zkRasterSourceType>(kind);
    info.name = stream.ReadWString();

    // Narrower than the range Save accepts. A database kind skips the block below, so its
    // reference stays empty, ApplyStoredInformation refuses it and the load answers -1 with the
    // stream left just after the name.
    const bool known = kind == RasterSourceFile || kind == RasterSourceWebMap ||
                       kind == RasterSourceTileMap || kind == RasterSourceImageTiles;
    if (known) {
        switch (kind) {
        case RasterSourceFile:
            info.connection4 = stream.ReadWString();
            break;
        case RasterSourceWebMap:
            // Three strings go into the array and the fourth into connection4, matching the four
            // that Save writes.
            for (auto &text : info.connection)
                text = stream.ReadWString();
            info.connection4 = stream.ReadWString();
            break;
        case RasterSourceTileMap:
            info.connection[0] = stream.ReadWString();
            break;
        default: {
            uint8_t flag = 0;
            stream.ReadValue(flag);
            info.imageTileFlag = flag != 0;
        }
        }
        info.wkt = stream.ReadWString();
        stream.ReadValue(info.noDataCount);
        // A count beyond what the stream can hold reads as far as the stream
        // goes: every string takes at least its 4-byte count.
        for (int32_t i = 0; i < info.noDataCount && stream.Remaining() > 0; ++i)
            info.noDataList += stream.ReadWString() + L",";
        try {
            // A plain false answers -1 without an error entry; only a thrown result code is
            // recorded.
            if (!raster->OpenStoredConnection())
                return -1;
        } catch (long code) {
            ResPacker::instance().AddErrorInfo(
                kLoadErrorObjectType,
                kind == RasterSourceImageTiles ? std::wstring(L"Google Image")
                                               : MaskConnectionPassword(info.name),
                static_cast<int32_t>(code));
            return -1;
        }
    }
    // This has to follow the open: the reference and no-data values go onto the visitor and would
    // be dropped while none is attached.
    if (!raster->ApplyStoredInformation())
        return -1;
    return stream.Tell() - start;
}

bool LRaster::Connect() {
    // Without stored connection info, as in a handle that was not read from a stream, there is
    // nothing to reopen.
    if (!m_connection)
        return false;
    if (m_connection->connected)
        return true;
    try {
        if (!OpenStoredConnection())
            return false;
    } catch (long code) {
        // The name of a database raster is its connection string.
        ResPacker::instance().AddErrorInfo(kLoadErrorObjectType,
                                           MaskConnectionPassword(m_connection->name),
                                           static_cast<int32_t>(code));
        return false;
    }
    return ApplyStoredInformation();
}

} // namespace Raster
