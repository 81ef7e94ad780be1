/*
 * Builds one placed model per feature point, queues the visible ones in a cull pass and answers
 * pick queries against their meshes. OnCreate fills m_renderables and m_featureRecords in step and
 * sets the block's bounding sphere; Cull and the picks then walk the records and get the model
 * back through ModelOf. Volume queries share PickModels, which settles a model by its sphere or
 * goes on to its triangle corners, while the two ray picks have their own loops. PlacedMesh and
 * PickFrame supply the vertices and the move between model and world coordinates. Cull also keeps
 * m_highlighted, the list by which the next call undoes this frame's focus colours.
 */
#include "models/CFeatureBlockModel.h"

#include <cfloat>
#include <cmath>

#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/CGeometryProxy.h"
#include "FeatureLayer/FeatureSelectionColor.h"
#include "core/CCoordSystem.h"
#include "core/CullingView.h"
#include "core/DataPathPolicy.h"
#include "core/FrameValues.h"
#include "core/GeometryKernelsF.h"
#include "core/GeometryQueries.h"
#include "core/Sphere.h"
#include "models/CModel.h"
#include "models/CModelMesh.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectViewRayVisitor.h"
#include "picking/PickKernels.h"
#include "scene/CullVisitor.h"
#include "scene/ResPacker.h"

using kmt::Vector3D;

namespace {

// Upper end of the distance window when the style gives no maximum.
constexpr double kDefaultMaxDistance = 10000000.0;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
// The six-value SetPosition keeps x, y and z and sets the three angles
// (degrees).
constexpr uint32_t kSetAnglesOnly = 7;

// A model's mesh as the picks read it: its triangles' vertices in model
// coordinates and the frame placing them in the world.
struct PlacedMesh {
    // The vertices are borrowed from the model's shared mesh, so nothing here frees them. Without
    // a mesh GetVBPointer returns 0 and leaves both outputs alone, which Empty() then reports.
    kmt::Matrix4D matrix;
    float *vertices = nullptr;
    int32_t count = 0;
    explicit PlacedMesh(CModel &model) { count = model.GetVBPointer(matrix, vertices); }
    bool Empty() const { return !vertices || count <= 0; }
    PickFrame Frame() const {
        return PickFrame(matrix, Vector3D(matrix.m[12], matrix.m[13], matrix.m[14]));
    }
};

} // namespace

CFeatureBlockModel::CFeatureBlockModel(CFeatureLayer *layer, int64_t blockId)
    : CFeatureBlockRenderable(layer, blockId) {
    // The render queue sorts the block with the models' effect.
    SetEffectIndex(2);
}

// The list only borrows its models, so clearing it deletes none of them.
CFeatureBlockModel::~CFeatureBlockModel() {
    m_highlighted.clear();
}

CFeatureBlock *CFeatureBlockModel::Make(CFeatureLayer *layer, int64_t blockId, int32_t) {
    return new CFeatureBlockModel(layer, blockId);
}

CModel *CFeatureBlockModel::NewModel() const {
    return new CModel(CModel::Owned{});
}

// Null when the record's renderable is missing or is no CModel; the loops skip such records.
CModel *CFeatureBlockModel::ModelOf(const FeatureDrawRecord &record) {
    return dynamic_cast<CModel *>(record.renderable);
}

