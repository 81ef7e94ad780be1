/*
 * Turns a feature-block record into a block of the kind the layer's style names, then runs what
 * the kinds have in common. Create parses the record, makes the text labels while features are
 * filtered, and hands the surviving features to the kind's OnCreate. Draw then drives the altitude
 * schedule through the virtual OnAltitudeUpdate and submits the labels whose distance window holds
 * the eye. ComputeBlockMatrix has to run before ApplyTransform, which fills in just the
 * translation of the matrix. OnCleanUp ends the block's life by deleting it.
 */
#include "FeatureLayer/CFeatureBlock.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/FeatureBlockKinds.h"
#include "FeatureLayer/FeatureBlockRecord.h"
#include "core/CCoordSystem.h"
#include "core/CullingView.h"
#include "core/FrameValues.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "render/Effect.h"
#include "scene/SceneWindow.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/TilePyramid.h"

namespace {

// The label font when the style names none.
constexpr const wchar_t *kDefaultLabelFont = L"SimHei";
// This and the scale below replace style values of zero or less, so neither reaches InitLabel from
// an unset style.
constexpr int32_t kDefaultLabelFontSize = 20;
constexpr double kDefaultLabelScale = 10000.0;
// Refinement bands left after the altitude is recomputed.
constexpr uint8_t kRefineBands = 4;

// World point halfway along a polyline, with the direction of the segment
// that holds it.
kmt::Vector3D PolylineMidpoint(const std::vector<kmt::Vector3D> &points,
                               kmt::Vector3D &direction) {
    // Two passes: the first sums the length, the second walks to half of it. With points at 0, 4
    // and 10 on a line, half is 5; the first segment ends at 4, so the result lies 1 into the
    // second.
    double total = 0.0;
    for (size_t i = 1; i < points.size(); ++i)
        total += kmt::Distance(points[i - 1], points[i]);
    const double half = total * 0.5;
    double walked = 0.0;
    for (size_t i = 1; i < points.size(); ++i) {
        const double length = kmt::Distance(points[i - 1], points[i]);
        // Segments of zero length are passed over, because they have no direction to normalize.
        if (walked + length >= half && length > 0.0) {
            direction = points[i] - points[i - 1];
            direction.Normalize();
            return points[i - 1] + direction * (half - walked);
        }
        walked += length;
    }
    // Reached with no points, a single point, or points that all coincide; the direction is then
    // the zero vector.
    direction = kmt::Vector3D();
    return points.empty() ? kmt::Vector3D() : points.back();
}

// A style value as a number for one feature; `fallback` when absent or
// empty.
double EvaluateNumber(CStyleValue *value, StyleAttributeMap &attributes, double fallback) {
    return value ? StyleValueToDouble(value->GetValue(attributes), fallback) : fallback;
}

// Gives 0 for the near edge, 2 for code 4 and 1 for any other code. The near edge is tested first,
// so it wins whatever its code.
uint8_t AlignCode(int32_t align, int32_t nearCode) {
    if (align == nearCode)
        return 0;
    return align == 4 ? 2 : 1;
}

} // namespace

CFeatureBlock::CFeatureBlock(CFeatureLayer *layer, int64_t blockId)
    : m_layer(layer), m_blockId(blockId) {}

