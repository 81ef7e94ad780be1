#include "FeatureLayer/FeatureBlockRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORBELUNE_RECORD_AVX2 1
// The AVX2 form of ReadGeographicPoints's loop, for the processors that have
// it (nearly all in use): four points are three quadruples,
// (x0 y0 z0 x1) (y1 z1 x2 y2) (z2 x3 y3 z3), whose lanes always carry the
// same coordinate, each with running values of its own. Fills sums, lows
// and highs with (x, y, z) of the first `pointCount` rounded down to four
// points; returns that count.
__attribute__((target("avx2"))) int32_t ReadGeographicQuads(const uint8_t *bytes,
                                                            int32_t pointCount, double *out,
                                                            double sums[3], double lows[3],
                                                            double highs[3]) {
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                             7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    __m256d sum[3], low[3], high[3];
    for (int k = 0; k < 3; ++k) {
        sum[k] = _mm256_setzero_pd();
        low[k] = _mm256_set1_pd(INFINITY);
        high[k] = _mm256_set1_pd(-INFINITY);
    }
    int32_t i = 0;
    for (; i + 3 < pointCount; i += 4, bytes += 4 * kPointBytes, out += 12) {
        for (int k = 0; k < 3; ++k) {
            const __m256d v = _mm256_castsi256_pd(_mm256_shuffle_epi8(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + 32 * k)), reverse));
            _mm256_storeu_pd(out + 4 * k, v);
            sum[k] = _mm256_add_pd(sum[k], v);
            // The running value second: a NaN coordinate leaves it as it was.
            low[k] = _mm256_min_pd(v, low[k]);
            high[k] = _mm256_max_pd(v, high[k]);
        }
    }
    alignas(32) double s[3][4], l[3][4], h[3][4];
    for (int k = 0; k < 3; ++k) {
        _mm256_store_pd(s[k], sum[k]);
        _mm256_store_pd(l[k], low[k]);
        _mm256_store_pd(h[k], high[k]);
    }
    // Where each coordinate sits: (quadruple, lane) of points 0 to 3.
    static constexpr int kLanes[3][4][2] = {{{0, 0}, {0, 3}, {1, 2}, {2, 1}},
                                            {{0, 1}, {1, 0}, {1, 3}, {2, 2}},
                                            {{0, 2}, {1, 1}, {2, 0}, {2, 3}}};
    for (int c = 0; c < 3; ++c) {
        sums[c] = 0.0;
        lows[c] = INFINITY;
        highs[c] = -INFINITY;
        for (const auto &[k, lane] : kLanes[c]) {
            sums[c] += s[k][lane];
            lows[c] = std::min(lows[c], l[k][lane]);
            highs[c] = std::max(highs[c], h[k][lane]);
        }
    }
    return i;
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// Geographic points are kept as read: one pass swaps the bytes into `points`,
// sums the coordinates and keeps their extremes.
void ReadGeographicPoints(const uint8_t *bytes, int32_t pointCount, kmt::Vector3D *points,
                          CFeatureGeometry &feature, GeodeticBox &box) {
    static_assert(sizeof(kmt::Vector3D) == 3 * sizeof(double));
    double *out = &points->x;
    double sums[3] = {0.0, 0.0, 0.0};
    double lows[3] = {INFINITY, INFINITY, INFINITY};
    double highs[3] = {-INFINITY, -INFINITY, -INFINITY};
    int32_t done = 0;
#if defined(ORBELUNE_RECORD_AVX2)
    if (HaveAvx2())
        done = ReadGeographicQuads(bytes, pointCount, out, sums, lows, highs);
#endif
    for (int32_t i = done; i < pointCount; ++i) {
        const uint8_t *p = bytes + size_t(i) * kPointBytes;
        double *o = out + size_t(i) * 3;
        for (int c = 0; c < 3; ++c) {
            o[c] = DoubleAt(p + 8 * c);
            sums[c] += o[c];
            // The running value first: a NaN coordinate leaves it as it was.
            lows[c] = std::min(lows[c], o[c]);
            highs[c] = std::max(highs[c], o[c]);
        }
    }
    feature.centroid = kmt::Vector3D(sums[0] * kToRadians, sums[1] * kToRadians, sums[2]);
    // Scaling by a positive factor keeps the order: the extremes in radians
    // are the extremes in degrees scaled.
    box.Add(lows[2], lows[1] * kToRadians, lows[0] * kToRadians);
    box.Add(highs[2], highs[1] * kToRadians, highs[0] * kToRadians);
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
        ReadGeographicPoints(bytes, pointCount, feature.points.data(), feature, box);
    else
        ReadProjectedPoints(bytes, pointCount, layout.csCode, feature, box);
}