bool CFeatureBlockModel::OnCreate(FeatureGeometryMap &features) {
    ScopedLock lock(*this);
    // A missing layer gives a null style and so ends in the return below. The m_layer calls in the
    // loop rely on that.
    const auto *style =
        m_layer ? dynamic_cast<const CFeatureStyleModel *>(m_layer->GetLayerStyle()) : nullptr;
    if (!style || style->m_eFeatureType != CFeatureStyle::Model)
        return false;
    // Models are never draped: a clamped layer's models stand where their
    // data puts them, and the block stays out of the terrain overlay.
    if (m_altitudeMode == AltitudeClampToGround)
        m_altitudeMode = AltitudeAbsolute;
    // Grows over the points first and then over the spheres of the models, and becomes the block's
    // own sphere at the end.
    BoundingSphere sphere;
    for (auto &[id, feature] : features) {
        StyleAttributeMap &attributes = feature->attributes;
        std::wstring file;
        if (style->m_pURL) {
            // Only a local file of the project, whatever the style or the
            // data names.
            const std::wstring named = StyleText(style->m_pURL, attributes);
            // A name that is not admitted leaves the file empty, the same as a style without a
            // URL.
            if (DataPathPolicy::AdmitsStoredName(named))
                file = ResPacker::instance().GetFile(named, L"");
            m_layer->AddResourceFile(file);
        }
        const double lodMin = StyleNumber(style->m_pLODMin, attributes, 0.0);
        const double lodMax = StyleNumber(style->m_pLODMax, attributes, kDefaultMaxDistance);
        const double yaw = StyleNumber(style->m_pYaw, attributes, 0.0);
        const double pitch = StyleNumber(style->m_pPitch, attributes, 0.0);
        const double roll = StyleNumber(style->m_pRoll, attributes, 0.0);
        const double scale = StyleNumber(style->m_pScale, attributes, 1.0);
        const double offset = StyleNumber(style->m_pAltitude, attributes, 0.0);
        // The style has been evaluated and the file listed with the layer by now, even for a
        // feature without points.
        if (feature->points.empty())
            continue;
        // Only the first point of a multipoint carries a model.
        const Vector3D &point = feature->points.front();
        // Data height plus style offset: a point at 120 with an offset of 5 stands at 125.
        const double givenHeight = point.z + offset;
        const double longitude = point.x * kRadiansPerDegree;
        const double latitude = point.y * kRadiansPerDegree;
        // The components go in as height, latitude, longitude with angles in radians, and
        // GeodeticToWorld replaces them in place with world coordinates.
        Vector3D world(givenHeight, latitude, longitude);
        GeodeticToWorld(world);
        sphere.ExpandBy(world);

        CModel *model = NewModel();
        // Nonzero means the file is missing or could not be imported, and the model goes before
        // any list holds it. An empty name returns 0, so that feature keeps a model without a
        // mesh.
        if (model->SetModelFileName(file) != 0) {
            model->Release();
            delete model;
            continue;
        }
        if (CModelMesh *mesh = model->GetModelMesh()) {
            // By now the model's name is the one the packer resolved, which can differ from the
            // file passed in.
            m_layer->AddResourceFile(model->GetModelFileName());
            m_layer->AddResourceFile(mesh->textureFileName);
            for (const CModelSubmesh *part : mesh->submeshes)
                m_layer->AddResourceFile(part->textureFileName);
        }
        model->SetPosition(world);
        // The zeros are placeholders: with kSetAnglesOnly the position set just before stays and
        // only the angles change.
        model->SetPosition(0.0, 0.0, 0.0, yaw, pitch, roll, kSetAnglesOnly);
        model->SetMaxVisibilityDistance(lodMax);
        model->SetMinVisibilityDistance(lodMin);
        model->SetScaleFactor(scale);
        // Placed now, so that picks and bounds are right before the first cull.
        model->ComputeRSMatrix();
        m_renderables.push_back(model);
        // The sphere is centred on the position, not on the lifted bounding centre; GetBSRadius is
        // doubled to match.
        sphere.ExpandBySphere(BoundingSphere(model->GetPosition(), model->GetBSRadius()));

        // A record copies the placement as it is now. Cull and the picks ask the model itself for
        // position and radius, so a model changed later is still tested where it stands.
        FeatureDrawRecord record;
        record.featureId = id;
        record.renderable = model;
        record.longitude = longitude;
        record.latitude = latitude;
        record.placedHeight = record.givenHeight = givenHeight;
        record.worldCenter = model->GetPosition();
        record.radius = model->GetBSRadius();
        m_featureRecords.push_back(record);
    }
    // Empty when no feature had a point; centre and radius then keep their earlier values.
    if (!sphere.IsEmpty()) {
        m_center = sphere.center;
        m_radius = sphere.radius;
        // Height of the block's centre above the earth sphere: its distance from the world origin
        // less the earth radius.
        m_geoBound.center.x = m_center.Length() - CCoordSystem::kEarthRadius;
    }
    ComputeBlockMatrix();
    UpdateLocalFrame();
    // True even when no feature yielded a model; false is kept for a missing or unsuitable style.
    return true;
}

