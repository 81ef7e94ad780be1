// Overlay drawing of the primitive base: the copy of a ground-clamped shape's
// outline and look that the terrain loader reads, the culling against tiles
// and the items a shape leaves for one tile.

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/BoundingSphere.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "primitives/CRenderablePrimitive.h"
#include "primitives/RectPolygonClipper.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/OverlayDrawItem.h"

using kmt::Vector2D;
using kmt::Vector3D;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTurn = 2.0 * kPi;
constexpr double kRadiansToDegrees = 180.0 / kPi;
// Line back colours at or below this alpha draw no casing.
constexpr double kMinimumCasingAlpha = 0.01;
// A fill needs a radius of at least this many pixels on the tile.
constexpr int kMinimumFillRadius = 5;
// Fills are clipped this many pixels beyond the tile.
constexpr double kFillMargin = 4.0;
// Shifts tried for a circle near the 180 degree meridian.
constexpr double kTurnShifts[3] = {0.0, -kTurn, kTurn};

// The test uses the circle's bounding square, so it can accept a tile the round circle just
// misses: a centre 0.08 west and 0.08 south of a corner with radius 0.1 passes, though the corner
// is 0.113 away. Touching edges count as a hit.
bool CircleTouches(const GeoRect &rect, double longitude, double latitude, double radius) {
    if (longitude - radius > rect.east || longitude + radius < rect.west)
        return false;
    return !(latitude - radius > rect.north || latitude + radius < rect.south);
}

// The turn by which the copy's circle must move to reach the canvas's tile
// (0 for most tiles); false when no shift reaches it.
bool ShiftTowardsTile(const COverlayRender &canvas, const OverlayVertexData &copy, double &shift) {
    // The unmoved circle is tried first, so a shape that already reaches the tile keeps its own
    // longitudes. When nothing fits, `shift` is left as the caller set it, which is why callers
    // start it at 0.
    for (double candidate : kTurnShifts) {
        if (canvas.IntersectsCircle(copy.centerLongitude + candidate, copy.centerLatitude,
                                    copy.radius)) {
            shift = candidate;
            return true;
        }
    }
    return false;
}

} // namespace

int32_t CRenderablePrimitive::TruncatedDrawOrder(double order) {
    // A NaN would pass through the clamp below unchanged, and converting it to an integer is
    // undefined.
    if (std::isnan(order))
        return 0;
    const double limit = double(std::numeric_limits<int32_t>::max());
    // Clamping has to come before the conversion, since a double outside the int32 range has no
    // defined result. 2.9 gives 2, -2.9 gives -2 and 1e12 gives 2147483647.
    return int32_t(std::trunc(std::clamp(order, -limit, limit)));
}

// Copy for the loader (render thread).

void CRenderablePrimitive::UnwrapLongitudes(std::vector<Vector3D> &ring) {
    if (ring.empty())
        return;
    const double reference = ring.front().z;
    for (Vector3D &p : ring) {
        // Well within half a turn nothing moves: no division and rounding.
        if (std::fabs(p.z - reference) < 3.0)
            continue;
        // With the first point at 3.1 and this one at -3.1 the difference is -6.2, or -0.987
        // turns, which rounds to -1 and moves the point to 3.183. Differences between 3.0 and pi
        // round to 0 and stay.
        const double turns = std::round((p.z - reference) / kTurn);
        if (turns != 0.0)
            p.z -= turns * kTurn;
    }
}

// The points are (0, latitude, longitude), so the sphere grown around them is a circle in the
// latitude and longitude plane. The ring must already be unwrapped: points at 3.1 and -3.1 would
// otherwise give a circle reaching almost round the globe.
void CRenderablePrimitive::ComputeOverlayCircle(size_t count) {
    count = std::min(count, m_geographicRing.size());
    BoundingSphere sphere;
    for (size_t i = 0; i < count; ++i)
        sphere.ExpandBy(m_geographicRing[i]);
    if (sphere.IsEmpty()) {
        m_overlayCenterLongitude = m_overlayCenterLatitude = 0.0;
        m_overlayRadius = 0.0f;
        return;
    }
    double shift = 0.0;
    // An unwrapped ring may be centred past the meridian: a centre at 3.2 moves to -3.083. The
    // lower bound is inclusive and the upper one is not, so exactly pi becomes -pi.
    if (sphere.center.z >= kPi)
        shift = -kTurn;
    else if (sphere.center.z < -kPi)
        shift = kTurn;
    // Every point of the ring moves, including those beyond `count`, so that the ring and its
    // centre stay in the same turn and the offsets published from them stay small.
    if (shift != 0.0)
        for (Vector3D &p : m_geographicRing)
            p.z += shift;
    m_overlayCenterLongitude = sphere.center.z + shift;
    m_overlayCenterLatitude = sphere.center.y;
    m_overlayRadius = sphere.radius;
}

