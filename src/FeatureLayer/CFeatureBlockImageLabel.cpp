/*
 * Shows a picture icon at each point of the block's features, and moves, draws and picks those
 * icons. OnCreate resolves the picture from the style and makes the icons, which the block owns.
 * Draw first lets the base run its altitude schedule, which calls back into OnAltitudeUpdate, and
 * then culls, sorts and draws. Each icon holds two places: its position from creation, used by the
 * shape picks, and its anchor, which follows the terrain and is used for drawing and the ray pick.
 * The block lock guards the icon list, and PickIcons releases it before it turns to the layer.
 */
#include "FeatureLayer/CFeatureBlockImageLabel.h"

#include <GL/glew.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/CGeometryProxy.h"
#include "FeatureLayer/CImageLabel.h"
#include "FeatureLayer/FeatureSelectionColor.h"
#include "core/CCoordSystem.h"
#include "core/CullingView.h"
#include "core/DataPathPolicy.h"
#include "core/FrameValues.h"
#include "core/GeometryQueries.h"
#include "core/Sphere.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "render/AnimateTexture.h"
#include "render/CFileImage.h"
#include "scene/ResPacker.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;

namespace {

// Icons moved onto the terrain per altitude update, so that a large block
// spreads its ground queries over several frames.
constexpr int32_t kIconsPerAltitudeUpdate = 20;
// Far end of the visibility window when the style gives none; the near end then defaults to 0.
constexpr double kDefaultMaxDistance = 10000000.0;
constexpr uint32_t kUntinted = 0xFFFFFFu;

// Whether the view last applied for drawing keeps a sphere.
bool InCurrentView(const Vector3D &center, float radius) {
    // The culling view is preferred and the current view is the fallback; with neither, nothing
    // counts as in view.
    const FrameContext &frame = CurrentFrame();
    const CullingView *view = frame.cullingView ? frame.cullingView : frame.currentView;
    return view && view->ClassifySphere(center, radius) != 0;
}

} // namespace

CFeatureBlockImageLabel::CFeatureBlockImageLabel(CFeatureLayer *layer, int64_t blockId)
    : CFeatureBlock(layer, blockId) {}

// The icons are plain pointers owned by this block, so they are deleted here. Each animation is
// cleared before the map releases it.
CFeatureBlockImageLabel::~CFeatureBlockImageLabel() {
    for (IconEntry &entry : icons)
        delete entry.icon;
    icons.clear();
    for (auto &[path, animation] : animations)
        animation->Clear();
    animations.clear();
}

// Matches the call Create makes for every kind. The feature type is ignored, because OnCreate
// checks the style's type itself.
CFeatureBlock *CFeatureBlockImageLabel::Make(CFeatureLayer *layer, int64_t blockId, int32_t) {
    return new CFeatureBlockImageLabel(layer, blockId);
}

// The map keeps ownership, so the pointer is good for as long as the block lives. Null means no
// animation was loaded under that path.
AnimateTexture *CFeatureBlockImageLabel::FindAnimation(const std::wstring &path) {
    const auto found = animations.find(path);
    return found == animations.end() ? nullptr : found->second.get();
}

bool CFeatureBlockImageLabel::LoadAnimateTexture(const std::wstring &path) {
    // Icons with the same picture share one animation, and later calls for it end here.
    if (animations.count(path))
        return true;
    // The text after the last dot, or the whole text without one.
    const std::wstring extension = LowerCaseExtension(
        path.find(L'.') == std::wstring::npos ? L"." + path : path);
    // The extension has been lowercased, so "FIRE.GIF" is accepted too. Other formats leave before
    // any file is looked up.
    if (extension != L"gif" || !DataPathPolicy::AdmitsStoredName(path))
        return false;
    const std::wstring resolved = ResPacker::instance().GetFile(path, L"");
    if (resolved.empty())
        return false;
    std::unique_ptr<AnimateTexture> animation = LoadGifAnimation(resolved);
    if (!animation)
        return false;
    // Filed under the icons' picture path, the key the icons look up.
    animations.emplace(path, std::move(animation));
    return true;
}

