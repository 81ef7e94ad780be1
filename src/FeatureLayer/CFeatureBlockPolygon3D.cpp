/*
 * Builds blocks of extruded polygons and draws them. OnCreate hands the features to
 * BuildBlockData, which groups them by look, triangulates each one and appends its roof, its walls
 * and its outline pairs to arrays shared by the whole block. Each group leaves a batch and each
 * feature a record, both pointing into the same arrays, and their group number is the index of the
 * look in m_drawRecords. Draw then takes the opaque groups first and the translucent ones second,
 * by batches when whole groups can be drawn alike and by records when features differ in fade or
 * focus.
 */
#include "FeatureLayer/CFeatureBlockPolygon3D.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/PolygonRings.h"
#include "core/CCoordSystem.h"

namespace {

// A zero vector comes back unchanged instead of being divided by its length, so two equal
// neighbouring ring points give a zero direction and a wall without area.
kmt::Vector3D Unit(kmt::Vector3D v) {
    if (v.Length() > 0.0)
        v.Normalize();
    return v;
}

} // namespace

CFeatureBlockPolygon3D::CFeatureBlockPolygon3D(CFeatureLayer *layer, int64_t blockId)
    : CFeatureBlockPolygon(layer, blockId) {
    m_normalBuffer.SetType(CVertexBuffer::NORMAL, 2);
}

CFeatureBlock *CFeatureBlockPolygon3D::Make(CFeatureLayer *layer, int64_t blockId, int32_t) {
    return new CFeatureBlockPolygon3D(layer, blockId);
}

bool CFeatureBlockPolygon3D::OnCreate(FeatureGeometryMap &features) {
    // Held for the whole build, because Draw walks the same arrays under this lock and must not
    // meet them half filled.
    ScopedLock lock(*this);
    if (!m_layer || m_layer->GetAltitudeMode() == CFeatureLayer::kClampToGround)
        return false;
    return BuildBlockData(features);
}