// The caller receives a plain pointer and takes over the block. Bad arguments and unreadable
// records return before anything is registered with the layer.
CFeatureBlock *CFeatureBlock::Create(ISceneWindow *scene, int64_t blockId, CFeatureLayer *layer,
                                     const uint8_t *data, int32_t length) {
    if (!layer || !data || length <= 0)
        return nullptr;
    CFeatureStyle *style = layer->GetLayerStyle();
    if (!style)
        return nullptr;
    const FEATUREINFO *info = layer->GetFeatureInfo();
    FeatureRecordLayout layout;
    layout.fields = &layer->GetFields();
    // Without feature info the record is read as geographic, with system code 0.
    layout.geographic = !info || info->geographic != 0;
    layout.csCode = info ? static_cast<uint32_t>(info->csCode) : 0;

    std::vector<FeatureAnnotation> annotations;
    // The window starts inside out, so the first label sets both ends, and with no labels the min
    // and max further down leave the block's own window unchanged.
    double annotationMin = DBL_MAX;
    double annotationMax = -DBL_MAX;
    CFeatureStyleAnnotation *annotationStyle = style->m_pAnnotation.get();
    // Visibility is decided before the label is made, so a feature the style hides leaves no label
    // behind and does not widen the window.
    const FeatureFilter keep = [&](CFeatureGeometry &feature) {
        if (style->m_pVisibility &&
            !style->m_pVisibility->GetValue(feature.attributes).ToBool())
            return false;
        if (annotationStyle && annotationStyle->m_pText)
            MakeAnnotation(*style, feature, annotations, annotationMin, annotationMax);
        return true;
    };
    FeatureBlockContent content;
    if (!ReadFeatureBlockRecord(data, static_cast<size_t>(length), layout, content, keep))
        return nullptr;

    // A type without a maker gives no block, but the code goes on, because the features are still
    // registered with the layer below.
    const FeatureBlockKinds::Maker maker = FeatureBlockKinds::Find(style->m_eFeatureType);
    std::unique_ptr<CFeatureBlock> block(maker ? maker(layer, blockId, style->m_eFeatureType)
                                               : nullptr);
    // The map points into content, which dies when Create returns. A kind therefore has to copy
    // what it needs during OnCreate.
    FeatureGeometryMap features;
    // The features come in id order: each goes in at the end.
    for (CFeatureGeometry &feature : content.features)
        features.emplace_hint(features.end(), feature.featureId, &feature);
    if (block) {
        // The base's fields go in before OnCreate, which may read or overwrite them: the
        // image-label kind replaces the altitude of this bound, and assigning the bound later
        // would undo that.
        block->m_annotations = std::move(annotations);
        block->m_geoBound = content.geoBound;
        block->m_order = style->m_nAltitudeOrder;
        block->SetScene(scene);
        block->m_altitudeMode = static_cast<uint8_t>(style->m_eAltitudeMode & 0xFF);
        if (!block->OnCreate(features)) {
            block.reset();
        } else {
            // Merged after OnCreate, so the window the kind chose can be widened but not narrowed.
            // A kind's 500 to 8000 with labels at 100 to 5000 becomes 100 to 8000.
            block->m_minVisibleDistance = std::min(block->m_minVisibleDistance, annotationMin);
            block->m_maxVisibleDistance = std::max(block->m_maxVisibleDistance, annotationMax);
        }
    }
    for (const auto &[id, feature] : features) {
        if (block)
            block->m_featureIds.insert(id);
        // The layer learns which block id a feature belongs to even when no block came out; the id
        // set and the focus set need a block.
        layer->AddGeometry(id, blockId);
        if (block && layer->IsFocused(id))
            block->m_focusSet.Add(id);
    }
    return block.release();
}