// The fewest bytes of a feature that is kept: id, a one-byte part count,
// point count and one point.
constexpr int32_t kSmallestKeptFeature = 4 + 1 + 4 + kPointBytes;
// Features reserved at most before reading: more grow the array as they come.
constexpr int32_t kMostFeaturesReserved = 1 << 16;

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
    // A count the bytes cannot hold reserves no more than they can.
    const int32_t featuresFitting =
        std::min(featureCount, stream.Remaining() / kSmallestKeptFeature);
    content.features.Reserve(size_t(std::clamp(featuresFitting, 0, kMostFeaturesReserved)));
    for (int32_t read = 0; read < featureCount && stream.Remaining() > 0; ++read) {
        CFeatureGeometry feature;
        feature.featureId = static_cast<uint32_t>(ReadBig<int32_t>(stream));
        ReadAttributes(stream, fields, feature.attributes);
        const int32_t partCount = version < FeatureBlockRecord::kWidePartCountVersion
                                      ? ReadBig<uint8_t>(stream)
                                      : ReadBig<int32_t>(stream);
        // One allocation for the starts and the closing point count (with no
        // starts, a 0 and the count); a count the bytes cannot hold reserves
        // no more than they can.
        const int32_t startsFitting =
            std::max(stream.Remaining() / int32_t(sizeof(int32_t)), 1);
        feature.partStarts.reserve(size_t(std::clamp(partCount, 1, startsFitting)) + 1);
        for (int32_t part = 0; part < partCount && stream.Remaining() > 0; ++part)
            feature.partStarts.push_back(ReadBig<int32_t>(stream));
        const int32_t pointCount = ReadBig<int32_t>(stream);
        if (pointCount <= 0)
            continue;
        // A feature the record's end cuts is left out whole: its missing
        // points would be zeros at the earth's centre, its parts would reach
        // past its points.
        if (pointCount > stream.Remaining() / kPointBytes)
            break;
        ReadPoints(stream, pointCount, layout, feature, box);
        if (!PartsFit(feature.partStarts, pointCount))
            continue;
        feature.centroid = feature.centroid / double(pointCount);
        if (feature.partStarts.empty())
            feature.partStarts.push_back(0);
        feature.partStarts.push_back(pointCount);
        if (keep && !keep(feature))
            continue;
        content.features.Append(std::move(feature));
    }
    content.features.Settle();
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
    BeginGeometry(partStarts, static_cast<int32_t>(points.size()));
    WritePoints(static_cast<int32_t>(points.size()), [&](int32_t i) { return points[size_t(i)]; });
}

void FeatureBlockRecordWriter::BeginGeometry(const std::vector<int32_t> &partStarts,
                                             int32_t pointCount) {
    if (m_version < FeatureBlockRecord::kWidePartCountVersion)
        m_stream.WriteValue(static_cast<uint8_t>(partStarts.size()));
    else
        m_stream.WriteValue(static_cast<int32_t>(partStarts.size()), true);
    for (int32_t start : partStarts)
        m_stream.WriteValue(start, true);
    m_stream.WriteValue(pointCount, true);
}

void FeatureBlockRecordWriter::Finish() {
    const int32_t end = m_stream.Tell();
    m_stream.Seek(m_start + FeatureBlockRecord::kFeatureCountOffset);
    m_stream.WriteValue(m_featureCount, true);
    m_stream.Seek(end);
}
