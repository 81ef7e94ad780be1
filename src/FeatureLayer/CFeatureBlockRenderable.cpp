/*
 * Holds what blocks of point features share: the sphere test of region queries, the way between
 * world and block-local coordinates, and the placing of features on the terrain. The local frame
 * has to be renewed with UpdateLocalFrame whenever the block matrix changes, since ToLocal works
 * through the inverse stored there. OnAltitudeUpdate then walks the feature records in portions,
 * moving baked vertices directly and kept objects through their own position, and remembers in
 * m_altitudeCursor where it stopped.
 */
#include "FeatureLayer/CFeatureBlockRenderable.h"

#include <algorithm>
#include <cmath>

#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/CGeometryProxy.h"
#include "core/CCoordSystem.h"
#include "scene/CRenderable.h"
#include "scene/SceneWindow.h"

CFeatureBlockRenderable::CFeatureBlockRenderable(CFeatureLayer *layer, int64_t blockId)
    : CFeatureBlock(layer, blockId) {
    m_vertexBuffer.SetType(CVertexBuffer::VERTEX, 3);
    m_vertexBuffer.SetMode(CVertexBuffer::STATIC);
    m_indexBuffer.SetMode(CVertexBuffer::STATIC);
}

CFeatureBlockRenderable::~CFeatureBlockRenderable() {
    // The feature records point to these same objects without owning them, so they are freed from
    // this list alone.
    for (CRenderable *renderable : m_renderables) {
        renderable->Release();
        delete renderable;
    }
}

CFeatureBlockRenderable::SphereVerdict
CFeatureBlockRenderable::SphereAgainstRadius(double distance, double recordRadius,
                                             double queryRadius) {
    if (distance > recordRadius + queryRadius)
        return SphereVerdict::Miss;
    // With a record radius of 5 and a query radius of 20, a distance of 12 is accepted (up to 15),
    // 18 goes on to the vertices and 26 is a miss. A query no larger than the record's sphere
    // can't accept it outright.
    const double inner = queryRadius - recordRadius;
    if (inner > 0.0 && distance <= inner)
        return SphereVerdict::Accept;
    return SphereVerdict::TestVertices;
}

SphereF CFeatureBlockRenderable::ToSphereF(const kmt::Vector3D &centre, float radius) {
    return SphereF{{float(centre.x), float(centre.y), float(centre.z)}, radius};
}

void CFeatureBlockRenderable::ReportProxyIds(const std::vector<unsigned> &found,
                                             std::vector<std::string> &ids) const {
    if (!m_layer)
        return;
    for (unsigned id : found)
        if (CGeometryProxy *proxy = m_layer->GetGeometryProxy(id))
            ids.push_back(proxy->GetID());
}

bool CFeatureBlockRenderable::FollowsGround() const {
    return m_layer && m_layer->GetDEMMode() && m_altitudeMode == AltitudeRelativeToGround &&
           m_scene;
}

double CFeatureBlockRenderable::GroundHeightOr(double longitude, double latitude,
                                               double fallback) const {
    if (!FollowsGround())
        return fallback;
    return m_scene->GetGroundHeight(longitude, latitude, GroundHeightMesh);
}

// The inverse's rows are the cross products of the columns divided by the determinant. Columns
// (1,0,0), (0,1,0), (0,0,2) give a determinant of 2 and a third row of (0,0,0.5). A matrix with
// almost no volume gives zero rows, which send every point to the local origin instead of dividing
// by zero.
void CFeatureBlockRenderable::UpdateLocalFrame() {
    const float *m = m_blockMatrix.m;
    const kmt::Vector3D x(m[0], m[1], m[2]), y(m[4], m[5], m[6]), z(m[8], m[9], m[10]);
    const kmt::Vector3D rows[3] = {y ^ z, z ^ x, x ^ y};
    const double determinant = x.Dot(rows[0]);
    const double scale = std::fabs(determinant) > 1e-12 ? 1.0 / determinant : 0.0;
    for (int i = 0; i < 3; ++i)
        m_toLocal[i] = rows[i] * scale;
}

kmt::Vector3D CFeatureBlockRenderable::ToLocalDirection(const kmt::Vector3D &direction) const {
    return {m_toLocal[0].Dot(direction), m_toLocal[1].Dot(direction), m_toLocal[2].Dot(direction)};
}

