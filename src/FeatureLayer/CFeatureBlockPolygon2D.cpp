/*
 * Builds and draws flat polygon features in one of two forms, chosen when the block is created. In
 * space, features are triangulated into block-wide vertex and index arrays, which Draw sends to GL
 * by style group or feature by feature. Clamped to the ground, rings stay as longitude and
 * latitude offsets, which OnDrawOverlay turns into pixel items for an overlay raster. Both builds
 * group the features first, place the block second and only then fill their arrays. In either form
 * a group number is an index into m_drawRecords.
 */
#include "FeatureLayer/CFeatureBlockPolygon2D.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/DrapedRecords.h"
#include "FeatureLayer/PolygonRings.h"
#include "core/CCoordSystem.h"
#include "primitives/RectPolygonClipper.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"

namespace {

// The side of the overlay rasters the pixel-size test is made for.
constexpr double kOverlayTileSide = 256.0;
// Outline and fill travel in a single item: its first colour is the line's, its second the fill's.
constexpr uint32_t kOverlayPolygonKind = OverlayDrawItem::kStroke | OverlayDrawItem::kFill;

// Two indices make one edge. The pointer goes to GL as a client address, which holds only while no
// element array buffer is bound. Line smoothing works through alpha, so the caller must have
// blending on.
void DrawOutline(const uint32_t *indices, int32_t first, int32_t count) {
    if (!indices || count <= 0)
        return;
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(CFeatureBlockPolygon2D::kOutlineWidth);
    glDrawElements(GL_LINES, count, GL_UNSIGNED_INT, indices + first);
    glDisable(GL_LINE_SMOOTH);
}

} // namespace

CFeatureBlockPolygon2D::CFeatureBlockPolygon2D(CFeatureLayer *layer, int64_t blockId)
    : CFeatureBlockPolygon(layer, blockId) {}

// Borrows the style's values as plain pointers; the style keeps owning them, so the result must
// not outlive it.
CFeatureBlockPolygon::StyleValues CFeatureBlockPolygon2D::ValuesOf(CFeatureStylePolygon2D &style) {
    StyleValues values;
    values.altitude = style.m_pAltitude.get();
    values.lodMin = style.m_pLODMin.get();
    values.lodMax = style.m_pLODMax.get();
    values.lineColor = style.m_pLineColor.get();
    values.fillColor = style.m_pFillColor.get();
    return values;
}

CFeatureBlock *CFeatureBlockPolygon2D::Make(CFeatureLayer *layer, int64_t blockId, int32_t) {
    return new CFeatureBlockPolygon2D(layer, blockId);
}

bool CFeatureBlockPolygon2D::OnCreate(FeatureGeometryMap &features) {
    ScopedLock lock(*this);
    if (!m_layer)
        return false;
    // The mode decides which arrays are filled. The overlay build leaves the vertex, index and
    // polygon record arrays alone, which is why GetGeometryPosEP asks for the mode again.
    if (m_layer->GetAltitudeMode() == CFeatureLayer::kClampToGround)
        return BuildBlockDataOverlay(features);
    return BuildBlockData(features);
}

// Higher orders give more negative units, which pull the fill towards the viewer: 5 gives -0.005,
// -5 gives 0.005, and 5000 is held at 1000 and gives -1. Widening to 64 bits first keeps the
// absolute value of the smallest int32_t from overflowing.
float CFeatureBlockPolygon2D::PolygonOffsetUnits(int32_t order) {
    const float magnitude = float(std::min<int64_t>(std::llabs(int64_t(order)), 1000));
    const float sign = order > 0 ? 1.0f : (order < 0 ? -1.0f : 0.0f);
    return sign * magnitude * -0.001f;
}