void CRenderablePrimitive::PublishOverlayCopy(size_t count) {
    ScopedLock lock(*this);
    // This takes the lock of the overlay copy itself and releases it on return, so it has to run
    // before the guard below. The object lock is held first and the copy's lock second in both
    // methods; keep that order.
    RefreshOverlayAppearance();
    count = std::min(count, m_geographicRing.size());
    platform::CriticalSectionGuard guard(m_overlayData.lock);
    m_overlayData.centerLongitude = m_overlayCenterLongitude;
    m_overlayData.centerLatitude = m_overlayCenterLatitude;
    m_overlayData.radius = m_overlayRadius;
    // Clearing comes before the early return, so a shape whose outline the tiles no longer draw
    // leaves no old points behind. DrawOverlay adds no items for an empty list.
    m_overlayData.offsets.clear();
    if (!PublishesOverlayOutline())
        return;
    m_overlayData.offsets.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        const Vector3D &p = m_geographicRing[i];
        // Stored as longitude, latitude pairs relative to the centre, because a float is too
        // coarse for absolute radians: near 3 its step is 2.4e-7, about 1.5 m on the ground, while
        // near 0.001 it is below a millimetre.
        m_overlayData.offsets.push_back(float(p.z - m_overlayCenterLongitude));
        m_overlayData.offsets.push_back(float(p.y - m_overlayCenterLatitude));
    }
}

void CRenderablePrimitive::RefreshOverlayAppearance() {
    ScopedLock lock(*this);
    // The look is gathered in a local object and moved into the copy at the end, so the loader
    // waits only for the move and not for an image being copied.
    OverlayAppearance look;
    look.ownerId = GetID();
    look.lineColor = m_fgColor;
    look.fillColor = m_bgColor;
    look.lineBackColor = m_lineBackColor;
    look.lineBackAlpha = m_lineBackAlpha;
    look.lineWidth = m_lineWidth;
    look.lineStyle = m_lineStyle;
    look.drawOrder = m_drawOrder.load();
    look.visibleMask = m_visibleMask;
    // Cull tests this flag, so a solid or a shape with another height style stops reaching the
    // tiles once this look is published.
    look.clamped = IsFlat() && m_heightStyle == HeightClampToGround;
    look.minVisibilityDistance = m_minVisibilityDistance;
    look.maxVisibilityDistance = m_maxVisibilityDistance;
    look.tilingMethod = m_textureTilingMethod;
    look.textureScaleX = m_textureScaleX;
    look.textureScaleY = m_textureScaleY;
    std::copy(std::begin(m_textureRange), std::end(m_textureRange), look.textureRange);
    look.textureRotateAngle = m_textureRotateAngle;
    look.texturePreRotation = m_overlayTexturePreRotation;
    look.yaw = m_yaw;

    // The decoded fill image, copied once per image: the loader must not
    // read the texture's own pixels, which the render thread may free.
    const uint8_t *pixels = m_texture.IsValid() ? m_texture.GetImageData() : nullptr;
    const int width = pixels ? m_texture.GetWidth() : 0;
    const int height = pixels ? m_texture.GetHeight() : 0;
    // Four bytes a pixel, widened before multiplying: 30000 x 30000 pixels need 3.6e9 bytes, more
    // than an int holds.
    const int64_t bytes = int64_t(width) * height * 4;
    // An image with fewer bytes than its size calls for is dropped as well, since the copy below
    // would read past its end. The shape then gets a plain fill.
    if (!pixels || width <= 0 || height <= 0 || m_texture.GetImageDataSize() < bytes) {
        m_overlayImage.reset();
        m_overlayImageSource = nullptr;
    } else if (!m_overlayImage || m_overlayImageSource != pixels ||
               m_overlayImageFile != m_texture.GetFileName() ||
               m_overlayImage->size() != size_t(bytes)) {
        // A new buffer is made instead of overwriting the old one, which draw items may still
        // hold. The pointer alone can't prove the image unchanged, as a freed address can be
        // reused, so file name and size are compared too.
        m_overlayImage = std::make_shared<const std::vector<uint8_t>>(pixels, pixels + bytes);
        m_overlayImageSource = pixels;
        m_overlayImageFile = m_texture.GetFileName();
    }
    if (m_overlayImage) {
        look.image = m_overlayImage;
        look.imageWidth = width;
        look.imageHeight = height;
    }

    platform::CriticalSectionGuard guard(m_overlayData.lock);
    m_overlayData.appearance = std::move(look);
}

