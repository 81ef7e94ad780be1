// The draped part of the shape blocks: the flat shapes of a layer clamped to
// the ground kept as outlines on the sphere, and the items they leave on the
// terrain's overlay tiles.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "FeatureLayer/CFeatureBlockRenderablePrimitive.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/FeatureSelectionColor.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/RenderablePrimitiveStyleValues.h"
#include "core/CCoordSystem.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "primitives/CArrow.h"
#include "primitives/CEllipse.h"
#include "primitives/CRectangle.h"
#include "primitives/CRegularPolygon.h"
#include "primitives/RectPolygonClipper.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"

using kmt::Vector2D;
using kmt::Vector3D;

namespace {

constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;
// A shape must cover this many pixels of radius on a tile to be drawn.
constexpr double kMinimumPixelRadius = 0.02;
// Fills are clipped this many pixels beyond the tile.
constexpr double kFillMargin = 4.0;
// The overlay classification of a shape against a tile.
constexpr int kOverlapsTile = 1;

// True once the top byte, the alpha, is at least 1: 0x01000000 passes, while 0x00FFFFFF is fully
// transparent white and does not.
bool Visible(uint32_t colour) {
    return colour > 0xFFFFFFu;
}

// A fill ring in tile pixels: clipped to the tile and its margin when the
// shape overlaps an edge, as it is when inside. False below 3 points.
bool FillRing(const COverlayRender &render, int classification, std::vector<Vector2D> ring,
              std::vector<Vector2D> &out) {
    if (classification == kOverlapsTile) {
        const double side = render.GetSide();
        // The clipper takes a corner and a size: with a side of 256 it starts at -4 and spans 264,
        // so it ends at 260, four pixels past the far edge. The edges made by the cut therefore
        // lie outside the tile.
        RectPolygonClipper clipper(-kFillMargin, -kFillMargin, side + 2 * kFillMargin,
                                   side + 2 * kFillMargin);
        clipper.ClipPolygon(ring, out);
    } else {
        out = std::move(ring);
    }
    return out.size() >= 3;
}

// Outline items (the casing in the back colour first) of a polyline.
void AddOutline(const COverlayRender &render, int classification, const GeometryLodInfo &key,
                bool focused, const std::string &owner, std::vector<Vector2D> line,
                std::vector<OverlayDrawItem> &items) {
    const double side = render.GetSide();
    const double tileSize = render.GetTileSize();
    const bool casing = Visible(key.backColor);
    // A fifth wider than the line, so that the casing shows on both sides of it, with a floor of
    // 0.2: a width of 10 gives 12, a width of 0.1 gives 0.2 instead of 0.12.
    const double casingWidth = std::max(0.2, 1.2 * double(key.lineWidth));
    if (classification == kOverlapsTile) {
        // Here the line width counts as metres on the ground: tileSize times the earth radius is
        // the tile's length, so the quotient is the width in pixels on this tile. A tile size of
        // zero or less gives 0 instead of a division by zero.
        const double pixels =
            tileSize > 0.0 ? double(key.lineWidth) * side / (tileSize * CCoordSystem::kEarthRadius)
                           : 0.0;
        const double whole = std::trunc(pixels + 0.5);
        double margin = 2.0 + whole;
        // Keeps the margin at 1 or more: a whole of -2 would make it 0 and lower values would make
        // it negative, which would shrink the clip rectangle into the tile.
        if (whole == -2.0 || margin < 0.0)
            margin = 1.0;
        if (casing)
            margin = std::max(margin, std::trunc(casingWidth));
        // The rectangle reaches twice the margin past the tile's edges. Take a cased line of width
        // 10 that comes to 0.4 pixels: whole is 0, margin is 2, the casing raises it to 12, and
        // the clip starts at -24 and spans side + 48.
        RectPolygonClipper clipper(-2.0 * margin, -2.0 * margin, side + 4.0 * margin,
                                   side + 4.0 * margin);
        std::vector<Vector2D> clipped;
        clipper.ClipPolyline(line, clipped);
        line = std::move(clipped);
    }
    if (line.size() < 2)
        return;
    if (casing) {
        OverlayDrawItem back(OverlayDrawItem::kStroke, owner);
        back.firstColor = key.backColor;
        back.secondColor = 0;
        back.stipple = OverlayDrawItem::kSolidStipple;
        back.width = casingWidth;
        // Copied, because the line's own stroke below still needs the points; that stroke is the
        // last user and moves them.
        back.points = line;
        items.push_back(std::move(back));
    }
    OverlayDrawItem stroke(OverlayDrawItem::kStroke, owner);
    // Focus recolours the line itself; the casing keeps the key's back colour.
    stroke.firstColor = focused ? CFeatureBlockRenderablePrimitive::kFocusLineColor : key.lineColor;
    stroke.secondColor = 0;
    stroke.stipple = key.lineStyle;
    stroke.width = key.lineWidth;
    stroke.points = std::move(line);
    items.push_back(std::move(stroke));
}

// Degrees by which a kept shape's texture turns on the tile.
double TextureRotation(CRenderablePrimitive &shape, const std::vector<Vector3D> &ring) {
    // The result starts from the shape's own texture angle and yaw, both negated, and then gets a
    // correction that depends on the shape type. The static casts below rely on GetType naming the
    // real class.
    double yaw = 0.0, x = 0.0, y = 0.0, z = 0.0, pitch = 0.0, roll = 0.0;
    shape.GetPosition(x, y, z, yaw, pitch, roll);
    double rotation = -shape.GetTextureRotateAngle() - yaw;
    const uint8_t type = shape.GetType();
    if (type == CRegularPolygon::kRegularPolygonType || type == CRegularPolygon::kCircleType) {
        const auto &polygon = static_cast<CRegularPolygon &>(shape);
        const int segments = std::max(polygon.GetNumberofSegments(), 1);
        // This is half the polygon's interior angle, in whole degrees: 4 segments give 45, 6 give
        // 60, and 7 give 65 because 180 / 7 is cut to 25. The lower limit of 1 on segments keeps a
        // zero count out of the division.
        rotation -= double(90 - 180 / segments);
        if (polygon.GetRadius() < 0.0)
            rotation += 180.0;
    } else if ((type == CEllipse::kType || type == CRegularPolygon::kArcType) && ring.size() >= 2) {
        const auto &ellipse = static_cast<CEllipse &>(shape);
        const Vector2D first(ring[0].z, ring[0].y), second(ring[1].z, ring[1].y);
        const Vector2D centre(shape.GetOverlayCenterLongitude(), shape.GetOverlayCenterLatitude());
        const double toCentre = std::atan2(centre.y - first.y, centre.x - first.x);
        const double along = std::atan2(second.y - first.y, second.x - first.x);
        // The angle at the first ring point between the directions to the centre and to the second
        // point. The remainder folds the difference into half a turn, so 170 and -170 degrees are
        // 20 apart, not 340. An even ring of 36 points gives 85, as the polygon formula above
        // would.
        double angle = std::fabs(std::remainder(along - toCentre, 2.0 * 3.14159265358979323846)) *
                       kRadiansToDegrees;
        // Negative radii mirror the shape, and the two corrections add up: with both negative, 60
        // becomes -60 and then 240, half a turn from where it began.
        if (ellipse.GetRadius2() < 0.0)
            angle = -angle;
        if (ellipse.GetRadius() < 0.0)
            angle = 180.0 - angle;
        rotation -= angle;
    } else if (type == CRectangle::kType) {
        const auto &rectangle = static_cast<CRectangle &>(shape);
        rotation -= 90.0;
        if (rectangle.GetObjectWidth() < 0.0 || rectangle.GetObjectDepth() < 0.0)
            rotation += 180.0;
    } else if (type == CArrow::kType && static_cast<CArrow &>(shape).GetStyle() == 4) {
        rotation += 45.0;
    }
    return rotation;
}

} // namespace