bool CFeatureBlockModel::Cull(CullVisitor *visitor) {
    if (!visitor)
        return false;
    // The focus colour lasts one frame: a model that left the focus shows
    // its own colour again from this frame on.
    for (const auto &[model, colour] : m_highlighted)
        model->SetBgColor(colour);
    // Restoring and clearing come before the view check, so the focus colour goes even in a call
    // that finds no view.
    m_highlighted.clear();
    const CullingView *view = g_cullingView();
    if (!view)
        return true;
    const Vector3D eye = view->RenderOrigin();
    for (const FeatureDrawRecord &record : m_featureRecords) {
        CModel *model = ModelOf(record);
        if (!model)
            continue;
        // A moved, turned or rescaled model needs its matrix and bounding centre renewed before
        // the tests below read them.
        if (model->GetRenderDataDirty())
            model->ComputeRSMatrix();
        const Vector3D centre = model->GetCenter();
        const float radius = model->GetBSRadius();
        if (ClassifySphereInView(centre, radius) == 0)
            continue;
        const float distance = kmt::DistanceF(centre, eye);
        // Set before the distance window is checked, so a model in view but outside its window has
        // a current sort distance too.
        model->SetSortDistance(distance);
        // Both ends belong to the window: with 100 to 5000 a model at exactly 100 or 5000 is
        // queued and one at 99 is not.
        if (distance < model->GetMinVisibilityDistance() ||
            distance > model->GetMaxVisibilityDistance())
            continue;
        if (m_focusSet.IsInside(record.featureId)) {
            // The old colour has to be saved before it is overwritten, or the next Cull would
            // restore the selection colour. Only models that passed the view and distance tests
            // get here.
            m_highlighted.emplace_back(model, model->GetBgColorWithAlpha());
            model->SetBgColor(FeatureSelectionColor);
        }
        visitor->apply(*model);
    }
    return true;
}

template <class Meets, class Inside>
void CFeatureBlockModel::PickModels(uint8_t mode, Meets &&meets, Inside &&inside,
                                    std::vector<std::string> &ids) {
    std::vector<unsigned> found;
    for (const FeatureDrawRecord &record : m_featureRecords) {
        CModel *model = ModelOf(record);
        if (!model || !model->IsMeshLoaded())
            continue;
        // The sphere verdict comes first, so vertices are read only for models it leaves
        // undecided.
        const SphereVerdict verdict = meets(*model);
        if (verdict == SphereVerdict::Miss)
            continue;
        bool accepted = verdict == SphereVerdict::Accept;
        if (!accepted) {
            // One corner per triangle: containment wants none outside,
            // intersection one inside.
            const PlacedMesh mesh(*model);
            const PickFrame frame = mesh.Frame();
            // Starts from the answer that holds if no corner objects: true for containment (mode
            // 1), false for intersection. The first corner that disagrees flips it and ends the
            // loop. In mode 1 one outside corner turns true into false; otherwise one inside
            // corner turns false into true.
            accepted = mode == 1;
            // i counts vertices and each vertex takes three floats, so the triangle starting at
            // vertex 6 has its first corner at float 18. An empty mesh skips the loop and keeps
            // the starting answer.
            for (int32_t i = 0; !mesh.Empty() && i < mesh.count; i += 3) {
                if (inside(frame.ToWorld(mesh.vertices + 3 * i)) != accepted) {
                    accepted = !accepted;
                    break;
                }
            }
        }
        if (accepted)
            found.push_back(record.featureId);
    }
    ReportProxyIds(found, ids);
}

