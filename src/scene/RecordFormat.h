#pragma once

#include <cstdint>

// Record-level version gates of the tree section of project and group files,
// named once for the writer and the reader.
namespace RecordFormat {
inline constexpr uint32_t kLabelLastMemberSince = 2;
inline bool HasLabelLastMember(uint32_t v) {
    return v >= kLabelLastMemberSince;
}
inline bool ModifierHasPolylineParts(uint32_t v) {
    return v >= 3;
}
inline bool HasViewingDistance(uint32_t v) {
    return v > 2;
}
// Old writers gave groups the code that pipelines have now; files up to
// version 4 are read that way.
inline bool GroupCarriesCode32(uint32_t v) {
    return v <= 4;
}
inline bool HasGroupAttribute(uint32_t v) {
    return v > 3;
}
inline constexpr uint32_t kLastVersionWithoutHeightStyleInLocation = 4;
inline bool HeightStyleInLocation(uint32_t v) {
    return v > kLastVersionWithoutHeightStyleInLocation;
}
inline bool HasToolTip(uint32_t v) {
    return v > 5;
}
inline bool HasAttachment(uint32_t v) {
    return v > 6;
}

inline constexpr uint8_t kOldGroupCode = 32;
inline constexpr uint8_t kGroupCode = 255;
inline constexpr uint8_t kSceneLayerCode = 33;
inline constexpr uint8_t kFeatureLayerCode = 34;
inline constexpr uint8_t kImageryLayerCode = 37;
// Layers keep their own part in a length-prefixed block (LayerBlock).
inline bool IsLayerCode(uint8_t code) {
    return code == kSceneLayerCode || code == kFeatureLayerCode || code == kImageryLayerCode;
}

// Bytes of a stored vector: three doubles.
inline constexpr int32_t kVec3Bytes = 24;

// Smallest record a child count can stand for: type, id, client data and
// description counts. Counts that the remaining bytes cannot hold are damage.
inline constexpr int32_t kMinRecordBytes = 16;
// A spline polyline keeps ten interpolated points per control point; control
// point i sits at index 10 i of its vertex list.
inline constexpr int kSplinePointsPerControlPoint = 10;
} // namespace RecordFormat