// Terrain side.

bool CRenderablePrimitive::Cull(GeoRect *rect) {
    if (!rect || IsSolid())
        return false;
    // Only the published copy is read from here on, so the loader thread needs the copy's lock but
    // not the object's.
    platform::CriticalSectionGuard guard(m_overlayData.lock);
    const OverlayAppearance &look = m_overlayData.appearance;
    if (!look.clamped || look.visibleMask == 0)
        return false;
    for (double shift : kTurnShifts)
        if (CircleTouches(*rect, m_overlayData.centerLongitude + shift,
                          m_overlayData.centerLatitude, m_overlayData.radius))
            return true;
    return false;
}

void CRenderablePrimitive::OverlayRingOn(const COverlayRender &canvas,
                                         std::vector<Vector2D> &pixels,
                                         std::vector<Vector2D> *grid) const {
    const std::vector<float> &offsets = m_overlayData.offsets;
    const size_t n = offsets.size() / 2;
    pixels.clear();
    if (grid)
        grid->clear();
    if (n == 0)
        return;
    double shift = 0.0;
    // The result is ignored on purpose: if no turn reaches the tile, `shift` stays 0 and the ring
    // keeps its own longitudes.
    ShiftTowardsTile(canvas, m_overlayData, shift);
    const double centerLongitude = m_overlayData.centerLongitude + shift;
    const double centerLatitude = m_overlayData.centerLatitude;
    pixels.reserve(n + 1);
    // Running to n inclusive with k % n closes the ring: four points give the indices 0, 1, 2, 3,
    // 0.
    for (size_t k = 0; k <= n; ++k) {
        const double longitude = centerLongitude + offsets[2 * (k % n)];
        const double latitude = centerLatitude + offsets[2 * (k % n) + 1];
        Vector2D p;
        canvas.WorldToPixel(longitude, latitude, p.x, p.y);
        pixels.push_back(p);
        if (grid) {
            canvas.WorldToGridIndex(longitude, latitude, p.x, p.y);
            grid->push_back(p);
        }
    }
}

bool CRenderablePrimitive::CullOverlay(COverlayRender &canvas) const {
    double shift = 0.0;
    // Only whether some turn reaches the tile matters here; DrawOverlay works out the shift again
    // for closed shapes.
    if (!ShiftTowardsTile(canvas, m_overlayData, shift))
        return false;
    const OverlayAppearance &look = m_overlayData.appearance;
    return OverlayLevelInRange(canvas.GetTileLevel(), look.maxVisibilityDistance,
                               look.minVisibilityDistance);
}