// Places one label for a feature: at the mean of its first part's points, or halfway along that
// part for a polyline. A feature whose text comes out empty gets no label and leaves the window
// alone.
void CFeatureBlock::MakeAnnotation(const CFeatureStyle &style, CFeatureGeometry &feature,
                                   std::vector<FeatureAnnotation> &annotations,
                                   double &minDistance, double &maxDistance) {
    const CFeatureStyleAnnotation &look = *style.m_pAnnotation;
    const std::wstring text = look.m_pText->GetValue(feature.attributes).ToText();
    if (text.empty())
        return;
    // The second part's start index is also the number of points in the first: starts 0, 5, 9 give
    // 5. With fewer than two starts all points count.
    const size_t count = feature.partStarts.size() > 1
                             ? static_cast<size_t>(feature.partStarts[1])
                             : feature.points.size();
    std::vector<kmt::Vector3D> firstPart;
    kmt::Vector3D mean;
    // The lower limit of 1 avoids dividing by zero for a feature without points.
    const float weight = 1.0f / static_cast<float>(std::max<size_t>(count, 1));
    for (size_t i = 0; i < count && i < feature.points.size(); ++i) {
        kmt::Vector3D point = feature.points[i];
        mean += point * weight;
        // Raised after the raw point has gone into the mean; the mean gets the label altitude
        // once, below, before its own conversion.
        point.z += look.m_dAltitude;
        firstPart.push_back(point);
    }
    CCoordSystem::SourceToWorld(firstPart);
    mean.z += look.m_dAltitude;
    CCoordSystem::SourceToWorld(mean);
    kmt::Vector3D position = mean;
    double heading = 0.0;
    if (style.m_eFeatureType == CFeatureStyle::Polyline && firstPart.size() >= 2) {
        kmt::Vector3D direction;
        // Measured on the converted points, so that half the length is a world distance and not
        // one in degrees.
        position = PolylineMidpoint(firstPart, direction);
        heading = ComputeHeadingDegrees(position, direction);
    }

    FeatureAnnotation annotation;
    annotation.label = new DistanceScaledText();
    annotation.position = position;
    // Kept apart from the position, because OnAltitudeUpdate adds it to the ground height when it
    // moves the label.
    annotation.altitude = look.m_dAltitude;
    annotation.minDistance = EvaluateNumber(look.m_pLODMin.get(), feature.attributes, 0.0);
    annotation.maxDistance = EvaluateNumber(look.m_pLODMax.get(), feature.attributes, 1e16);
    minDistance = std::min(minDistance, annotation.minDistance);
    maxDistance = std::max(maxDistance, annotation.maxDistance);

    DistanceScaledTextInfo info;
    info.leaderMode = look.m_bDrawLine ? 1 : 0;
    info.leaderColor = 0xFFFFFFFFu;
    // The leader is as long as the label was raised, and has no length when the style draws none.
    info.leaderLength = look.m_bDrawLine ? look.m_dAltitude : 0.0;
    info.text = text;
    info.textColor = look.m_clrColor;
    info.outlineColor = look.m_clrBackColor;
    // The top byte of the colour is its opacity: 0x80 gives 128 / 255, about 0.5.
    info.alpha = double(look.m_clrColor >> 24) / 255.0;
    info.fontName = look.m_strFontName.empty() ? kDefaultLabelFont : look.m_strFontName;
    info.fontSize = look.m_nFontSize > 0 ? look.m_nFontSize : kDefaultLabelFontSize;
    // Half the font size, rounded down: 15 gives 7. The 10 is half of the default size of 20.
    info.fadePixelHeight =
        look.m_nFontSize > 0 ? static_cast<int32_t>(look.m_nFontSize * 0.5) : 10;
    info.scaleFactor = look.m_dScale > 0.0 ? look.m_dScale : kDefaultLabelScale;
    info.anchorHorizontal = AlignCode(look.m_eHAlign, HAlignLeft);
    info.anchorVertical = AlignCode(look.m_eVAlign, VAlignTop);
    info.orientationMode = look.m_eLockMode;
    info.keepScreenSize = 1;
    info.placementPosition = position;
    info.placementHeightStyle = 0;
    info.placementYaw = heading;
    annotation.label->InitLabel(info, false, true);
    annotations.push_back(std::move(annotation));
}

void CFeatureBlock::SetScene(ISceneWindow *scene) {
    ScopedLock lock(*this);
    m_scene = scene;
}

// Whatever the flag, a kind's partial pass starts again at its first item and all four refinement
// bands become available again.
void CFeatureBlock::SetAltitudeDirty(bool dirty) {
    ScopedLock lock(*this);
    m_altitudeDirty = dirty;
    m_altitudeCursor = 0;
    m_refineLevel = kRefineBands;
}

bool CFeatureBlock::IsInside(unsigned featureId) {
    ScopedLock lock(*this);
    return m_featureIds.count(featureId) != 0;
}