bool CFeatureBlockPolygon2D::BuildBlockData(FeatureGeometryMap &features) {
    auto *style = dynamic_cast<CFeatureStylePolygon2D *>(m_layer->GetLayerStyle());
    // A missing style, or one of another class or feature type, fails the build before any array
    // is touched.
    if (!style || style->m_eFeatureType != CFeatureStyle::Polygon2D)
        return false;
    BoundingSphere blockSphere;
    FeatureGroups groups;
    GroupFeatures(features, ValuesOf(*style), 0.0f, true, blockSphere, groups);
    // Has to follow the grouping, which grows the sphere, and precede the triangulation, whose
    // local points depend on the block matrix set here.
    PlaceBlock(blockSphere);

    std::vector<float> floats;
    std::vector<uint32_t> indices;
    const size_t points = CountPoints(features);
    floats.reserve(9 * points);
    indices.reserve(2 * points);
    m_polygonBatches.clear();
    m_polygonRecords.clear();
    m_drawRecords.clear();
    TriangulatedFeature shape;
    std::vector<int32_t> noted;
    for (const auto &[key, members] : groups) {
        // Read before the push, so it is the position this key is about to take.
        const int32_t group = int32_t(m_drawRecords.size());
        m_drawRecords.push_back(key);
        PolygonBatch batch;
        batch.group = group;
        batch.firstVertex = int32_t(floats.size() / 3);
        batch.firstIndex = int32_t(indices.size());
        for (const GroupedFeature &grouped : members) {
            // Leaving a feature out before anything is appended keeps the batch's ranges
            // contiguous, as its single draw call needs.
            if (!TriangulateFeature(grouped, PolygonRings::kKeepCollinear, shape))
                continue;
            const PolygonRings &rings = shape.rings;
            const std::vector<kmt::Vector3D> &local = shape.local;
            const std::vector<int> &triangles = shape.triangles;
            const int pointCount = int(local.size());
            PolygonRecord record = StartRecord(grouped, group, int32_t(floats.size() / 3),
                                               int32_t(indices.size()));
            // Maps each ring point to one of its fill vertices; -1 means no triangle uses the
            // point.
            noted.assign(size_t(pointCount), -1);
            for (int i : triangles) {
                // Triangles share no vertices, so a point used by several is written several times
                // and the last copy is noted. The copies have the same position, so the outline
                // can use whichever is noted.
                noted[size_t(i)] = int32_t(floats.size() / 3);
                AppendLocal(floats, local[size_t(i)]);
            }
            for (size_t r = 0; r < rings.RingCount(); ++r) {
                const int s = rings.RingBegin(r);
                // A ring's last point repeats its first, so n counts the distinct points and the
                // modulo closes the loop. A square stored as 5 points gives n = 4 and the edges
                // 0-1, 1-2, 2-3 and 3-0, which is 8 indices.
                const int n = rings.RingEnd(r) - s - 1;
                for (int i = 0; i < n; ++i) {
                    const int32_t a = noted[size_t(s + i)];
                    const int32_t b = noted[size_t(s + (i + 1) % n)];
                    // Without a fill vertex at both ends there is nothing to refer to; a -1 cast
                    // to unsigned would index far past the array.
                    if (a < 0 || b < 0)
                        continue;
                    // Indices count from the start of the block's vertices, not the feature's, so
                    // batches and single records draw from the same array without a base offset.
                    indices.push_back(uint32_t(a));
                    indices.push_back(uint32_t(b));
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
    m_indexBuffer.LoadData(indices);
    return true;
}

void CFeatureBlockPolygon2D::Draw() {
    ScopedLock lock(*this);
    if (!m_layer || m_layer->IsReleased())
        return;
    CFeatureBlock::Draw();
    // A draped block has no triangles of its own to draw; its shapes go out through OnDrawOverlay.
    if (m_altitudeMode == AltitudeClampToGround)
        return;
    ApplyTransform();
    glDisable(GL_LIGHTING);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    // The offset acts on filled primitives only. Outlines keep their own depth, while the slope
    // factor of 1 pushes tilted fills back behind them.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, PolygonOffsetUnits(m_order));
    glEnable(GL_BLEND);
    m_vertexBuffer.Enable(0);
    // Batches know neither fades nor single features, so they serve only when the range test is
    // negative and nothing is selected. Otherwise each record is drawn by itself, at the cost of
    // more calls.
    if (!IntersectTest(m_minVisibleDistance, m_maxVisibleDistance) && !m_focusSet.IsSelected())
        DrawBatches();
    else
        DrawRecords();
    glDisable(GL_POLYGON_OFFSET_FILL);
    m_vertexBuffer.Disable();
    glEnable(GL_CULL_FACE);
}

void CFeatureBlockPolygon2D::DrawBatches() {
    const uint32_t *indices = m_indexBuffer.GetUnsignedPointer();
    const float distance = GetSortDistance();
    for (const PolygonBatch &batch : m_polygonBatches) {
        if (batch.vertexCount == 0 || batch.vertexCount == -1 || batch.indexCount == 0 ||
            batch.indexCount == -1 || batch.group < 0 ||
            size_t(batch.group) >= m_drawRecords.size())
            continue;
        const GeometryLodInfo &key = m_drawRecords[size_t(batch.group)];
        if (distance < key.minDistance || distance > key.maxDistance)
            continue;
        SetColor(key.fillColor);
        glDrawArrays(GL_TRIANGLES, batch.firstVertex, batch.vertexCount);
        CountDrawnVertices(batch.vertexCount);
        // The alpha byte is the highest, so 0x00FFFFFF counts as invisible and 0x01000000 as
        // visible.
        if (IsVisibleColor(key.lineColor)) {
            SetColor(key.lineColor);
            DrawOutline(indices, batch.firstIndex, batch.indexCount);
        }
    }
}

void CFeatureBlockPolygon2D::DrawRecords() {
    const uint32_t *indices = m_indexBuffer.GetUnsignedPointer();
    for (const PolygonRecord &record : m_polygonRecords) {
        float fade = 0.0f;
        // RecordVisible must come first: it sets the fade and vouches for the group number, which
        // is used below without a bounds check.
        if (!RecordVisible(record, fade) || fade < 0.01f)
            continue;
        const GeometryLodInfo &key = m_drawRecords[size_t(record.group)];
        const bool focused = m_focusSet.IsInside(record.featureId);
        // A focused feature is drawn in the selection colours at full strength, even where its
        // style's own fill or line is invisible.
        if (focused || IsVisibleColor(key.fillColor)) {
            if (focused)
                SetColor(FeatureSelectionColor);
            else
                SetFadedColor(key.fillColor, fade);
            glDrawArrays(GL_TRIANGLES, record.firstVertex, record.vertexCount);
            CountDrawnVertices(record.vertexCount);
        }
        if (focused || IsVisibleColor(key.lineColor)) {
            if (focused)
                glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
            else
                SetFadedColor(key.lineColor, fade);
            DrawOutline(indices, record.firstIndex, record.indexCount);
        }
    }
}

bool CFeatureBlockPolygon2D::BuildBlockDataOverlay(FeatureGeometryMap &features) {
    auto *style = dynamic_cast<CFeatureStylePolygon2D *>(m_layer->GetLayerStyle());
    if (!style || style->m_eFeatureType != CFeatureStyle::Polygon2D)
        return false;
    BoundingSphere blockSphere;
    FeatureGroups groups;
    GroupFeatures(features, ValuesOf(*style), 0.0f, false, blockSphere, groups);
    PlaceBlock(blockSphere);
    m_drawRecords.clear();
    m_drawRecords.reserve(groups.size());
    m_overlayPolygons.clear();
    m_overlayPoints.clear();
    // Points are stored as offsets from this centre because a float near 3 radians has steps of
    // about 2.4e-7, some 1.5 m on the ground, while small offsets are far finer. OnDrawOverlay
    // adds the same centre back, so it must not change in between.
    const double west = m_geoBound.center.z;
    const double south = m_geoBound.center.y;
    PolygonRings rings;
    for (const auto &[key, members] : groups) {
        const int32_t group = int32_t(m_drawRecords.size());
        m_drawRecords.push_back(key);
        for (const GroupedFeature &grouped : members) {
            OverlayPolygonRecord record;
            record.featureId = grouped.feature->featureId;
            record.group = group;
            record.firstPoint = int32_t(m_overlayPoints.size() / 2);
            BoundingSphere circle;
            rings.Build(*grouped.feature, 0.0, kOverlayCollinearLimit);
            for (size_t r = 0; r < rings.RingCount(); ++r) {
                // Ring starts count from the record's first point. A square of 5 stored points
                // with a triangular hole of 4 gives starts 0 and 5 and a point count of 9.
                record.ringStarts.push_back(int32_t(m_overlayPoints.size() / 2) - record.firstPoint);
                for (int i = rings.RingBegin(r); i < rings.RingEnd(r); ++i) {
                    const kmt::Vector3D &p = rings.points[size_t(i)];
                    m_overlayPoints.push_back(float(p.z - west));
                    m_overlayPoints.push_back(float(p.y - south));
                    // The zero in place of the altitude makes the radius a purely angular one.
                    circle.ExpandBy(kmt::Vector3D(0.0, p.y, p.z));
                }
            }
            SetDrapedCircle(record, circle);
            record.pointCount = int32_t(m_overlayPoints.size() / 2) - record.firstPoint;
            m_overlayPolygons.push_back(std::move(record));
        }
    }
    return true;
}

void CFeatureBlockPolygon2D::OnDrawOverlay(COverlayRender &render, COverlayBufferObject &buffer) {
    ScopedLock lock(*this);
    if (!m_layer)
        return;
    CFeatureBlock::OnDrawOverlay(render, buffer);
    const std::string layerId = m_layer->GetID();
    const int level = render.GetTileLevel();
    // Turns radians into raster pixels: a tile 0.01 radians wide gives 25600, so a radius of
    // 0.0001 covers 2.56 pixels.
    const double pixelsPerRadian = kOverlayTileSide / render.GetTileSize();
    const double west = m_geoBound.center.z;
    const double south = m_geoBound.center.y;
    std::vector<OverlayDrawItem> items;
    std::vector<kmt::Vector2D> kept;
    std::vector<kmt::Vector2D> clipped;
    for (const OverlayPolygonRecord &record : m_overlayPolygons) {
        if (record.pointCount <= 0 || record.group < 0 ||
            size_t(record.group) >= m_drawRecords.size())
            continue;
        const GeometryLodInfo &key = m_drawRecords[size_t(record.group)];
        if (level < key.farLevel || level > key.nearLevel)
            continue;
        if (record.radius * pixelsPerRadian < kMinimumOverlayPixels)
            continue;
        // 0 drops the record, 1 sends its rings through the clipper, and other results take them
        // unclipped.
        const int placement =
            render.ClassifySquare(record.centerLongitude, record.centerLatitude, record.radius);
        if (placement == 0)
            continue;
        OverlayDrawItem item(kOverlayPolygonKind, layerId + "/" + std::to_string(record.featureId));
        for (size_t r = 0; r < record.ringStarts.size(); ++r) {
            const int32_t begin = record.ringStarts[r];
            const int32_t end = r + 1 < record.ringStarts.size() ? record.ringStarts[r + 1]
                                                                  : record.pointCount;
            kept.clear();
            for (int32_t i = begin; i < end; ++i) {
                const size_t at = 2 * size_t(record.firstPoint + i);
                if (at + 1 >= m_overlayPoints.size())
                    break;
                double x = 0.0, y = 0.0;
                render.WorldToPixel(west + m_overlayPoints[at], south + m_overlayPoints[at + 1], x,
                                    y);
                // Compares with the last point kept, not the last one read, so small steps add up:
                // at x = 0, 0.6 and 1.2 the middle point goes and the third stays.
                if (kept.empty() || std::fabs(x - kept.back().x) > 1.0 ||
                    std::fabs(y - kept.back().y) > 1.0)
                    kept.emplace_back(x, y);
            }
            if (placement == 1) {
                // The clip square reaches past the raster by the margin on each side, so edges
                // made by the cut lie on that outer border.
                const double side = kOverlayTileSide + 2.0 * kOverlayClipMargin;
                RectPolygonClipper clipper(-kOverlayClipMargin, -kOverlayClipMargin, side, side);
                clipper.ClipPolygon(kept, clipped);
                // Skipping the ring here also skips its part end, so no empty part is recorded.
                if (clipped.size() < 3)
                    continue;
                item.points.insert(item.points.end(), clipped.begin(), clipped.end());
            } else {
                item.points.insert(item.points.end(), kept.begin(), kept.end());
            }
            // Part ends are running totals: rings of 5 and 4 points give 5 and 9.
            item.partEnds.push_back(int32_t(item.points.size()));
        }
        // The placement test sees only the square around the shape, so every ring may still be
        // clipped away.
        if (item.points.empty())
            continue;
        item.stipple = OverlayDrawItem::kSolidStipple;
        const bool focused = m_focusSet.IsInside(record.featureId);
        item.firstColor = focused ? kFocusLineColor : key.lineColor;
        item.secondColor = focused ? FeatureSelectionColor : key.fillColor;
        item.width = key.lineWidth;
        items.push_back(std::move(item));
    }
    // Clearing happens even when no item was made, so shapes from an earlier fill do not linger.
    buffer.Clear();
    for (OverlayDrawItem &item : items)
        buffer.AddItem(std::move(item));
}

kmt::Vector3D CFeatureBlockPolygon2D::GetGeometryPosEP(unsigned featureId) {
    ScopedLock lock(*this);
    if (!m_layer)
        return kmt::Vector3D();
    // Draped features have no polygon record for the base class to find, so their centre comes
    // from the overlay records.
    if (m_layer->GetAltitudeMode() != CFeatureLayer::kClampToGround)
        return CFeatureBlockPolygon::GetGeometryPosEP(featureId);
    return DrapedFeatureCentre(m_overlayPolygons, featureId);
}
