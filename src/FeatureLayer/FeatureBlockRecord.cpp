#include "FeatureLayer/FeatureBlockRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/CCoordSystem.h"
#include "platform/text/Utf16.h"

namespace {

constexpr int32_t kPointBytes = 3 * sizeof(double);

// The kinds index points by part start: starts that go back or past the
// points would send them outside the feature.
bool PartsFit(const std::vector<int32_t> &starts, int32_t pointCount) {
    int32_t previous = 0;
    for (int32_t start : starts) {
        if (start < previous || start > pointCount)
            return false;
        previous = start;
    }
    return true;
}

using FeatureBlockRecord::ReadBig;

// Text of a record: a zero byte ends it early. Every source writes UTF-8.
std::wstring ReadText(CMemoryStream &stream) {
    const int32_t length = ReadBig<int32_t>(stream);
    const int32_t available = std::min(std::max(length, 0), stream.Remaining());
    const char *bytes = reinterpret_cast<const char *>(stream.GetData() + stream.Tell());
    const size_t terminated = strnlen(bytes, static_cast<size_t>(available));
    stream.Skip(available);
    return platform::Utf8ToWide(std::string_view(bytes, terminated));
}

void ReadAttributes(CMemoryStream &stream, const std::vector<LayerField> &fields,
                    StyleAttributeMap &attributes) {
    for (const LayerField &field : fields) {
        switch (field.type) {
        case FieldInteger:
            attributes[field.name] = platform::_variant_t(ReadBig<int32_t>(stream));
            break;
        case FieldReal:
            attributes[field.name] = platform::_variant_t(ReadBig<double>(stream));
            break;
        case FieldText:
            attributes[field.name] = platform::_variant_t(ReadText(stream));
            break;
        default:
            // Types the record does not carry take no bytes.
            break;
        }
    }
}

// A big-endian double at p.
double DoubleAt(const uint8_t *p) {
    uint64_t bits;
    std::memcpy(&bits, p, sizeof bits);
    bits = __builtin_bswap64(bits);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The box of the geodetic triples (altitude m, latitude rad, longitude rad)
// of the points read; the record's bound is the sphere around it.
struct GeodeticBox {
    kmt::Vector3D low{INFINITY, INFINITY, INFINITY};
    kmt::Vector3D high{-INFINITY, -INFINITY, -INFINITY};

    void Add(double altitude, double latitude, double longitude) {
        low = kmt::Vector3D(std::min(low.x, altitude), std::min(low.y, latitude),
                            std::min(low.z, longitude));
        high = kmt::Vector3D(std::max(high.x, altitude), std::max(high.y, latitude),
                             std::max(high.z, longitude));
    }
};

const double kPi = std::acos(-1.0);
const double kToRadians = kPi / 180.0;

// Geographic points are kept as read: one pass swaps the bytes, sums the
// coordinates and keeps their extremes, with no call and no branch per point.
// Longitude and latitude travel as one pair; two sets of running values
// halve the wait on each addition, minimum and maximum.
void ReadGeographicPoints(const uint8_t *bytes, int32_t pointCount, CFeatureGeometry &feature,
                          GeodeticBox &box) {
    double *out = &feature.points.data()->x;
    static_assert(sizeof(kmt::Vector3D) == 3 * sizeof(double));
#if defined(__SSE2__)
    const auto pairAt = [](const uint8_t *p) {
        return _mm_set_pd(DoubleAt(p + 8), DoubleAt(p));
    };
    __m128d sum[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
    __m128d low[2] = {_mm_set1_pd(INFINITY), _mm_set1_pd(INFINITY)};
    __m128d high[2] = {_mm_set1_pd(-INFINITY), _mm_set1_pd(-INFINITY)};
    double sumZ[2] = {0.0, 0.0}, lowZ[2] = {INFINITY, INFINITY}, highZ[2] = {-INFINITY, -INFINITY};
    int32_t i = 0;
    const auto step = [&](int k) {
        const __m128d xy = pairAt(bytes);
        const double z = DoubleAt(bytes + 16);
        _mm_storeu_pd(out, xy);
        out[2] = z;
        sum[k] = _mm_add_pd(sum[k], xy);
        // The running value second: a NaN coordinate leaves it as it was.
        low[k] = _mm_min_pd(xy, low[k]);
        high[k] = _mm_max_pd(xy, high[k]);
        sumZ[k] += z;
        lowZ[k] = std::min(lowZ[k], z);
        highZ[k] = std::max(highZ[k], z);
        bytes += kPointBytes;
        out += 3;
    };
    for (; i + 1 < pointCount; i += 2) {
        step(0);
        step(1);
    }
    if (i < pointCount)
        step(0);
    double sums[2], lows[2], highs[2], lows1[2], highs1[2], sums1[2];
    _mm_storeu_pd(sums, sum[0]);
    _mm_storeu_pd(sums1, sum[1]);
    _mm_storeu_pd(lows, low[0]);
    _mm_storeu_pd(lows1, low[1]);
    _mm_storeu_pd(highs, high[0]);
    _mm_storeu_pd(highs1, high[1]);
    const double sumX = sums[0] + sums1[0], sumY = sums[1] + sums1[1];
    const double lowX = std::min(lows[0], lows1[0]), lowY = std::min(lows[1], lows1[1]);
    const double highX = std::max(highs[0], highs1[0]), highY = std::max(highs[1], highs1[1]);
    const double sumAllZ = sumZ[0] + sumZ[1];
    const double lowAllZ = std::min(lowZ[0], lowZ[1]), highAllZ = std::max(highZ[0], highZ[1]);
#else
    double sumX = 0.0, sumY = 0.0, sumAllZ = 0.0;
    double lowX = INFINITY, lowY = INFINITY, lowAllZ = INFINITY;
    double highX = -INFINITY, highY = -INFINITY, highAllZ = -INFINITY;
    for (int32_t i = 0; i < pointCount; ++i, bytes += kPointBytes, out += 3) {
        const double x = DoubleAt(bytes), y = DoubleAt(bytes + 8), z = DoubleAt(bytes + 16);
        out[0] = x;
        out[1] = y;
        out[2] = z;
        sumX += x;
        sumY += y;
        sumAllZ += z;
        lowX = std::min(lowX, x);
        lowY = std::min(lowY, y);
        lowAllZ = std::min(lowAllZ, z);
        highX = std::max(highX, x);
        highY = std::max(highY, y);
        highAllZ = std::max(highAllZ, z);
    }
#endif
    feature.centroid = kmt::Vector3D(sumX * kToRadians, sumY * kToRadians, sumAllZ);
    // Scaling by a positive factor keeps the order: the extremes in radians
    // are the extremes in degrees scaled.
    box.Add(lowAllZ, lowY * kToRadians, lowX * kToRadians);
    box.Add(highAllZ, highY * kToRadians, highX * kToRadians);
}

// Projected points are converted to degrees on reading.
void ReadProjectedPoints(const uint8_t *bytes, int32_t pointCount, uint32_t csCode,
                         CFeatureGeometry &feature, GeodeticBox &box) {
    for (int32_t i = 0; i < pointCount; ++i, bytes += kPointBytes) {
        kmt::Vector3D point(DoubleAt(bytes), DoubleAt(bytes + 8), DoubleAt(bytes + 16));
        ProjectedToWorld(point, csCode);
        const double r = point.Length();
        const double longitude = std::atan2(point.y, point.x);
        const double latitude = r > 0.0 ? std::asin(point.z / r) : 0.0;
        const double altitude = r - CCoordSystem::kEarthRadius;
        feature.points[size_t(i)] =
            kmt::Vector3D(longitude / kToRadians, latitude / kToRadians, altitude);
        feature.centroid += kmt::Vector3D(longitude, latitude, altitude);
        box.Add(altitude, latitude, longitude);
    }
}

// Reads the points into degrees, summing the centroid (radians) and growing
// the geodetic box. The caller made sure the points are all there: they are
// decoded in place.
void ReadPoints(CMemoryStream &stream, int32_t pointCount, const FeatureRecordLayout &layout,
                CFeatureGeometry &feature, GeodeticBox &box) {
    feature.points.resize(static_cast<size_t>(pointCount));
    const uint8_t *bytes = stream.GetData() + stream.Tell();
    stream.Skip(pointCount * kPointBytes);
    if (layout.geographic)
        ReadGeographicPoints(bytes, pointCount, feature, box);
    else
        ReadProjectedPoints(bytes, pointCount, layout.csCode, feature, box);
}

} // namespace

bool ReadFeatureBlockRecord(const uint8_t *data, size_t length, const FeatureRecordLayout &layout,
                            FeatureBlockContent &content, const FeatureFilter &keep) {
    if (!data || length < 1 || length > size_t(INT32_MAX))
        return false;
    CMemoryStream stream(data, static_cast<int32_t>(length));
    const uint8_t version = ReadBig<uint8_t>(stream);
    if (version < FeatureBlockRecord::kOldestVersion)
        return false;
    static const std::vector<LayerField> noFields;
    const std::vector<LayerField> &fields = layout.fields ? *layout.fields : noFields;
    const int32_t featureCount = ReadBig<int32_t>(stream);
    GeodeticBox box;
    for (int32_t read = 0; read < featureCount && stream.Remaining() > 0; ++read) {
        auto feature = std::make_unique<CFeatureGeometry>();
        feature->featureId = static_cast<uint32_t>(ReadBig<int32_t>(stream));
        ReadAttributes(stream, fields, feature->attributes);
        const int32_t partCount = version < FeatureBlockRecord::kWidePartCountVersion
                                      ? ReadBig<uint8_t>(stream)
                                      : ReadBig<int32_t>(stream);
        // One allocation for the starts and the closing point count; a count
        // the bytes cannot hold reserves no more than they can.
        feature->partStarts.reserve(
            size_t(std::clamp(partCount, 0, stream.Remaining() / int32_t(sizeof(int32_t)))) + 1);
        for (int32_t part = 0; part < partCount && stream.Remaining() > 0; ++part)
            feature->partStarts.push_back(ReadBig<int32_t>(stream));
        const int32_t pointCount = ReadBig<int32_t>(stream);
        if (pointCount <= 0)
            continue;
        // A feature the record's end cuts is left out whole: its missing
        // points would be zeros at the earth's centre, its parts would reach
        // past its points.
        if (pointCount > stream.Remaining() / kPointBytes)
            break;
        ReadPoints(stream, pointCount, layout, *feature, box);
        if (!PartsFit(feature->partStarts, pointCount))
            continue;
        feature->centroid = feature->centroid / double(pointCount);
        if (feature->partStarts.empty())
            feature->partStarts.push_back(0);
        feature->partStarts.push_back(pointCount);
        if (keep && !keep(*feature))
            continue;
        content.features[feature->featureId] = std::move(feature);
    }
    content.geoBound = BoundingSphere::AroundBox(box.low, box.high);
    return true;
}

FeatureBlockRecordWriter::FeatureBlockRecordWriter(CMemoryStream &stream, uint8_t version)
    : m_stream(stream), m_version(version), m_start(stream.Tell()) {
    m_stream.WriteValue(m_version);
    m_stream.WriteValue(int32_t(0), true);
}

void FeatureBlockRecordWriter::BeginFeature(uint32_t featureId) {
    m_stream.WriteValue(static_cast<int32_t>(featureId), true);
    ++m_featureCount;
}

void FeatureBlockRecordWriter::WriteInteger(int32_t value) {
    m_stream.WriteValue(value, true);
}

void FeatureBlockRecordWriter::WriteReal(double value) {
    m_stream.WriteValue(value, true);
}

void FeatureBlockRecordWriter::WriteText(const std::string &utf8) {
    m_stream.WriteValue(static_cast<int32_t>(utf8.size()), true);
    m_stream.Write(utf8.data(), static_cast<int32_t>(utf8.size()));
}

void FeatureBlockRecordWriter::WriteGeometry(const std::vector<int32_t> &partStarts,
                                             const std::vector<kmt::Vector3D> &points) {
    if (m_version < FeatureBlockRecord::kWidePartCountVersion)
        m_stream.WriteValue(static_cast<uint8_t>(partStarts.size()));
    else
        m_stream.WriteValue(static_cast<int32_t>(partStarts.size()), true);
    for (int32_t start : partStarts)
        m_stream.WriteValue(start, true);
    m_stream.WriteValue(static_cast<int32_t>(points.size()), true);
    // The points go in as one block: value by value, every big-endian write
    // would take the stream's slow path.
    m_pointBytes.resize(points.size() * kPointBytes);
    uint8_t *out = m_pointBytes.data();
    for (const kmt::Vector3D &point : points)
        for (double value : {point.x, point.y, point.z}) {
            uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            bits = __builtin_bswap64(bits);
            std::memcpy(out, &bits, sizeof bits);
            out += sizeof bits;
        }
    m_stream.Write(m_pointBytes.data(), static_cast<int32_t>(m_pointBytes.size()));
}

void FeatureBlockRecordWriter::Finish() {
    const int32_t end = m_stream.Tell();
    m_stream.Seek(m_start + FeatureBlockRecord::kFeatureCountOffset);
    m_stream.WriteValue(m_featureCount, true);
    m_stream.Seek(end);
}
