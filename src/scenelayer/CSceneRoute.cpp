#include "scenelayer/CSceneRoute.h"

#include "core/CCoordSystem.h"
#include "scene/CMemoryStream.h"

namespace {

// Bytes of one keypoint in the route blob: seven doubles.
constexpr int32_t kKeypointBytes = 56;

} // namespace

int32_t CSceneRoute::Read(CMemoryStream &stream, uint32_t sceneId) {
    const int32_t start = stream.Tell();
    stream.Skip(1);
    int32_t count = 0;
    // A count cut short is no route: the bytes it left stay unread.
    if (stream.Remaining() < int32_t(sizeof count))
        return stream.Tell() - start;
    stream.ReadValue(count);
    for (int32_t i = 0; i < count && stream.Remaining() > 0; ++i) {
        // Values past the data's end read as 0.
        double values[7] = {};
        stream.Read(values, kKeypointBytes);
        kmt::Vector3D position(values[1], values[2], values[3]);
        kmt::Vector3D ahead = position + kmt::Vector3D(values[4], values[5], values[6]);
        ProjectedToWorld(position, sceneId);
        ProjectedToWorld(ahead, sceneId);
        AddKeypoint(position, ahead - position, values[0]);
    }
    return stream.Tell() - start;
}

bool CSceneRoute::AddKeypoint(const kmt::Vector3D &position, const kmt::Vector3D &direction,
                              double time) {
    ScopedLock lock(*this);
    kmt::Vector3D unit = direction;
    if (unit.Length() > 0)
        unit.Normalize();
    m_keypoints.push_back({position, unit, time});
    return true;
}

std::vector<CRouteKeypoint> CSceneRoute::GetKeypoints() const {
    ScopedLock lock(*this);
    return m_keypoints;
}