template <class Visitor, class Meets>
void CFeatureBlockModel::PickBySpheres(Visitor &visitor, Meets &&meets) {
    // The block's sphere was grown over the models' spheres, so a miss here spares the walk
    // through them.
    if (!meets(m_center, m_radius))
        return;
    PickModels(
        visitor.mode,
        [&](CModel &model) {
            // A sphere that meets the volume may still lie partly outside it, so this path leaves
            // acceptance to the corners.
            return meets(model.GetPosition(), model.GetBSRadius()) ? SphereVerdict::TestVertices
                                                                   : SphereVerdict::Miss;
        },
        [&](const Vector3D &corner) { return visitor.IsInside(corner); }, visitor.hitIds);
}

void CFeatureBlockModel::PickGeometryProxy(Intersect3DFrustumVisitor &visitor) {
    PickBySpheres(visitor, [&](const Vector3D &centre, double radius) {
        // The apex is subtracted in double precision before the sphere is narrowed to float. Near
        // 6,400,000 a float moves in steps of 0.5, too coarse for a pick, and the frustum is
        // therefore expected relative to the apex.
        return FrustumIntersectsSphereF(ToSphereF(centre - visitor.apex, float(radius)),
                                        visitor.frustum) != 0;
    });
}

void CFeatureBlockModel::PickGeometryProxy(Intersect3DBoxVisitor &visitor) {
    PickBySpheres(visitor, [&](const Vector3D &centre, double radius) {
        // The radius goes in unchanged, so ToBoxFrame has to preserve lengths.
        return BoxIntersectsSphereF(ToSphereF(visitor.ToBoxFrame(centre), float(radius)),
                                    visitor.box);
    });
}

void CFeatureBlockModel::PickGeometryProxy(Intersect2DPolygonVisitor &visitor) {
    if (!visitor.valid)
        return;
    // No whole-model acceptance: a polygon has no inner radius.
    PickBySpheres(visitor, [&](const Vector3D &centre, double radius) {
        // Compares circles on the ground: a model of radius 30 against a polygon radius of 100
        // stays a candidate up to 130 between the centres. The corners then decide against the
        // real outline.
        return kmt::Distance(ProjectToGround(centre), visitor.center) <= radius + visitor.radius;
    });
}

void CFeatureBlockModel::PickGeometryProxy(Intersect2DCircleVisitor &visitor) {
    if (kmt::Distance(ProjectToGround(m_center), visitor.center) > m_radius + visitor.radius)
        return;
    PickModels(
        visitor.mode,
        [&](CModel &model) {
            // The verdict comes from the ground distance and both radii, so a model can be
            // accepted or dropped without a look at its mesh.
            return SphereAgainstRadius(
                kmt::Distance(ProjectToGround(model.GetPosition()), visitor.center),
                model.GetBSRadius(), visitor.radius);
        },
        [&](const Vector3D &corner) { return visitor.IsInside(corner); }, visitor.hitIds);
}

// Works like the circle query, but with distances in space instead of on the ground, so height
// counts as well.
void CFeatureBlockModel::PickGeometryProxy(IntersectSphereVisitor &visitor) {
    const Sphere &query = visitor.sphere;
    if (kmt::Distance(m_center, query.center) > m_radius + query.radius)
        return;
    PickModels(
        visitor.mode,
        [&](CModel &model) {
            return SphereAgainstRadius(kmt::Distance(model.GetPosition(), query.center),
                                       model.GetBSRadius(), query.radius);
        },
        [&](const Vector3D &corner) { return visitor.Within(corner); }, visitor.hitIds);
}