kmt::Vector3D CFeatureBlockRenderable::ToLocal(const kmt::Vector3D &world) const {
    return ToLocalDirection(world - m_center);
}

// The counterpart of ToLocal: it takes just the matrix's 3 x 3 part and adds the block centre, the
// same centre that ToLocal subtracts.
kmt::Vector3D CFeatureBlockRenderable::ToWorld(const float *local) const {
    const float *m = m_blockMatrix.m;
    const double x = local[0], y = local[1], z = local[2];
    return m_center + kmt::Vector3D(m[0] * x + m[4] * y + m[8] * z, m[1] * x + m[5] * y + m[9] * z,
                                    m[2] * x + m[6] * y + m[10] * z);
}

bool CFeatureBlockRenderable::OnAltitudeUpdate() {
    ScopedLock lock(*this);
    CFeatureBlock::OnAltitudeUpdate();
    if (m_altitudeMode == AltitudeClampToGround)
        return true;
    kmt::Vector3D up = m_center;
    up.Normalize();
    // The arrays are taken out for the walk and put back after it.
    std::vector<float> vertices;
    m_vertexBuffer.LoadData(vertices);
    const int32_t count = int32_t(m_featureRecords.size());
    // The records may have been rebuilt since the last call, so a cursor left from a longer list
    // is pulled back into range.
    m_altitudeCursor = std::clamp(m_altitudeCursor, 0, count);
    // With 45 records three calls place 20, 20 and 5, and the third returns true.
    const int32_t end = std::min(count, m_altitudeCursor + kPlacementsPerCall);
    for (; m_altitudeCursor < end; ++m_altitudeCursor) {
        FeatureDrawRecord &record = m_featureRecords[size_t(m_altitudeCursor)];
        if (CRenderable *renderable = record.renderable) {
            kmt::Vector3D at = renderable->GetPosition();
            WorldToGeodetic(at);
            // After the conversion z holds the longitude and y the latitude.
            const double ground = GroundHeightOr(at.z, at.y, 0.0);
            // The height is given as an absolute one over the ground the
            // block samples in its own window: a height "above ground"
            // would make the object sample the current window's ground.
            if (m_altitudeMode == AltitudeRelativeToGround) {
                renderable->SetPosition(0.0, 0.0, ground + record.givenHeight, 0.0, 0.0, 0.0,
                                        PositionFlags::kKeepX | PositionFlags::kKeepY |
                                            PositionFlags::kKeepAngles |
                                            PositionFlags::kAbsoluteAltitude);
                record.placedHeight = ground + record.givenHeight;
            }
            renderable->SetTerrainAltitude(ground);
            continue;
        }
        // A feature relative to the ground stands its own height above it.
        const double height =
            FollowsGround()
                ? GroundHeightOr(record.longitude, record.latitude, 0.0) + record.givenHeight
                : record.givenHeight;
        // Only the difference from the current height is applied, so repeated walks don't add up.
        // A feature given 5 m over ground at 100 m moves up by 100; when the ground later reads
        // 102, it moves by 2.
        const double delta = height - record.placedHeight;
        if (delta == 0.0)
            continue;
        record.worldCenter += up * delta;
        // The range is cut to the array, so a record with unset (-1) values touches no vertex
        // outside it.
        const size_t first = size_t(std::max(record.firstVertex, 0));
        const size_t last = std::min(vertices.size() / 3, first + size_t(std::max(record.vertexCount, 0)));
        // Every third float is the local height; the world centre moved by the same step along the
        // block's vertical.
        for (size_t v = first; v < last; ++v)
            vertices[3 * v + 2] += float(delta);
        record.placedHeight = height;
    }
    m_vertexBuffer.LoadData(vertices);
    // The array is already back in its buffer here, but the upload waits for the last portion so
    // that it happens once per walk.
    if (m_altitudeCursor < count)
        return false;
    m_vertexBuffer.SetNeedUpload(true);
    m_altitudeCursor = 0;
    return true;
}

kmt::Vector3D CFeatureBlockRenderable::GetGeometryPosEP(unsigned featureId) {
    ScopedLock lock(*this);
    if (!m_layer)
        return kmt::Vector3D();
    for (const FeatureDrawRecord &record : m_featureRecords)
        if (record.featureId == featureId)
            return record.worldCenter;
    return kmt::Vector3D();
}