// Fails without a layer or an image-label style. A block whose features yield no icons still
// succeeds, so its bounds and text labels stay in use.
bool CFeatureBlockImageLabel::OnCreate(FeatureGeometryMap &features) {
    ScopedLock lock(*this);
    const auto *style =
        m_layer ? dynamic_cast<const CFeatureStyleImageLabel *>(m_layer->GetLayerStyle()) : nullptr;
    if (!style || style->m_eFeatureType != CFeatureStyle::ImageLabel)
        return false;
    BoundingSphere sphere;
    for (auto &[id, feature] : features) {
        StyleAttributeMap &attributes = feature->attributes;
        // The style (and the data, through a script or a classification)
        // names the icon: only a local file of the project is opened.
        std::wstring path = StyleText(style->m_pURL, attributes);
        // A name the policy rejects becomes an empty path, which gives the feature no icons but
        // does not stop the others.
        if (!path.empty())
            path = DataPathPolicy::AdmitsStoredName(path) ? ResPacker::instance().GetFile(path, L"")
                                                          : std::wstring();
        m_layer->AddResourceFile(path);
        // The style values are evaluated once per feature and shared by the icons of all its
        // points.
        const double lodMin = StyleNumber(style->m_pLODMin, attributes, 0.0);
        const double lodMax = StyleNumber(style->m_pLODMax, attributes, kDefaultMaxDistance);
        const double scale = StyleNumber(style->m_pScale, attributes, 1.0);
        const double offset = StyleNumber(style->m_pAltitude, attributes, 0.0);
        for (const Vector3D &point : feature->points) {
            // The style's offset is added to the point's own height: 120 with an offset of 30
            // gives 150.
            const double altitude = point.z + offset;
            const double longitude = point.x * M_PI / 180.0;
            const double latitude = point.y * M_PI / 180.0;
            // GeodeticToWorld takes altitude, latitude, longitude in that order, with the angles
            // in radians, and converts in place.
            Vector3D world(altitude, latitude, longitude);
            GeodeticToWorld(world);
            // Done before the path is checked, so points without a picture still count toward the
            // block's centre and radius.
            sphere.ExpandBy(world);
            if (path.empty())
                continue;
            auto *icon = new CImageLabel();
            icon->ownerBlock = this;
            icon->SetImageFile(path);
            // The result is not needed: on false the icon simply keeps the image file set above.
            LoadAnimateTexture(path);
            // Anchor and position start out equal; later terrain updates move the anchor alone.
            icon->SetAnchor(world);
            icon->SetPosition(world);
            // The angles are kept for the ground queries, and the altitude is added to their
            // result at each update.
            icon->pointLongitude = longitude;
            icon->pointLatitude = latitude;
            icon->pointAltitude = altitude;
            icon->SetMinVisibilityDistance(lodMin);
            icon->SetMaxVisibilityDistance(lodMax);
            icon->scale = float(scale);
            icon->lockMode = style->m_eLockMode;
            icon->hAlign = style->m_eHAlign;
            icon->vAlign = style->m_eVAlign;
            icon->limitGrowth = style->m_bLimitGrowth;
            // A feature with several points has several entries under the same id.
            icons.push_back(IconEntry{id, icon});
        }
    }
    // With no points the centre and radius keep their zero defaults, and the base's refinement
    // bands skip a zero radius.
    if (!sphere.IsEmpty()) {
        m_center = sphere.center;
        m_radius = sphere.radius;
        // The base compares the camera's altitude with this value, so it has to describe the world
        // centre just computed. The bound's latitude and longitude stay as read from the record.
        m_geoBound.center.x = m_center.Length() - CCoordSystem::kEarthRadius;
    }
    return true;
}