// Rebuilds the draped records under the block lock. An untextured shape is reduced to outline
// points and deleted; a textured one stays alive, because OnDrawOverlay reads its texture and
// ring. The result is false when there is no layer or style; a feature that yields no shape is
// passed over and the result is still true.
bool CFeatureBlockRenderablePrimitive::BuildBlockDataOverlay(FeatureGeometryMap &features) {
    using namespace RenderablePrimitiveStyle;
    ScopedLock lock(*this);
    CFeatureStyle *style = m_layer ? m_layer->GetLayerStyle() : nullptr;
    if (!style)
        return false;
    const auto *look = dynamic_cast<const CFeatureStyleRenPrim *>(style);
    GroupedFeatures grouped;
    GroupFeatures(*style, features, true, grouped);
    m_center = grouped.sphere.IsEmpty() ? Vector3D() : grouped.sphere.center;
    m_radius = std::max(double(grouped.sphere.radius), 0.0);
    ComputeBlockMatrix();
    UpdateLocalFrame();
    // Emptied together, since the shape records hold indexes into the other two.
    m_overlayPoints.clear();
    m_overlayShapes.clear();
    m_drawRecords.clear();
    // Points are kept as floats relative to this centre. A longitude near 2 radians stored
    // directly as a float would move in steps of about 1.5 m on the ground. OnDrawOverlay adds the
    // same centre back, so m_geoBound must not change without a rebuild of the points.
    const double originLongitude = m_geoBound.center.z;
    const double originLatitude = m_geoBound.center.y;
    for (const auto &[key, members] : grouped.groups) {
        // Taken before the push, so it is the index the key is about to get.
        const uint32_t group = uint32_t(m_drawRecords.size());
        m_drawRecords.push_back(key);
        for (CFeatureGeometry *feature : members) {
            StyleAttributeMap &attributes = feature->attributes;
            const Orientation turn = ReadOrientation(*style, attributes);
            // On the sphere itself: the tiles drape it over the terrain.
            const Vector3D centre = FirstPointWorld(*feature, -feature->points.front().z);
            CRenderablePrimitive *shape = MakeShape(*style, *feature, centre, 0xFFFFFFu, 1.0,
                                                    0xFFFFFFu, HeightClampToGround);
            if (!shape)
                continue;
            OverlayShapeRecord record;
            record.featureId = feature->featureId;
            record.group = group;
            // Counted in points of two floats: with 20 floats stored, the next shape starts at
            // point 10. A textured shape appends nothing, so its pointCount stays 0 and the draw
            // goes by its shape pointer instead.
            record.firstPoint = int32_t(m_overlayPoints.size() / 2);
            shape->SetPosition(0.0, 0.0, 0.0, turn.yaw, turn.pitch, turn.roll,
                               PositionFlags::kKeepPosition);
            if (key.textured) {
                ApplyTexture(*shape, key, *look, attributes);
                shape->UpdateOverlayVertex();
                if (shape->GetTexture().IsValid())
                    shape->GetTexture().Update(false, false);
                shape->UpdateTexcoord();
                record.shape = shape;
                m_renderables.push_back(shape);
            } else {
                shape->UpdateOverlayVertex();
                const OverlayVertexData &copy = shape->GetOverlayData();
                // Held to the end of this branch, so that the centre and the offsets are read as
                // one matching set.
                platform::CriticalSectionGuard guard(copy.lock);
                for (size_t i = 0; i + 1 < copy.offsets.size(); i += 2) {
                    m_overlayPoints.push_back(
                        float(copy.centerLongitude + copy.offsets[i] - originLongitude));
                    m_overlayPoints.push_back(
                        float(copy.centerLatitude + copy.offsets[i + 1] - originLatitude));
                }
            }
            record.pointCount = int32_t(m_overlayPoints.size() / 2) - record.firstPoint;
            // Read while the shape still exists; an untextured one is deleted just below.
            record.centerLongitude = shape->GetOverlayCenterLongitude();
            record.centerLatitude = shape->GetOverlayCenterLatitude();
            record.radius = shape->GetOverlayRadius();
            if (!record.shape) {
                shape->Release();
                delete shape;
            }
            m_overlayShapes.push_back(record);
        }
    }
    return true;
}