// Moves the longitude by 0.0001 rad and takes the world difference from m_center as east, so
// m_center must already hold the world point of the same centre. Up points away from the Earth's
// centre, and up cross east gives north. The translation stays zero until ApplyTransform.
void CFeatureBlock::ComputeBlockMatrix(unsigned long) {
    // The bound's centre reads (altitude, latitude, longitude).
    kmt::Vector3D east(m_geoBound.center.x, m_geoBound.center.y, m_geoBound.center.z + 0.0001);
    GeodeticToWorld(east);
    kmt::Vector3D up = m_center;
    up.Normalize();
    east = east - m_center;
    east.Normalize();
    kmt::Vector3D north = up ^ east;
    north.Normalize();
    m_blockMatrix.Set(float(east.x), float(east.y), float(east.z), 0.0f, float(north.x),
                      float(north.y), float(north.z), 0.0f, float(up.x), float(up.y), float(up.z),
                      0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

void CFeatureBlock::ApplyTransform() {
    kmt::Vector3D origin;
    if (const CullingView *view = CurrentFrame().currentView)
        origin = view->RenderOrigin();
    // Subtracted in double precision before narrowing to float: at the Earth's radius a float
    // resolves about half a metre, while a small offset keeps its detail. Without a current view
    // the origin is zero.
    const kmt::Vector3D offset = m_center - origin;
    m_blockMatrix.m[12] = static_cast<float>(offset.x);
    m_blockMatrix.m[13] = static_cast<float>(offset.y);
    m_blockMatrix.m[14] = static_cast<float>(offset.z);
    if (Effect *effect = Effect::Current())
        effect->SetTransform(m_blockMatrix.m);
}

// True means the bound reaches the rectangle, and touching an edge counts. The bound's angles are
// radians, so the rectangle's must be too.
bool CFeatureBlock::Cull(GeoRect *rect) {
    if (!rect)
        return false;
    const double longitude = m_geoBound.center.z;
    const double latitude = m_geoBound.center.y;
    const double r = m_geoBound.radius;
    return !(longitude - r > rect->east || longitude + r < rect->west ||
             latitude - r > rect->north || latitude + r < rect->south);
}

bool CFeatureBlock::Cull(const double &nearDistance, const double &farDistance,
                         const kmt::Vector3D &center, float radius, float &fade) {
    fade = 1.0f;
    float d = kmt::DistanceF(g_eyePosition()[0], center);
    // An eye inside the sphere counts as being one radius away.
    d = std::max(d, radius);
    const float nearF = static_cast<float>(nearDistance);
    const float farF = static_cast<float>(farDistance);
    if (nearF - radius > d || d > farF + radius)
        return false;
    // With near 1000 and radius 100 the fade runs from 0 at 900 through 0.5 at 1000 to 1 at 1100.
    // A zero radius never gets to these divisions, since the test above has already rejected such
    // distances.
    if (d < nearF + radius)
        fade = 0.5f + (d - nearF) / (2.0f * radius);
    else if (d > farF)
        fade = 0.5f + (farF - d) / (2.0f * radius);
    return true;
}

// True within one radius of either distance: with a 1000, b 5000 and radius 100, 950 and 5050 pass
// and 3000 does not. Expects a to be no greater than b, because a distance short of a's band
// returns before b is tested.
bool CFeatureBlock::IntersectTest(double a, double b) {
    const double distance = GetSortDistance();
    if (a - m_radius > distance)
        return false;
    if (distance < a + m_radius)
        return true;
    return b - m_radius <= distance && distance < b + m_radius;
}

// A difference of 10000 gives 20 while the view changes and 10 at rest. The floors of 12 and 6
// also keep Draw's modulo from dividing by zero.
int32_t CFeatureBlock::RefinementPeriod(float heightDifference, bool viewChanging) {
    if (viewChanging)
        return std::max(static_cast<int32_t>(heightDifference / 500.0f), 12);
    return std::max(static_cast<int32_t>(heightDifference / 1000.0f), 6);
}

// Bands 0 to 3 reach about 1.2, 3.7, 11.1 and 33.3 radii, each three times the one before.
double CFeatureBlock::RefinementBand(double radius, int32_t band) {
    return radius * 100.0 / std::pow(3.0, kRefineBands - band);
}

void CFeatureBlock::Draw() {
    // A kind's OnAltitudeUpdate may take this lock again on the same thread, so it has to be
    // re-entrant.
    ScopedLock lock(*this);
    const kmt::Vector3D eye = g_eyePosition()[1];
    if (m_layer && m_altitudeMode == AltitudeRelativeToGround) {
        if (m_altitudeDirty) {
            // The flag stays set until the update reports completion, so a kind that works in
            // batches is called again on the next draw.
            if (OnAltitudeUpdate())
                m_altitudeDirty = false;
            m_refineLevel = kRefineBands;
        } else if (m_refineLevel > 0 && m_radius > 0.0) {
            const float cameraAltitude =
                static_cast<float>(eye.Length() - CCoordSystem::kEarthRadius);
            const float h = std::fabs(cameraAltitude - static_cast<float>(m_geoBound.center.x));
            const int32_t period = RefinementPeriod(h, CurrentFrame().viewChanging.load());
            // No timer is kept per block: with a period of 12, frame times 24 and 36 refine and 25
            // does not.
            if (g_frameTime().load() % static_cast<uint32_t>(period) == 0) {
                OnAltitudeUpdate();
            } else {
                const kmt::Vector3D gap = m_center - eye;
                // The sum of the axis distances is never less than the straight distance, so a
                // band may fire somewhat later than its radius suggests, but not earlier.
                const double manhattan = std::fabs(gap.x) + std::fabs(gap.y) + std::fabs(gap.z);
                const double e = std::max(manhattan - m_radius, 0.0);
                // The narrowest band that fits fires, and just the narrower ones stay open. With
                // radius 100 and e 1000, band 2 (about 1111) fires and the next waits for 370. At
                // level 0 both this and the periodic update rest until SetAltitudeDirty.
                for (int32_t i = 0; i < m_refineLevel; ++i) {
                    if (e <= RefinementBand(m_radius, i)) {
                        OnAltitudeUpdate();
                        m_refineLevel = static_cast<uint8_t>(i);
                        break;
                    }
                }
            }
        }
    }
    for (FeatureAnnotation &annotation : m_annotations) {
        // Measured to the stored position, even when the label has been moved onto the ground.
        const float distance = kmt::DistanceF(eye, annotation.position);
        if (annotation.minDistance <= distance && distance <= annotation.maxDistance &&
            annotation.label)
            annotation.label->SubmitOnce();
    }
}

// Reads the whole label info back and changes one field, so the other settings survive. The
// annotation's stored position is untouched, and mode 2 returns to it. The caller checks that the
// label exists.
void CFeatureBlock::PlaceAnnotation(FeatureAnnotation &annotation,
                                    const kmt::Vector3D &position) {
    DistanceScaledTextInfo info = annotation.label->GetLabelInfo();
    info.placementPosition = position;
    annotation.label->SetLabelInfo(info);
}

bool CFeatureBlock::OnAltitudeUpdate() {
    const bool onGround =
        m_layer && m_layer->GetDEMMode() && m_altitudeMode == AltitudeRelativeToGround;
    const int32_t mode = onGround ? 1 : 2;
    // Labels are moved when the mode changes; repeated calls in the same mode end here.
    if (mode == m_annotationMode)
        return true;
    for (FeatureAnnotation &annotation : m_annotations) {
        if (!annotation.label)
            continue;
        if (mode == 2 || !m_scene) {
            PlaceAnnotation(annotation, annotation.position);
            continue;
        }
        const kmt::Vector3D &at = annotation.position;
        const double length = at.Length();
        // Recovers longitude and latitude from the world point on a sphere; the length test avoids
        // dividing by zero at the origin.
        const double longitude = std::atan2(at.y, at.x);
        const double latitude = length > 0.0 ? std::asin(at.z / length) : 0.0;
        const double ground = m_scene->GetGroundHeight(longitude, latitude, GroundHeightCoarse);
        kmt::Vector3D placed(ground + annotation.altitude, latitude, longitude);
        GeodeticToWorld(placed);
        PlaceAnnotation(annotation, placed);
    }
    m_annotationMode = mode;
    return true;
}

void CFeatureBlock::OnCleanUp() {
    if (IsUnlinked()) {
        // Replaced by a newer block, which took it out of the layer and the
        // overlay: its layer and window may both be gone by now.
        delete this;
        return;
    }
    // Called without the block lock, since the layer's lock has to be taken first.
    if (m_layer)
        m_layer->RemoveBlock(m_blockId, this);
    ISceneWindow *scene = nullptr;
    {
        // The scene is copied under the lock, which is released before the window is called and
        // before the block, with its lock, is deleted.
        ScopedLock lock(*this);
        scene = m_scene;
    }
    if (m_altitudeMode == AltitudeClampToGround && scene)
        scene->RemoveOverlayDrawable(*this);
    delete this;
}

void CFeatureBlock::OnDrawOverlay(COverlayRender &, COverlayBufferObject &buffer) {
    ScopedLock lock(*this);
    // Uses the layer's order and not m_order, which came from the style's altitude order.
    if (m_layer)
        buffer.SetDrawOrder(m_layer->GetOrder());
}