void CFeatureBlockImageLabel::Draw() {
    // Runs first, as it may move anchors that the culling and sorting below depend on.
    CFeatureBlock::Draw();
    ScopedLock lock(*this);
    const Vector3D eye = g_eyePosition()[1];
    std::vector<IconEntry *> kept;
    kept.reserve(icons.size());
    for (IconEntry &entry : icons) {
        CImageLabel &icon = *entry.icon;
        // Width plus height is never less than the diagonal: 64 by 48 gives 112 against 80. The
        // absolute value keeps the radius positive for a negative scale.
        const float r = std::fabs(icon.currentScale) * (icon.imageWidth + icon.imageHeight);
        if (!InCurrentView(icon.anchor, r))
            continue;
        // An eye exactly on the icon still gets a distance of 0.01, and this limited value is also
        // the one tested against the window.
        const double d = std::max(kmt::Distance(eye, icon.GetCenter()), 0.01);
        icon.SetSortDistance(float(d));
        if (icon.GetMinVisibilityDistance() <= d && d <= icon.GetMaxVisibilityDistance())
            kept.push_back(&entry);
    }
    // Leaves before the attribute push, so push and pop stay balanced.
    if (kept.empty())
        return;
    // Farthest first, as blending needs. The stable sort keeps icons at equal distances in
    // creation order, so they do not swap between frames. The pointers stay good because the list
    // does not change while the lock is held.
    std::stable_sort(kept.begin(), kept.end(), [](const IconEntry *a, const IconEntry *b) {
        return a->icon->GetSortDistance() > b->icon->GetSortDistance();
    });
    // Saves the enables, blend and alpha functions, polygon offset, colour and depth function
    // changed below. Any exit added after this point has to pop them.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT |
                 GL_DEPTH_BUFFER_BIT);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    // Drops nearly transparent fragments, which would otherwise write depth and hide what is drawn
    // behind them later.
    glAlphaFunc(GL_GREATER, 0.001f);
    glDisable(GL_LIGHTING);
    // One offset for every icon, toward the eye over what it stands on, and
    // nearer icons (drawn later) win depth ties. An offset per icon would
    // make Mesa's rasteriser compile a variant for every distinct value:
    // seconds a frame for a few thousand icons.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.0f, -1.0f);
    glDepthFunc(GL_LEQUAL);
    for (size_t k = 0; k < kept.size(); ++k) {
        CImageLabel &icon = *kept[k]->icon;
        icon.SetPass(0);
        // Focus is looked up by feature id, so all icons of a focused feature take the selection
        // colour.
        icon.DrawIcon(m_focusSet.IsInside(kept[k]->featureId) ? FeatureSelectionColor
                                                              : kUntinted);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPopAttrib();
}

// Handles one batch per call and returns true once the pass reaches the last icon. With 50 icons
// the calls handle 20, 20 and 10, and the third returns true; until then the base's Draw keeps its
// dirty flag and calls again.
bool CFeatureBlockImageLabel::OnAltitudeUpdate() {
    // Places the text labels. Its result is dropped because the base always returns true, while
    // this method reports on the icons.
    CFeatureBlock::OnAltitudeUpdate();
    ScopedLock lock(*this);
    // Icons of a clamped block stay at the anchor they were created with.
    if (m_altitudeMode == AltitudeClampToGround)
        return true;
    const bool onGround = m_altitudeMode == AltitudeRelativeToGround;
    // Ground heights are asked for with a scene and the layer's elevation mode on. Otherwise the
    // ground counts as 0, which puts a relative icon back at its own altitude above the sphere.
    const bool elevation = onGround && m_scene && m_layer && m_layer->GetDEMMode();
    const int32_t count = int32_t(icons.size());
    for (int32_t handled = 0; handled < kIconsPerAltitudeUpdate && m_altitudeCursor < count;
         ++handled, ++m_altitudeCursor) {
        CImageLabel &icon = *icons[size_t(m_altitudeCursor)].icon;
        const double ground =
            elevation ? m_scene->GetGroundHeight(icon.pointLongitude, icon.pointLatitude,
                                                 GroundHeightMesh)
                      : 0.0;
        icon.SetTerrainAltitude(ground);
        if (onGround) {
            // Keeps the anchor's direction and sets its length afresh, so repeated updates do not
            // add up. Ground 300 and altitude 20 put the icon 320 above the sphere's radius.
            Vector3D direction = icon.anchor;
            direction.Normalize();
            icon.SetAnchor(direction * (CCoordSystem::kEarthRadius + ground + icon.pointAltitude));
        }
    }
    if (m_altitudeCursor >= count) {
        // Rewound so that the next refinement starts a new pass at the first icon.
        m_altitudeCursor = 0;
        return true;
    }
    return false;
}

Vector3D CFeatureBlockImageLabel::GetGeometryPosEP(unsigned featureId) {
    ScopedLock lock(*this);
    if (!m_layer)
        return Vector3D();
    // The first entry wins, so a feature with several points answers with its first one.
    for (IconEntry &entry : icons)
        if (entry.featureId == featureId)
            return entry.icon->GetViewingPosition();
    return Vector3D();
}