// Collects the items of one tile in a local list and swaps the buffer's content at the end. Within
// a record the fill goes in first, then the casing, then the line. Without a layer it returns
// before the buffer is touched.
void CFeatureBlockRenderablePrimitive::OnDrawOverlay(COverlayRender &render,
                                                     COverlayBufferObject &buffer) {
    ScopedLock lock(*this);
    if (!m_layer)
        return;
    CFeatureBlock::OnDrawOverlay(render, buffer);
    const std::string layerId = m_layer->GetID();
    const double side = render.GetSide();
    const double tileSize = render.GetTileSize();
    const int level = render.GetTileLevel();
    const double originLongitude = m_geoBound.center.z;
    const double originLatitude = m_geoBound.center.y;
    std::vector<OverlayDrawItem> items;
    const auto pixel = [&](double longitude, double latitude) {
        Vector2D p;
        render.WorldToPixel(longitude, latitude, p.x, p.y);
        return p;
    };
    for (const OverlayShapeRecord &record : m_overlayShapes) {
        if (record.pointCount < 0 || (record.pointCount == 0 && !record.shape) ||
            record.group >= m_drawRecords.size())
            continue;
        const GeometryLodInfo &key = m_drawRecords[record.group];
        // Both ends belong to the range: farLevel 5 and nearLevel 12 draw on levels 5 through 12.
        if (level < key.farLevel || level > key.nearLevel)
            continue;
        // With a side of 256 and a tile size of 0.1, a radius of 0.000005 comes to 0.0128 pixels
        // and is dropped, while 0.00001 comes to 0.0256 and is drawn. The tile size is tested
        // first because it is the divisor.
        if (tileSize <= 0.0 || record.radius * side / tileSize < kMinimumPixelRadius)
            continue;
        const int classification = render.ClassifySquare(record.centerLongitude, record.centerLatitude,
                                                         record.radius);
        if (classification == 0)
            continue;
        const bool focused = IsFocused(record.featureId);
        const std::string owner = layerId + "/" + std::to_string(int32_t(record.featureId));
        // Focus forces both fill and outline, so a feature with fully transparent colours still
        // shows its selection.
        const bool fillShown = Visible(key.fillColor) || focused;
        const bool outlineShown = Visible(key.lineColor) || Visible(key.backColor) || focused;

        if (record.shape) {
            CRenderablePrimitive &shape = *record.shape;
            CFileTexture &texture = shape.GetTexture();
            if (!texture.IsValid())
                continue;
            const uint8_t *pixels = texture.GetImageData();
            const int width = texture.GetWidth(), height = texture.GetHeight();
            // The image needs four bytes per pixel, 262144 for 256 by 256; with fewer, the copy
            // below would read past the end.
            if (!pixels || width <= 0 || height <= 0 ||
                texture.GetImageDataSize() < width * height * 4)
                continue;
            std::vector<Vector3D> ring;
            {
                ScopedLock shapeLock(shape);
                ring = shape.GetGeographicRing();
            }
            const size_t n = ring.size();
            if (n == 0)
                continue;
            std::vector<Vector2D> outline;
            // The index wraps at n, so the first point is repeated and the outline closes: 4 ring
            // points give 5.
            for (size_t k = 0; k <= n; ++k)
                outline.push_back(pixel(ring[k % n].z, ring[k % n].y));
            if (!(m_featureType == CFeatureStyle::Arrow2D && n <= 5) && fillShown) {
                std::vector<Vector2D> clipped;
                if (!FillRing(render, classification, outline, clipped))
                    continue;
                OverlayDrawItem item(OverlayDrawItem::kImage, owner);
                item.stipple = OverlayDrawItem::kSolidStipple;
                item.firstColor = 0;
                item.secondColor = focused ? FeatureSelectionColor : key.fillColor;
                item.width = 0.0;
                item.partEnds = {int32_t(clipped.size())};
                item.points = std::move(clipped);
                // The item gets its own copy of the pixels, and imageKeepAlive holds it for as
                // long as the item lives, so later changes to the texture do not reach the raw
                // pointer in imagePixels.
                auto image = std::make_shared<const std::vector<uint8_t>>(
                    pixels, pixels + size_t(width) * size_t(height) * 4);
                item.imagePixels = image->data();
                item.imageKeepAlive = image;
                item.imageWidth = width;
                item.imageHeight = height;
                double sx = shape.GetTextureScaleX(), sy = shape.GetTextureScaleY();
                // A zero on either axis resets both to 1, which also keeps zero out of the
                // divisions below.
                if (sx == 0.0 || sy == 0.0)
                    sx = sy = 1.0;
                if (shape.GetTextureTilingMethod() == TilingPerAxis) {
                    const float *range = shape.GetTextureRange();
                    // The range holds the low and high ends per axis: 0 to 4 with a scale of 2
                    // gives 2.
                    sx = (double(range[1]) - range[0]) / sx;
                    sy = (double(range[3]) - range[2]) / sy;
                }
                const double latitude = shape.GetOverlayCenterLatitude();
                // The latitude is in radians. The bracket grows away from the equator: 1 at
                // latitude 0, 1.5 at 60 degrees.
                const double f = (2.0 - std::cos(latitude)) / CCoordSystem::kEarthRadius * side;
                item.imageScaleX = sx * f / width;
                item.imageScaleY = sy * f / height;
                item.imageRotation = TextureRotation(shape, ring);
                item.imageCenterX = shape.GetOverlayCenterLongitude();
                item.imageCenterY = latitude;
                items.push_back(std::move(item));
            }
            if (outlineShown) {
                if (m_featureType == CFeatureStyle::Arrow2D && n <= 6)
                    outline.pop_back();
                AddOutline(render, classification, key, focused, owner, std::move(outline), items);
            }
            continue;
        }

        const int32_t count = record.pointCount;
        std::vector<Vector2D> points;
        points.reserve(size_t(count));
        for (int32_t k = 0; k < count; ++k) {
            // Two floats per point: firstPoint 10 and k 3 read floats 26 and 27.
            const size_t at = 2 * size_t(record.firstPoint + k);
            if (at + 1 >= m_overlayPoints.size())
                break;
            points.push_back(pixel(m_overlayPoints[at] + originLongitude,
                                   m_overlayPoints[at + 1] + originLatitude));
        }
        if (points.empty())
            continue;
        if (!(m_featureType == CFeatureStyle::Arrow2D && count <= 5) && fillShown) {
            std::vector<Vector2D> clipped;
            if (!FillRing(render, classification, points, clipped))
                continue;
            OverlayDrawItem item(OverlayDrawItem::kFill, owner);
            item.stipple = key.lineStyle;
            item.firstColor = 0;
            item.secondColor = focused ? FeatureSelectionColor : key.fillColor;
            item.width = 0.0;
            item.partEnds = {int32_t(clipped.size())};
            item.points = std::move(clipped);
            items.push_back(std::move(item));
        }
        if (outlineShown) {
            // One more than the points, so that the modulo below returns to the first and closes
            // the line. The open cases that follow take the extra one off again. Points cannot be
            // empty here, which the modulo depends on.
            size_t drawn = points.size() + 1;
            // An unfilled arc's points run from its start to its end: no chord.
            if (m_featureType == CFeatureStyle::Arc && (key.fillColor >> 24) == 0)
                drawn = points.size();
            else if (m_featureType == CFeatureStyle::Arrow2D && count < 7)
                drawn = points.size();
            std::vector<Vector2D> line;
            line.reserve(drawn);
            for (size_t k = 0; k < drawn; ++k)
                line.push_back(points[k % points.size()]);
            AddOutline(render, classification, key, focused, owner, std::move(line), items);
        }
    }
    buffer.Clear();
    for (OverlayDrawItem &item : items)
        buffer.AddItem(std::move(item));
}