void CRenderablePrimitive::DrawOverlay(COverlayRender &canvas, COverlayBufferObject &container,
                                       bool fill, bool closed) const {
    const OverlayVertexData &copy = m_overlayData;
    const OverlayAppearance &look = copy.appearance;
    const std::vector<float> &offsets = copy.offsets;
    const size_t n = offsets.size() / 2;
    // Set before the empty check, so the container gets its draw order even when the shape adds no
    // items.
    container.SetDrawOrder(TruncatedDrawOrder(look.drawOrder));
    if (n == 0)
        return;

    // A ring near the meridian is drawn a turn east or west on the tiles of
    // the far side; an open line keeps its own longitudes and is split.
    double shift = 0.0;
    if (closed)
        ShiftTowardsTile(canvas, copy, shift);
    const double centerLongitude = copy.centerLongitude + shift;
    const double centerLatitude = copy.centerLatitude;
    const auto pixel = [&](size_t k, double turn = 0.0) {
        Vector2D p;
        canvas.WorldToPixel(centerLongitude + offsets[2 * k] + turn,
                            centerLatitude + offsets[2 * k + 1], p.x, p.y);
        return p;
    };

    const double side = canvas.GetSide();
    const double tileSize = canvas.GetTileSize();
    const double width = std::fabs(look.lineWidth);
    OverlayDrawItem border(OverlayDrawItem::kStroke, look.ownerId);
    border.firstColor = look.lineColor;
    border.secondColor = 0;
    border.stipple = look.lineStyle;
    border.width = width;

    std::vector<Vector2D> fillPoints;
    std::vector<int32_t> pieceEnds;
    if (closed) {
        border.points.reserve(n + 1);
        for (size_t k = 0; k <= n; ++k)
            border.points.push_back(pixel(k % n));
    } else {
        // The clipping margin: twice the border's pixel width around the tile.
        double v = tileSize > 0.0 ? std::trunc(width * side / (tileSize * kEarthRadius) + 0.5)
                                  : 1.0;
        // For a 100 m border, a 256 pixel side and a tile of 0.001 radians, v is trunc(4.01 + 0.5)
        // = 4, so lines are clipped 8 pixels outside the tile. The clamp gives hairlines a margin
        // of 2 pixels and bounds the rectangle on tiny tiles.
        v = std::clamp(v, 1.0, 1.0e6);
        RectPolygonClipper clipper(-2.0 * v, -2.0 * v, side + 4.0 * v, side + 4.0 * v);
        const bool solid = look.lineStyle == kSolidLineStyle;
        std::vector<Vector2D> piece, clipped;
        // Appends the finished piece to the border and records where it ends, as an index one past
        // its last point: pieces of 3 and 2 points give the ends 3 and 5. A piece clipped away
        // entirely records nothing.
        const auto flush = [&] {
            if (solid) {
                clipped.clear();
                clipper.ClipPolyline(piece, clipped);
                if (!clipped.empty()) {
                    border.points.insert(border.points.end(), clipped.begin(), clipped.end());
                    pieceEnds.push_back(int32_t(border.points.size()));
                }
            } else if (!piece.empty()) {
                // Unclipped: clipping would shift the dash pattern.
                border.points.insert(border.points.end(), piece.begin(), piece.end());
                pieceEnds.push_back(int32_t(border.points.size()));
            }
            piece.clear();
        };
        fillPoints.reserve(n);
        for (size_t k = 0; k < n; ++k) {
            // The fill outline is kept apart because the border's points are split at the meridian
            // and may be clipped.
            fillPoints.push_back(pixel(k));
            if (k > 0) {
                // The centre cancels out, so the difference of two offsets is the difference of
                // the longitudes themselves.
                const double step = double(offsets[2 * k]) - double(offsets[2 * (k - 1)]);
                if (step > kPi || step < -kPi) {
                    // Westward across the meridian when the step is a big
                    // eastward one, and the other way round.
                    const double turn = step > kPi ? -kTurn : kTurn;
                    // From 3.1 to -3.1 the step is -6.2 and the turn +2 pi: this piece ends at
                    // 3.183 and the next starts at -3.183 before going on to -3.1. The crossing
                    // segment is thus drawn on both sides of the meridian.
                    piece.push_back(pixel(k, turn));
                    flush();
                    piece.push_back(pixel(k - 1, -turn));
                }
            }
            piece.push_back(pixel(k));
        }
        // The last piece has no crossing after it to flush it; without this call a line that never
        // crosses would have no border at all.
        flush();
    }

    // The casing: the border at full width in the line back colour, the
    // border itself narrower on top of it.
    if (!border.points.empty() && look.lineBackAlpha > kMinimumCasingAlpha &&
        look.lineWidth != 0.0) {
        OverlayDrawItem casing(OverlayDrawItem::kStroke, look.ownerId);
        casing.firstColor = look.lineBackColor;
        casing.secondColor = 0;
        casing.width = width;
        // The casing is solid even under a dashed border, so its colour shows through the gaps.
        casing.stipple = kSolidLineStyle;
        // Copied, not moved, because the fill and the border still need these points.
        casing.points = border.points;
        // Part ends are passed on only for two or more pieces; a ring or a single piece leaves
        // them empty.
        if (pieceEnds.size() >= 2)
            casing.partEnds = pieceEnds;
        container.AddItem(std::move(casing));
        // A 10 m line gets a border of 8 m, leaving 1 m of casing on each side.
        border.width *= 0.8;
    }

    // The fill, only where the shape covers at least 5 pixels of radius.
    const double radiusPixels = tileSize > 0.0 ? double(copy.radius) / tileSize * side : 0.0;
    // A radius of 0.0001 on a tile of 0.005 with 256 pixels is 5.12 pixels and is filled; 4.99
    // truncates to 4 and is not.
    if (fill && std::trunc(radiusPixels) >= kMinimumFillRadius) {
        RectPolygonClipper clipper(-kFillMargin, -kFillMargin, side + 2 * kFillMargin,
                                   side + 2 * kFillMargin);
        OverlayDrawItem item(OverlayDrawItem::kFill, look.ownerId);
        // For a closed shape the border points are the whole unclipped ring, so they serve as the
        // polygon directly.
        clipper.ClipPolygon(closed ? border.points : fillPoints, item.points);
        if (!item.points.empty()) {
            item.firstColor = 0;
            item.secondColor = look.fillColor;
            item.width = 0.0;
            item.stipple = kSolidLineStyle;
            if (look.image && look.imageWidth > 0 && look.imageHeight > 0) {
                item.kind = OverlayDrawItem::kImage;
                item.imagePixels = look.image->data();
                // The pixel pointer above points into this shared buffer. Holding a reference
                // keeps it valid after a newer look replaces the copy's image.
                item.imageKeepAlive = look.image;
                item.imageWidth = look.imageWidth;
                item.imageHeight = look.imageHeight;
                // The centre includes the shift, so the image moves with the ring on tiles across
                // the meridian.
                item.imageCenterX = centerLongitude;
                item.imageCenterY = centerLatitude;
                double su = look.textureScaleX, sv = look.textureScaleY;
                const bool unscaled = su == 0.0 || sv == 0.0;
                if (unscaled)
                    su = sv = 1.0;
                // A zero scale would divide by zero, so both scales become 1 and the tile size
                // comes from the texture range. A range of 0 to 100 with scale 4 gives tiles of 25
                // m; other tiling methods use the scales as the size directly.
                if (look.tilingMethod == TilingPerAxis || unscaled) {
                    // The size of one texture tile in local metres.
                    su = (double(look.textureRange[1]) - look.textureRange[0]) / su;
                    sv = (double(look.textureRange[3]) - look.textureRange[2]) / sv;
                }
                // 2 - cos(latitude) stands for 1 / cos(latitude), the
                // narrowing of a degree of longitude.
                const double f = (2.0 - std::cos(centerLatitude)) * side / kEarthRadius;
                // At the equator f is side / radius; at 60 degrees it is 1.5 times that, and at
                // the poles it stays finite at twice that.
                item.imageScaleX = f / look.imageWidth * su;
                item.imageScaleY = f / look.imageHeight * sv;
                // The two texture angles are in degrees and the yaw in radians, hence the
                // conversion: 30, 15 and a yaw of 0.1 give -50.73.
                item.imageRotation = -look.texturePreRotation - look.textureRotateAngle -
                                     look.yaw * kRadiansToDegrees;
            }
            container.AddItem(std::move(item));
        }
    }

    // The border goes in last, after casing and fill, and its points and part ends are moved out
    // here, so nothing may read them afterwards.
    if (!border.points.empty()) {
        if (pieceEnds.size() >= 2)
            border.partEnds = std::move(pieceEnds);
        container.AddItem(std::move(border));
    }
}