void CFeatureBlockModel::PickGeometryProxy(IntersectViewRayVisitor &visitor) {
    if (!m_layer)
        return;
    const kmt::Ray &ray = visitor.ray;
    // Compares squares to save a root: a tolerance of 4 admits a point whose squared distance to
    // the ray is 9, since 16 is at least 9.
    const auto tolerated = [&](const Vector3D &p, double squaredToRay) {
        const double tolerance = visitor.PickToleranceAt(p);
        return tolerance * tolerance >= squaredToRay;
    };
    for (const FeatureDrawRecord &record : m_featureRecords) {
        CModel *model = ModelOf(record);
        if (!model || !model->IsMeshLoaded())
            continue;
        const Vector3D position = model->GetPosition();
        // The sphere grows by the pick tolerance, so a ray passing just beside a model still
        // reaches the vertex and edge tests. A negative tolerance counts as zero.
        const double widened =
            double(model->GetBSRadius()) + std::max(visitor.PickToleranceAt(position), 0.0);
        if (!Sphere(widened, position).Intersects(ray))
            continue;
        const PlacedMesh mesh(*model);
        if (mesh.Empty())
            continue;
        const PickFrame frame = mesh.Frame();
        // The visitor's nearest value makes a later model win only when it
        // is nearer.
        float nearest = visitor.nearest;
        Vector3D point;
        bool hit = false;
        if (visitor.snapMode & IntersectViewRayVisitor::kSnapVertices) {
            for (int32_t i = 0; i < mesh.count; ++i) {
                const Vector3D p = frame.ToWorld(mesh.vertices + 3 * i);
                const float fromOrigin = kmt::DistanceSquaredF(p, ray.origin);
                // Vertices win ties with <= while edges need <. An edge whose closest point is its
                // own end at the same distance therefore does not displace the vertex found first.
                if (fromOrigin <= nearest && tolerated(p, visitor.DistanceSqToRay(p))) {
                    nearest = fromOrigin;
                    point = p;
                    hit = true;
                }
            }
        }
        if (visitor.snapMode & IntersectViewRayVisitor::kSnapEdges) {
            const auto edge = [&](const Vector3D &a, const Vector3D &b) {
                Vector3D closest;
                const double squaredToRay = ClosestPointRaySegment(ray, a, b - a, closest);
                const float fromOrigin = kmt::DistanceSquaredF(closest, ray.origin);
                if (fromOrigin < nearest && tolerated(closest, squaredToRay)) {
                    nearest = fromOrigin;
                    point = closest;
                    hit = true;
                }
            };
            // The bound drops an incomplete last triangle: with 7 vertices i takes 0 and 3, and 6
            // is refused.
            for (int32_t i = 0; i + 2 < mesh.count; i += 3) {
                const Vector3D a = frame.ToWorld(mesh.vertices + 3 * i);
                const Vector3D b = frame.ToWorld(mesh.vertices + 3 * (i + 1));
                const Vector3D c = frame.ToWorld(mesh.vertices + 3 * (i + 2));
                edge(a, b);
                edge(b, c);
                edge(c, a);
            }
        }
        if (!hit)
            continue;
        // Looked up before the visitor changes: a model without a proxy must not lower
        // visitor.nearest, or it would hide a farther one that can be reported.
        CGeometryProxy *proxy = m_layer->GetGeometryProxy(record.featureId);
        if (!proxy)
            continue;
        visitor.nearest = std::min(visitor.nearest, nearest);
        visitor.AddNearHit(proxy, nearest, point);
    }
}

void CFeatureBlockModel::PickGeometryProxy(const kmt::Ray &ray, std::list<PickedGeometry> &hits) {
    for (const FeatureDrawRecord &record : m_featureRecords) {
        CModel *model = ModelOf(record);
        if (!model || !model->IsMeshLoaded())
            continue;
        if (!Sphere(model->GetBSRadius(), model->GetPosition()).Intersects(ray))
            continue;
        const PlacedMesh mesh(*model);
        if (mesh.Empty() || mesh.count < 3)
            continue;
        const PickFrame frame = mesh.Frame();
        // Moving the one ray into model coordinates spares transforming every vertex.
        const kmt::Ray local = frame.ToLocal(ray);
        float t = FLT_MAX;
        if (!RayIntersectsTrianglesF(local.origin, local.direction, mesh.vertices, mesh.count / 3,
                                     2, &t))
            continue;
        // Lengths in model coordinates differ from world lengths once a model is scaled: at scale
        // 2, 5 units there are 10 in the world. The hit point is taken back to the world before
        // its distance is measured.
        const Vector3D at = frame.ToWorld(local.origin + local.direction * double(t));
        // One entry per model hit, in record order, with a plain distance and not the squared one
        // of the view ray pick.
        hits.push_back({record.featureId, float(kmt::Distance(at, ray.origin))});
    }
}