bool CFeatureBlockPolygon3D::BuildBlockData(FeatureGeometryMap &features) {
    // The cast gives null for a missing style as well as for one of another class, so one test
    // covers both. m_layer itself is read unchecked: OnCreate has tested it.
    auto *style = dynamic_cast<CFeatureStylePolygon3D *>(m_layer->GetLayerStyle());
    if (!style || style->m_eFeatureType != CFeatureStyle::Polygon3D)
        return false;
    StyleValues values;
    values.altitude = style->m_pAltitude.get();
    values.lodMin = style->m_pLODMin.get();
    values.lodMax = style->m_pLODMax.get();
    values.lineColor = style->m_pLineColor.get();
    values.fillColor = style->m_pFillColor.get();
    BoundingSphere blockSphere;
    FeatureGroups groups;
    // The grouping also yields the block's sphere, so the block can only be placed after it, and
    // the local coordinates below are taken after the placing.
    GroupFeatures(features, values, 1.0f, true, blockSphere, groups);
    PlaceBlock(blockSphere);

    std::vector<float> floats;
    std::vector<float> normals;
    std::vector<uint32_t> indices;
    // Roof corners and six wall corners per point.
    const size_t points = CountPoints(features);
    // A ring of n points gives about n roof triangles (9n floats) and n walls of six corners (18n
    // floats), together 27n. A square needs 6 roof and 24 wall corners, 90 floats, against 108
    // reserved for its 4 points. Four line indices go with each wall.
    floats.reserve(27 * points);
    normals.reserve(27 * points);
    indices.reserve(4 * points);
    m_polygonBatches.clear();
    m_polygonRecords.clear();
    m_drawRecords.clear();
    float tallest = 0.0f;
    TriangulatedFeature shape;
    // Positions and normals grow in step, so floats.size() / 3 is the next vertex number in both
    // arrays.
    auto appendVertex = [&](const kmt::Vector3D &p, const kmt::Vector3D &normal) {
        AppendLocal(floats, p);
        AppendLocal(normals, normal);
    };
    for (const auto &[key, members] : groups) {
        // Read before the push, the size is the index the look is about to get.
        const int32_t group = int32_t(m_drawRecords.size());
        m_drawRecords.push_back(key);
        PolygonBatch batch;
        batch.group = group;
        batch.firstVertex = int32_t(floats.size() / 3);
        batch.firstIndex = int32_t(indices.size());
        for (const GroupedFeature &grouped : members) {
            StyleAttributeMap &attributes = grouped.feature->attributes;
            const double roof =
                EvaluateNumber(style->m_pRoofAltitude.get(), attributes, kDefaultRoofAltitude);
            // Taken as a magnitude, since a negative roof reaches below the base just as far:
            // roofs of 10 and -25 make it 25. It is used at the end to widen the block's radius.
            tallest = std::max(tallest, float(std::fabs(roof)));
            // A feature that can't be triangulated has appended nothing yet, so skipping it leaves
            // the ranges of the batch and of later records in step.
            if (!TriangulateFeature(grouped, kCollinearLimit, shape))
                continue;
            const PolygonRings &rings = shape.rings;
            const std::vector<kmt::Vector3D> &local = shape.local;
            const std::vector<int> &triangles = shape.triangles;
            PolygonRecord record = StartRecord(grouped, group, int32_t(floats.size() / 3),
                                               int32_t(indices.size()));
            // One vertical serves the whole feature, taken at its centre, so all its walls stand
            // parallel and the roof is the base shifted as a whole.
            const kmt::Vector3D worldUp = Unit(grouped.worldSphere.center);
            const kmt::Vector3D up = Unit(DirectionToLocal(worldUp));
            // The roof offset in block-local coordinates.
            const kmt::Vector3D lift = DirectionToLocal(worldUp * roof);
            // Only the raised copy of the triangles is stored; the prism has no floor.
            for (int i : triangles)
                appendVertex(local[size_t(i)] + lift, up);
            for (size_t r = 0; r < rings.RingCount(); ++r) {
                const int s = rings.RingBegin(r);
                // The ring's last point is left out and the modulo below joins the end to the
                // start: a ring from 0 to 5 gives n = 4 and the edges 0-1, 1-2, 2-3, 3-0. Holes
                // are rings too and get walls the same way.
                const int n = rings.RingEnd(r) - s - 1;
                const bool flag = shape.ringReversed[r] != 0;
                for (int i = 0; i < n; ++i) {
                    const kmt::Vector3D &a = local[size_t(s + i)];
                    const kmt::Vector3D &b = local[size_t(s + (i + 1) % n)];
                    const kmt::Vector3D a2 = a + lift;
                    const kmt::Vector3D b2 = b + lift;
                    const uint32_t v = uint32_t(floats.size() / 3);
                    // The flag turns the normal and, through the corner order below, the winding
                    // together, so the lit side of a wall stays its front face. With up along z
                    // and an edge from (0,0) to (1,0), the normal is +y without the flag and -y
                    // with it.
                    const kmt::Vector3D d = Unit(flag ? a - b : b - a);
                    const kmt::Vector3D normal = up ^ d;
                    const kmt::Vector3D wall[6] = {a, b, a2, a2, b, b2};
                    const kmt::Vector3D wallClear[6] = {a, a2, b, a2, b2, b};
                    for (const kmt::Vector3D &corner : flag ? wall : wallClear)
                        appendVertex(corner, normal);
                    // Two lines per wall, the vertical at a and the rim from a2 to b2; the
                    // vertical at b comes with the next wall. The offsets differ because a2 and b2
                    // sit at 2 and 5 in one corner order and at 1 and 4 in the other.
                    indices.push_back(v);
                    indices.push_back(flag ? v + 2 : v + 1);
                    indices.push_back(flag ? v + 2 : v + 1);
                    indices.push_back(flag ? v + 5 : v + 4);
                }
            }
            record.vertexCount = int32_t(floats.size() / 3) - record.firstVertex;
            record.indexCount = int32_t(indices.size()) - record.firstIndex;
            m_polygonRecords.push_back(record);
        }
        batch.vertexCount = int32_t(floats.size() / 3) - batch.firstVertex;
        batch.indexCount = int32_t(indices.size()) - batch.firstIndex;
        m_polygonBatches.push_back(batch);
    }
    m_vertexBuffer.LoadData(floats);
    m_normalBuffer.LoadData(normals);
    m_indexBuffer.LoadData(indices);
    // The block's sphere was found before the roofs were read, so it grows by the tallest one to
    // keep them inside.
    m_radius += tallest;
    return true;
}

// The top byte of the colour is its alpha: 0xFF0000FF is opaque, 0x800000FF is not. The group is
// not checked here, so callers must pass a valid index.
bool CFeatureBlockPolygon3D::IsOpaqueGroup(int32_t group) const {
    return (m_drawRecords[size_t(group)].fillColor >> 24) == 0xFF;
}