// Tests the four corners of each icon, placed at its creation position. Containment asks for all
// four inside; otherwise one is enough. Each icon that passes adds an entry, so a feature with
// several points can appear more than once.
template <class Inside>
void CFeatureBlockImageLabel::PickIcons(std::vector<std::string> &hitIds, bool containment,
                                        Inside inside) {
    // Ids are gathered under the block lock and turned into proxies after it is released.
    std::vector<uint32_t> passed;
    {
        ScopedLock lock(*this);
        if (!m_layer)
            return;
        for (IconEntry &entry : icons) {
            CImageLabel &icon = *entry.icon;
            // An icon without a full quad has no corners to test.
            if (icon.vertexCount < 4)
                continue;
            Vector3D corners[4];
            icon.TransformedCorners(icon.GetPosition(), corners);
            int passing = 0;
            for (const Vector3D &corner : corners)
                passing += inside(corner) ? 1 : 0;
            if (containment ? passing == 4 : passing > 0)
                passed.push_back(entry.featureId);
        }
    }
    // The proxies come from the layer, whose lock precedes the block's.
    for (uint32_t featureId : passed) {
        // A feature whose proxy cannot be made is skipped, never reached.
        if (CGeometryProxy *proxy = m_layer->GetGeometryProxy(featureId))
            hitIds.push_back(proxy->GetID());
    }
}

// Mode 1 asks for icons wholly inside, and any other mode accepts a single corner. The five shape
// picks share PickIcons and differ just in the test they pass.
void CFeatureBlockImageLabel::PickGeometryProxy(Intersect3DFrustumVisitor &visitor) {
    PickIcons(visitor.hitIds, visitor.mode == 1,
              [&](const Vector3D &p) { return visitor.IsInside(p); });
}

void CFeatureBlockImageLabel::PickGeometryProxy(Intersect3DBoxVisitor &visitor) {
    PickIcons(visitor.hitIds, visitor.mode == 1,
              [&](const Vector3D &p) { return visitor.IsInside(p); });
}

void CFeatureBlockImageLabel::PickGeometryProxy(Intersect2DPolygonVisitor &visitor) {
    PickIcons(visitor.hitIds, visitor.mode == 1,
              [&](const Vector3D &p) { return visitor.IsInside(p); });
}

void CFeatureBlockImageLabel::PickGeometryProxy(Intersect2DCircleVisitor &visitor) {
    PickIcons(visitor.hitIds, visitor.mode == 1,
              [&](const Vector3D &p) { return visitor.IsInside(p); });
}

void CFeatureBlockImageLabel::PickGeometryProxy(IntersectSphereVisitor &visitor) {
    PickIcons(visitor.hitIds, visitor.mode == 1,
              [&](const Vector3D &p) { return visitor.Within(p); });
}

// Icons answer the ray with a list (the facade's ray pick), not the view ray.
void CFeatureBlockImageLabel::PickGeometryProxy(IntersectViewRayVisitor &) {}

// Adds at most one hit, the nearest icon along the ray, and leaves earlier entries in the list
// alone.
void CFeatureBlockImageLabel::PickGeometryProxy(const kmt::Ray &ray,
                                                std::list<PickedGeometry> &hits) {
    ScopedLock lock(*this);
    Vector3D direction = ray.direction;
    // A ray without direction cannot be normalized and hits nothing.
    if (direction.LengthSquared() == 0.0)
        return;
    direction.Normalize();
    // With a unit direction, the distances found below are in world units and can be compared
    // between icons.
    const kmt::Ray unitRay(ray.origin, direction);
    bool hit = false;
    PickedGeometry nearest;
    nearest.distance = FLT_MAX;
    for (IconEntry &entry : icons) {
        CImageLabel &icon = *entry.icon;
        if (icon.vertexCount < 4)
            continue;
        // A cheap sphere test that spares most misses the corner and triangle work.
        if (!Sphere(icon.GetBSRadius(), icon.GetCenter()).Intersects(unitRay))
            continue;
        // The quad where it is drawn, relative to the ray's origin so that
        // single precision stays exact near the camera.
        Vector3D corners[4];
        icon.TransformedCorners(icon.anchor - ray.origin, corners);
        // Splits the quad along the diagonal from corner 0 to corner 2 into two triangles.
        const int order[6] = {0, 1, 2, 0, 2, 3};
        float triangles[18];
        for (int i = 0; i < 6; ++i) {
            triangles[3 * i] = float(corners[order[i]].x);
            triangles[3 * i + 1] = float(corners[order[i]].y);
            triangles[3 * i + 2] = float(corners[order[i]].z);
        }
        float distance = FLT_MAX;
        // The corners are already relative to the ray's origin, so the ray starts at zero here.
        // Both faces count, so an icon seen from behind can be hit too.
        if (!RayIntersectsTrianglesF(Vector3D(), direction, triangles, 2, kBothFaces, &distance))
            continue;
        // On equal distances the earlier icon is kept.
        if (!hit || distance < nearest.distance) {
            nearest.featureId = entry.featureId;
            nearest.distance = distance;
            hit = true;
        }
    }
    if (hit)
        hits.push_back(nearest);
}
