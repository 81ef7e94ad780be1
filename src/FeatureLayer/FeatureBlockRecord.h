#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "FeatureLayer/CFeatureGeometry.h"
#include "FeatureLayer/FieldType.h"
#include "core/BoundingSphere.h"
#include "scene/CMemoryStream.h"

// The feature-block record: the features of one grid cell, big-endian, as
// the layer source parser writes it and the data engine serves it.
//   version u8 | featureCount i32 | featureCount entries of
//   featureId i32 | one value per field | partCount (u8 before version 4,
//   else i32) | partCount part starts i32 | pointCount i32 | x, y, z doubles
namespace FeatureBlockRecord {
inline constexpr uint8_t kOldestVersion = 3;
// From this version on the part count is 32 bits wide.
inline constexpr uint8_t kWidePartCountVersion = 4;
inline constexpr uint8_t kCurrentVersion = 4;
inline constexpr int32_t kVersionBytes = 1;
// Offset of the feature count, patched once the features are written.
inline constexpr int32_t kFeatureCountOffset = kVersionBytes;

// A big-endian value of the feature layers' records; the bytes a cut record
// lacks read as zero.
template <class T> T ReadBig(CMemoryStream &stream) {
    static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 ||
                                                      sizeof(T) == 4 || sizeof(T) == 8));
    T value{};
    if (stream.Remaining() < static_cast<int32_t>(sizeof(T))) {
        stream.Read(&value, static_cast<int32_t>(sizeof(T)), true);
        return value;
    }
    // Whole values, nearly all of them, are swapped inline: the stream's
    // reversing read is a call and a byte loop.
    using Bits = std::conditional_t<
        sizeof(T) == 1, uint8_t,
        std::conditional_t<sizeof(T) == 2, uint16_t,
                           std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    Bits bits;
    std::memcpy(&bits, stream.GetData() + stream.Tell(), sizeof bits);
    if constexpr (sizeof(T) == 2)
        bits = __builtin_bswap16(bits);
    else if constexpr (sizeof(T) == 4)
        bits = __builtin_bswap32(bits);
    else if constexpr (sizeof(T) == 8)
        bits = __builtin_bswap64(bits);
    std::memcpy(&value, &bits, sizeof value);
    stream.Skip(static_cast<int32_t>(sizeof(T)));
    return value;
}
} // namespace FeatureBlockRecord

// What a record's bytes mean for one layer.
struct FeatureRecordLayout {
    // The layer's field table in record order.
    const std::vector<LayerField> *fields = nullptr;
    // true: x, y are longitude, latitude in degrees; false: projected
    // coordinates of the system registered under csCode.
    bool geographic = true;
    uint32_t csCode = 0;
};

// What one record held.
struct FeatureBlockContent {
    OwnedFeatureGeometries features;
    // Holds (altitude m, latitude rad, longitude rad) of every point read,
    // kept features or not: the sphere around their box (growing a sphere
    // point by point would cost a square root per point).
    BoundingSphere geoBound;
};

// Called for every feature with points before it enters the map; false
// drops it. Errors it throws leave the reader.
using FeatureFilter = std::function<bool(CFeatureGeometry &)>;

// Parses a record. False (and nothing read) for null data or a version
// below 3. A record cut short keeps the features read before the cut; values
// short of bytes read the missing bytes as zero; nothing is read past
// `length`. Features without points are dropped; a later feature with an id
// already read replaces the earlier one.
bool ReadFeatureBlockRecord(const uint8_t *data, size_t length, const FeatureRecordLayout &layout,
                            FeatureBlockContent &content, const FeatureFilter &keep = {});

// Writes one record into a stream: Begin, then per feature BeginFeature, its
// field values in table order and its geometry, then Finish, which patches
// the feature count.
class FeatureBlockRecordWriter {
public:
    explicit FeatureBlockRecordWriter(CMemoryStream &stream,
                                      uint8_t version = FeatureBlockRecord::kCurrentVersion);

    void BeginFeature(uint32_t featureId);
    void WriteInteger(int32_t value);
    void WriteReal(double value);
    // UTF-8 bytes, length first, no terminator.
    void WriteText(const std::string &utf8);
    // Part starts (empty: one part) and points (x, y, z).
    void WriteGeometry(const std::vector<int32_t> &partStarts,
                       const std::vector<kmt::Vector3D> &points);
    // A geometry whose points stay where the caller keeps them: the part
    // starts and the point count first, then WritePoints until that many
    // points are written.
    void BeginGeometry(const std::vector<int32_t> &partStarts, int32_t pointCount);
    // `count` points, point i being pointAt(i) (a kmt::Vector3D).
    template <class PointAt> void WritePoints(int32_t count, const PointAt &pointAt);
    // Patches the feature count; the stream stands at the record's end.
    void Finish();
    int32_t GetFeatureCount() const { return m_featureCount; }

private:
    CMemoryStream &m_stream;
    uint8_t m_version;
    int32_t m_start;
    int32_t m_featureCount = 0;
    // The big-endian bytes of one feature's points, kept between features.
    std::vector<uint8_t> m_pointBytes;
};

template <class PointAt>
void FeatureBlockRecordWriter::WritePoints(int32_t count, const PointAt &pointAt) {
    if (count <= 0)
        return;
    // The points go in as one block: value by value, every big-endian write
    // would take the stream's slow path.
    m_pointBytes.resize(size_t(count) * 3 * sizeof(double));
    uint8_t *out = m_pointBytes.data();
    for (int32_t i = 0; i < count; ++i) {
        const kmt::Vector3D point = pointAt(i);
        for (double value : {point.x, point.y, point.z}) {
            uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            bits = __builtin_bswap64(bits);
            std::memcpy(out, &bits, sizeof bits);
            out += sizeof bits;
        }
    }
    m_stream.Write(m_pointBytes.data(), static_cast<int32_t>(m_pointBytes.size()));
}