void CFeatureBlockPolygon3D::Draw() {
    ScopedLock lock(*this);
    if (!m_layer || m_layer->IsReleased())
        return;
    CFeatureBlock::Draw();
    ApplyTransform();
    // Texturing goes off on both units, leaving colour and lighting alone to decide the faces;
    // unit 0 stays the active one.
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    // A batch has one colour and no fade, so it will do only while the block lies clear of the
    // edges of its distance window and nothing is focused.
    const bool batches =
        !IntersectTest(m_minVisibleDistance, m_maxVisibleDistance) && !m_focusSet.IsSelected();
    // Translucent groups blend with what is already drawn, so they have to follow the opaque ones.
    for (const bool opaque : {true, false}) {
        if (batches)
            DrawBatches(opaque);
        else
            DrawRecords(opaque);
    }
}

void CFeatureBlockPolygon3D::DrawBatches(bool opaque) {
    const uint32_t *indices = m_indexBuffer.GetUnsignedPointer();
    const float distance = GetSortDistance();
    for (const PolygonBatch &batch : m_polygonBatches) {
        // Both 0 and -1 mark an empty range. The bounds tests on the group must stay ahead of
        // IsOpaqueGroup, which indexes without checking.
        if (batch.vertexCount == 0 || batch.vertexCount == -1 || batch.indexCount == 0 ||
            batch.indexCount == -1 || batch.group < 0 ||
            size_t(batch.group) >= m_drawRecords.size() || IsOpaqueGroup(batch.group) != opaque)
            continue;
        // The window is tested once for the whole group at the block's distance, a hard cut
        // without fading.
        const GeometryLodInfo &key = m_drawRecords[size_t(batch.group)];
        if (distance < key.minDistance || distance > key.maxDistance)
            continue;
        m_vertexBuffer.Enable(0);
        m_normalBuffer.Enable(0);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_BLEND);
        SetColor(key.fillColor);
        glDrawArrays(GL_TRIANGLES, batch.firstVertex, batch.vertexCount);
        CountDrawnVertices(batch.vertexCount);
        // The outline is drawn unlit in its plain colour, so normals and lighting go off before
        // it.
        m_normalBuffer.Disable();
        glDisable(GL_LIGHTING);
        if (IsVisibleColor(key.lineColor) && indices) {
            SetColor(key.lineColor);
            glLineWidth(key.lineWidth);
            // The stored indices count from the start of the whole vertex array, so only the start
            // within the index array has to be given.
            glDrawElements(GL_LINES, batch.indexCount, GL_UNSIGNED_INT, indices + batch.firstIndex);
        }
        m_vertexBuffer.Disable();
    }
}

void CFeatureBlockPolygon3D::DrawRecords(bool opaque) {
    const uint32_t *indices = m_indexBuffer.GetUnsignedPointer();
    for (const PolygonRecord &record : m_polygonRecords) {
        float fade = 0.0f;
        // RecordVisible fills in the fade, so it must come first. Below one hundredth a feature is
        // skipped.
        if (!RecordVisible(record, fade) || fade < 0.01f || IsOpaqueGroup(record.group) != opaque)
            continue;
        const GeometryLodInfo &key = m_drawRecords[size_t(record.group)];
        const bool focused = m_focusSet.IsInside(record.featureId);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        if (opaque)
            glEnable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        // A focused feature takes the selection colour without fade, but keeps the pass that its
        // style's alpha put it in.
        if (focused)
            SetColor(FeatureSelectionColor);
        else
            SetFadedColor(key.fillColor, fade);
        m_vertexBuffer.Enable(0);
        m_normalBuffer.Enable(0);
        glDrawArrays(GL_TRIANGLES, record.firstVertex, record.vertexCount);
        CountDrawnVertices(record.vertexCount);
        m_normalBuffer.Disable();
        glDisable(GL_LIGHTING);
        // Focus forces an outline even where the style's own line colour is invisible.
        if ((focused || IsVisibleColor(key.lineColor)) && indices) {
            if (focused)
                glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
            else
                SetFadedColor(key.lineColor, fade);
            glLineWidth(key.lineWidth);
            glDrawElements(GL_LINES, record.indexCount, GL_UNSIGNED_INT,
                           indices + record.firstIndex);
        }
        m_vertexBuffer.Disable();
    }
}
