/*
 * Places, culls and draws one entity of a scene layer. Read fills it from its record, LoadResource
 * attaches the model and splits it into sub-entities, and UpdateTransform derives the world frame
 * for drawing. The cull step tests masks, distance, size and occlusion and files what passes;
 * Schedule hands the entity or its parts to the visitor's queues, and the pass number selects the
 * model's draw call. A bound proxy replaces position and colour and adds its turn, scale and mask.
 * PlacementChanged and CullStateChanged tell the node when values it depends on have changed.
 */
#include "scenelayer/CSceneEntity.h"

#include <algorithm>
#include <cmath>

#include "core/CCoordSystem.h"
#include "core/CullingView.h"
#include "core/FrameValues.h"
#include "scene/CullVisitor.h"
#include <GL/glew.h>
#include "render/Effect.h"
#include "scene/CMemoryStream.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/CSceneNode.h"

namespace {

std::atomic<int32_t> g_liveEntities{0};

// Reads what the stream still holds of a value; the bytes read.
template <class T> int32_t ReadPart(CMemoryStream &stream, T &value) {
    return stream.Read(&value, static_cast<int32_t>(sizeof(T)));
}

// Distances between positions are taken in single precision.
float FloatDistance(const kmt::Vector3D &a, const kmt::Vector3D &b) {
    // The subtraction is done in double and only the difference is narrowed. Near 6378137 a float
    // moves in steps of 0.5, so narrowing first would lose a difference of 0.25.
    const float dx = float(a.x - b.x), dy = float(a.y - b.y), dz = float(a.z - b.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

kmt::Vector3D RenderOrigin() {
    const CullingView *view = CurrentFrame().currentView;
    return view ? view->RenderOrigin() : kmt::Vector3D();
}

void PlaceTranslation(kmt::Matrix4F &matrix, const kmt::Vector3D &world) {
    // GL gets the offset from the render origin, subtracted in double, because a full world
    // position would lose its fine digits in a float.
    const kmt::Vector3D relative = world - RenderOrigin();
    matrix.m[12] = float(relative.x);
    matrix.m[13] = float(relative.y);
    matrix.m[14] = float(relative.z);
}

} // namespace

CSceneEntity::CSceneEntity(CSceneLayer *layer) : m_layer(layer) {
    // Starting the clock now means a new building is not queried until the occlusion interval has
    // passed.
    m_occlusionTime = int32_t(g_frameTime().load());
    ++g_liveEntities;
}

CSceneEntity::~CSceneEntity() {
    --g_liveEntities;
}

int32_t CSceneEntity::LiveCount() {
    return g_liveEntities.load();
}

int32_t CSceneEntity::Read(CMemoryStream &stream, uint8_t version) {
    // Version 0 reads nothing and leaves the entity as it was.
    if (version == 0)
        return 0;
    int32_t bytes = ReadPart(stream, m_guid);
    uint64_t groupId = 0;
    const int32_t groupBytes = ReadPart(stream, groupId);
    bytes += groupBytes;
    // The group is looked up only when the whole id was read; a partly filled id could name
    // another group.
    if (groupBytes == int32_t(sizeof groupId) && m_layer)
        m_group = m_layer->GetGroup(groupId);
    // The present value is the starting point, so a stream that ends early leaves the unread bytes
    // as they were. The centre, radius, matrix and translation below are read in the same way.
    uint64_t modelId = m_modelId.load();
    bytes += ReadPart(stream, modelId);
    m_modelId.store(modelId);
    double center[3] = {m_recordCenter.x, m_recordCenter.y, m_recordCenter.z};
    bytes += ReadPart(stream, center);
    m_recordCenter = kmt::Vector3D(center[0], center[1], center[2]);
    m_center = m_recordCenter;
    // The upper half of the model id selects the projection: 0x0000000700000012 gives 7. The
    // record centre keeps its scene coordinates, and m_center becomes the world one.
    ProjectedToWorld(m_center, uint32_t(modelId >> 32));
    double radius = m_radius;
    bytes += ReadPart(stream, radius);
    m_radius = float(radius);
    PlacementChanged();
    // The record holds a 3 by 3 block in column order, while the matrix has four elements per
    // column. Column 2, row 1 is thus element 7 in the record and element 9 in the matrix.
    double columns[9] = {};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            columns[c * 3 + r] = m_rsMatrix.m[c * 4 + r];
    bytes += ReadPart(stream, columns);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            m_rsMatrix.m[c * 4 + r] = float(columns[c * 3 + r]);
    m_rsMatrix.m[15] = 1.0f;
    double translate[3] = {m_translate.x, m_translate.y, m_translate.z};
    bytes += ReadPart(stream, translate);
    m_translate = kmt::Vector3D(translate[0], translate[1], translate[2]);
    uint8_t type = m_modelType;
    bytes += ReadPart(stream, type);
    m_modelType = ModelType(type);
    bytes += ReadPart(stream, m_modelRefCount);
    CullStateChanged();
    return bytes;
}

void CSceneEntity::LoadResource() {
    ScopedLock lock(*this);
    // A model id of 0 means there is nothing to load. The call can be repeated freely: with a
    // model present it returns at once.
    if (m_model || m_modelId.load() == 0 || !m_layer)
        return;
    CSceneModel *model = m_layer->GetModel(this);
    if (!model)
        return;
    m_model = model;
    m_modelType = ModelType(model->GetType());
    // The effect index has to be settled before the parts are built, since each CSceneSubEntity
    // copies it in its constructor.
    if (m_modelType == kWater)
        m_occlusionTime = 0;
    else if (m_modelType == kBillboard)
        m_effectIndex = 1;
    {
        // The model's lock is taken inside the entity's, the same order as in
        // CSceneSubEntity::Draw; the reverse order elsewhere could deadlock.
        ScopedLock modelLock(*model);
        m_subEntities.clear();
        const uint32_t count = model->GetPrimitiveCount();
        m_subEntities.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            const CBoundingBox box = model->GetPrimitiveBox(i);
            kmt::Vector3D center = box.Center() + m_translate;
            ProjectedToWorld(center, m_layer->GetSceneID());
            m_subEntities.emplace_back(center, box.Radius(), this, i);
        }
    }
    // Runs after m_model is set, because the result depends on whether that model is already
    // baked.
    UpdateTransform();
    // The fade-in is counted from this moment by alpha().
    m_loadTime = g_frameTime().load();
    CullStateChanged();
}

void CSceneEntity::UpdateTransform() {
    ScopedLock lock(*this);
    const uint32_t code = uint32_t(m_modelId.load() >> 32);
    kmt::Vector3D origin = m_translate;
    ProjectedToWorld(origin, code);
    m_worldTranslate = origin;
    // The probe along the scene's x axis reaches past small buildings, so
    // the direction is not lost in the projection's rounding.
    const double probe = m_radius > 100.0f ? double(m_radius) : 100.0;
    // A radius of 40 gives a probe of 100 and a radius of 250 one of 250. The length drops out
    // again when x is normalized.
    kmt::Vector3D x = m_translate + kmt::Vector3D(probe, 0, 0);
    ProjectedToWorld(x, code);
    x = x - origin;
    if (x.Length() > 0)
        x.Normalize();
    // World coordinates are measured from the globe's centre, so the normalized position points
    // straight up at this place.
    kmt::Vector3D up = origin;
    if (up.Length() > 0)
        up.Normalize();
    // Completes a right-handed frame: with up = (1, 0, 0) and x = (0, 1, 0), y is (0, 0, 1).
    kmt::Vector3D y = up ^ x;
    if (y.Length() > 0)
        y.Normalize();
    kmt::Matrix4F frame(true);
    const kmt::Vector3D columns[3] = {x, y, up};
    for (int c = 0; c < 3; ++c) {
        frame.m[c * 4 + 0] = float(columns[c].x);
        frame.m[c * 4 + 1] = float(columns[c].y);
        frame.m[c * 4 + 2] = float(columns[c].z);
    }
    frame.m[15] = 1.0f;
    // Column-order storage: the product F·RS is stored as RS * F.
    const bool baked = m_model && m_model->IsIdentityTransform();
    // A baked model's vertices already include the record's matrix, and applying it again would
    // turn and scale them twice.
    m_realRsMatrix = baked ? frame : m_rsMatrix * frame;
    PlacementChanged();
    // A bound proxy rebuilds its matrix when the host changes it; it is not
    // told from here, where the entity's lock is held (proxy before entity).
}

void CSceneEntity::ApplyTransform() {
    ScopedLock lock(*this);
    if (!m_model)
        return;
    kmt::Matrix4F matrix = DrawingMatrix();
    if (Effect *effect = Effect::Current())
        effect->SetTransform(matrix.m);
}

kmt::Matrix4F CSceneEntity::DrawingMatrix() {
    // A proxy turns and scales the model before the entity's own frame and
    // places it at its own position. Stored products run the other way.
    kmt::Matrix4F matrix = m_proxy ? m_proxy->GetLocalMatrix() * m_realRsMatrix : m_realRsMatrix;
    // Overwrites whatever translation the product produced, so it has to follow the
    // multiplication.
    PlaceTranslation(matrix, m_proxy ? m_proxy->GetPositionEP() : m_worldTranslate);
    return matrix;
}

kmt::Matrix4F CSceneEntity::GetRSMatrix() const {
    ScopedLock lock(*this);
    return m_rsMatrix;
}

void CSceneEntity::SetRSMatrix(const kmt::Matrix4F &matrix) {
    ScopedLock lock(*this);
    // Only the record's matrix changes here; m_realRsMatrix keeps its value until UpdateTransform
    // runs.
    m_rsMatrix = matrix;
}

kmt::Matrix4F CSceneEntity::getRealRsMatrixEP() const {
    ScopedLock lock(*this);
    return m_realRsMatrix;
}

kmt::Matrix4F CSceneEntity::GetRSMatrixEP() {
    ScopedLock lock(*this);
    if (!m_model)
        return kmt::Matrix4F();
    return DrawingMatrix();
}

kmt::Vector3D CSceneEntity::World2Local(const kmt::Vector3D &world) const {
    ScopedLock lock(*this);
    // This inverts the entity's own placement and leaves a bound proxy out. The translation is
    // cleared because the world position is subtracted separately, in double.
    kmt::Matrix4F linear = m_realRsMatrix;
    linear.m[12] = linear.m[13] = linear.m[14] = 0.0f;
    // Stored in column order: its transpose is the matrix that acts.
    return linear.Transpose().Inverse().TransformPoint(world - m_worldTranslate);
}

int32_t CSceneEntity::GetVBPointer(kmt::Matrix4D &matrix, float *&vertices) {
    ScopedLock lock(*this);
    if (!m_model)
        return 0;
    // Where the entity is drawn: a bound proxy's rotation, scale and
    // position included.
    const kmt::Matrix4F drawn = DrawingMatrix();
    for (int i = 0; i < 16; ++i)
        matrix.m[i] = drawn.m[i];
    // DrawingMatrix places the model relative to the render origin in single precision. The caller
    // gets the full world position in double instead.
    const kmt::Vector3D translation = m_proxy ? m_proxy->GetPositionEP() : m_worldTranslate;
    matrix.m[12] = translation.x;
    matrix.m[13] = translation.y;
    matrix.m[14] = translation.z;
    matrix.m[15] = 1.0;
    return m_model->GetVBPointer(vertices);
}

void CSceneEntity::GetPlacedSphere(kmt::Vector3D &center, double &radius) const {
    ScopedLock lock(*this);
    center = m_center;
    radius = m_radius;
    if (!m_proxy)
        return;
    // The record's centre in the entity's own frame, then through the
    // proxy's turn and scale to the proxy's position.
    kmt::Matrix4F linear = m_realRsMatrix;
    linear.m[12] = linear.m[13] = linear.m[14] = 0.0f;
    const kmt::Vector3D local =
        linear.Transpose().Inverse().TransformPoint(m_center - m_worldTranslate);
    kmt::Matrix4F drawn = m_proxy->GetLocalMatrix() * m_realRsMatrix;
    drawn.m[12] = drawn.m[13] = drawn.m[14] = 0.0f;
    center = drawn.Transpose().TransformPoint(local) + m_proxy->GetPositionEP();
    // The largest of the proxy's scales widens the sphere.
    const kmt::Matrix4F &scale = m_proxy->GetLocalMatrix();
    // Each column is the image of one model axis, so its length is the stretch along that axis.
    // Without a turn, scales 1, 1, 3 give lengths 1, 1, 3, and a radius of 10 becomes 30.
    double widest = 0.0;
    for (int c = 0; c < 3; ++c)
        widest = std::max(widest, kmt::Vector3D(scale.m[4 * c], scale.m[4 * c + 1],
                                                 scale.m[4 * c + 2]).Length());
    radius = m_radius * widest;
}

bool CSceneEntity::IsVisible(uint8_t mask) const {
    ScopedLock lock(*this);
    if (m_proxy && (mask & m_proxy->GetVisibleMask()) == 0)
        return false;
    // An entity without a group passes this test, whereas CullClassified rejects it.
    if (m_group && (mask & m_group->visibility.load(std::memory_order_relaxed)) == 0)
        return false;
    return true;
}

uint32_t CSceneEntity::GetColor() const {
    ScopedLock lock(*this);
    return m_proxy ? m_proxy->GetColor() : 0xFFFFFFFFu;
}

float CSceneEntity::alpha() {
    // Zero marks a finished fade. The method resets m_loadTime itself, so the caller should hold
    // the entity's lock.
    if (m_loadTime == 0)
        return 1.0f;
    // The unsigned difference survives a wrap of the clock: a load at 0xFFFFFFF0 and a frame at
    // 0x10 are 32 apart.
    const float a = float(uint32_t(g_frameTime().load() - m_loadTime)) / float(kFadeInMs);
    if (a >= 1.0f) {
        m_loadTime = 0;
        return 1.0f;
    }
    return a;
}

void CSceneEntity::SetProxy(CEntityProxy *proxy) {
    ScopedLock lock(*this);
    m_proxy = proxy;
    // GetPlacedSphere answers differently with and without a proxy, so the node has to be told.
    PlacementChanged();
}

void CSceneEntity::setRadius(float radius) {
    m_radius = radius;
    PlacementChanged();
}

void CSceneEntity::PlacementChanged() {
    // An entity that is not in a node has nobody to notify.
    if (m_node)
        m_node->PlacementChanged();
}

uint64_t CSceneEntity::GetGroupID() const {
    return m_group ? m_group->id : 0;
}

CSceneModel *CSceneEntity::getModel() const {
    ScopedLock lock(*this);
    return m_model;
}

CEntityProxy *CSceneEntity::getEntityProxy() const {
    ScopedLock lock(*this);
    return m_proxy;
}

std::vector<CSceneSubEntity> CSceneEntity::getSubEntities() const {
    ScopedLock lock(*this);
    return m_subEntities;
}

int CSceneEntity::ColorAlphaByte(float fade) const {
    const uint32_t color = m_proxy ? m_proxy->GetColor() : 0xFFFFFFFFu;
    // The fraction is cut off: at half fade a proxy alpha of 128 gives 64, and an entity without a
    // proxy gives 127 from 127.5.
    return int(float(m_proxy ? (color >> 24) & 0xFF : 255) * fade);
}

namespace {

void ModelColor(uint32_t color, bool proxied, int alphaByte, int (&rgba)[4]) {
    // Red sits in the lowest byte and alpha in the highest. 0x80FF0010 means red 16, green 0, blue
    // 255; its alpha of 128 arrives separately in alphaByte, already faded.
    rgba[0] = proxied ? int(color & 0xFF) : 255;
    rgba[1] = proxied ? int((color >> 8) & 0xFF) : 255;
    rgba[2] = proxied ? int((color >> 16) & 0xFF) : 255;
    rgba[3] = alphaByte;
}

} // namespace

void CSceneEntity::Draw() {
    ScopedLock lock(*this);
    if (!m_model)
        return;
    // The model's vertices are local, so the transform has to be set before the draw calls below.
    ApplyTransform();
    int rgba[4];
    ModelColor(GetColor(), m_proxy != nullptr, ColorAlphaByte(alpha()), rgba);
    switch (m_pass) {
    case 0:
        m_model->Draw(DrawDistance(), rgba);
        break;
    case 1:
        m_model->DrawUseCM(DrawDistance(), rgba);
        break;
    case 2:
        m_model->DrawSketch(false);
        break;
    case 3:
        m_model->DrawSketch(true);
        break;
    case 4:
        m_model->DrawBoundingVolume();
        break;
    case 5:
        m_model->GetBoundingBox().Draw(1, 1, 1, 1, false);
        break;
    default:
        break;
    }
}

void CSceneEntity::DrawFull() {
    ScopedLock lock(*this);
    if (!m_model)
        return;
    alpha();
    glEnable(GL_DEPTH_TEST);
    Effect *effect = Effect::Current();
    for (CSceneSubEntity &part : m_subEntities) {
        // Each part sets the full transform itself, and the push and pop give the caller its
        // matrix back afterwards.
        if (effect)
            effect->PushMatrix();
        part.Draw();
        if (effect)
            effect->PopMatrix();
    }
}

uint32_t CSceneEntity::OcclusionQuery() {
    ScopedLock lock(*this);
    if (!m_model)
        return m_occlusionResult;
    FrameContext &frame = CurrentFrame();
    // The GL entry points are null where the driver does not offer them, and a query id of 0 means
    // there is no query object. The volume is then drawn without counting, and the previous result
    // stays.
    const bool queried =
        frame.occlusionQuery != 0 && glBeginQuery && glEndQuery && glGetQueryObjectuiv;
    if (queried)
        glBeginQuery(GL_SAMPLES_PASSED, frame.occlusionQuery);
    ApplyTransform();
    m_model->DrawBoundingVolume();
    if (queried) {
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint samples = 0;
        // Asking for GL_QUERY_RESULT waits until the GPU has finished the query, so this call can
        // stall the thread.
        glGetQueryObjectuiv(frame.occlusionQuery, GL_QUERY_RESULT, &samples);
        m_occlusionResult = samples;
    }
    if (m_modelType == kWater) {
        // The water with the most samples in the frame sets the level: after one with 500 samples,
        // another with 200 changes nothing.
        if (m_occlusionResult > frame.waterSamples) {
            frame.waterSamples = m_occlusionResult;
            frame.waterLevel = float(m_recordCenter.z);
        }
        m_occlusionTime = 0;
    } else {
        m_occlusionTime = int32_t(g_frameTime().load());
    }
    CullStateChanged();
    return m_occlusionResult;
}

bool CSceneEntity::Cull(CullVisitor *visitor, bool) {
    if (!visitor || !m_layer)
        return false;
    ScopedLock lock(*this);
    // CullClassified locks the entity again, which relies on the lock being reentrant.
    return CullClassified(visitor, ClassifySphereInView(m_center, m_radius), m_radius);
}

bool CSceneEntity::CullClassified(CullVisitor *visitor, int classification, float radius) {
    if (!visitor || !m_layer)
        return false;
    ScopedLock lock(*this);
    const uint8_t mask = visitor->GetViewMask();
    if (m_proxy && (m_proxy->GetVisibleMask() & mask) == 0)
        return false;
    if ((m_layer->GetVisibleMask() & mask) == 0)
        return false;
    if (!m_group || (m_group->visibility.load(std::memory_order_relaxed) & mask) == 0)
        return false;
    // The caller's sphere was read before a model's baking set a new radius.
    if (radius != m_radius)
        classification = ClassifySphereInView(m_center, m_radius);
    if (classification == 0)
        return false;
    // The distance is to the sphere's surface, so it is negative while the eye is inside.
    const float distance = FloatDistance(g_eyePosition()[0], m_center) - m_radius;
    // Schedule and FrameQueueFor choose between near and far handling by this stored value.
    m_sortDistance = distance;
    if (m_layer->GetVisibleDistance() < distance)
        return false;
    // Radius over distance stands for the size on screen: 5 at 1000 gives 0.005. The lower bound
    // of 1 prevents a division by zero or a negative ratio when the eye is at or inside the
    // sphere.
    if (m_radius / std::max(distance, 1.0f) < kScreenSizeLimit)
        return false;
    // Most entities in view have their model: the lock held here covers the
    // test, and LoadResource (which locks again) runs only for the others.
    if (!m_model)
        LoadResource();
    // The entity is left out of this frame, and a later cull asks for the model again.
    if (!m_model)
        return false;
    // Without a way to read query results nothing is ever hidden.
    if (glGetQueryObjectuiv) {
        if (m_modelType == kWater) {
            visitor->AddOccluder(this);
            m_occlusionTime = 0;
        } else if (m_modelType == kBuilding) {
            const uint32_t since = g_frameTime().load() - uint32_t(m_occlusionTime);
            // Only a building wholly in view is queried: a partial one would
            // count too few samples and vanish while still on the screen.
            if (since > kOcclusionIntervalMs && classification == 2)
                visitor->AddOccluder(this);
            // Only a recent result can hide a building, and only a distant one. Once the result is
            // older than the interval, the building is filed again until a new query answers.
            if (since < kOcclusionIntervalMs && m_occlusionResult <= kHiddenSamples &&
                distance > kNearDistance)
                return false;
        }
    }
    const CullVisitor::FrameQueue queue = FrameQueueFor(*m_model);
    // The two lists grow together, so an entry in one belongs to the entry at the same index in
    // the other. Pushing to just one would shift every later pair.
    visitor->FrameEntities().push_back(this);
    visitor->FrameFilings().push_back(
        {queue == CullVisitor::FrameQueue::kLookAgain ? nullptr : m_model, queue});
    return true;
}

CullVisitor::FrameQueue CSceneEntity::FrameQueueFor(const CSceneModel &model) const {
    using Queue = CullVisitor::FrameQueue;
    // A model in the monitor's queue is taken out of it only under the cull
    // lock, which the caller holds through the filing (ViewLayout::CullView),
    // so it outlives the filing. One out of the queue may be on its way out
    // (evicted, its entities not told yet): the filing looks again under the
    // entity's lock.
    if (!model.GetQueue())
        return Queue::kLookAgain;
    switch (m_modelType) {
    case kBuilding: {
        // Near buildings are filed part by part, which reads the model's
        // primitives under the lock.
        if (m_sortDistance < kNearDistance && !m_subEntities.empty())
            return Queue::kLookAgain;
        const int proxyAlpha = m_proxy ? int((m_proxy->GetColor() >> 24) & 0xFF) : 255;
        // The condition covers both tests: attribute bit 0 or a proxy alpha below 255 makes the
        // building transparent.
        return (model.attribute() & 1) || proxyAlpha < 255 ? Queue::kTransparent : Queue::kOpaque;
    }
    case kWater:
        return Queue::kWater;
    case kBillboard:
        return m_sortDistance < kBillboardBlendDistance ? Queue::kTransparent : Queue::kOpaque;
    default:
        return Queue::kLookAgain;
    }
}

void CSceneEntity::Schedule(uint32_t frame, CullVisitor &visitor) {
    ScopedLock lock(*this);
    if (!m_model)
        return;
    // Many entities share a model: the reclaim queue's lock is taken once a
    // frame per model, not once per entity.
    if (m_model->GetLastTime() != frame)
        m_model->Active(frame);
    switch (m_modelType) {
    case kBuilding: {
        const int proxyAlpha = m_proxy ? int((m_proxy->GetColor() >> 24) & 0xFF) : 255;
        if (m_sortDistance < kNearDistance && !m_subEntities.empty()) {
            const bool fading = alpha() < 1.0f;
            for (CSceneSubEntity &part : m_subEntities) {
                // One reason is enough for the transparent queue: an unfinished fade, a missing
                // texture, a transparent primitive or a proxy alpha below 255.
                if (fading || !part.TextureAvailable() || part.IsTransparent() ||
                    proxyAlpha < 255) {
                    // Gives the part its own distance before it is queued; the entity's distance
                    // would be the same for all its parts.
                    part.ComputeDepth();
                    visitor.AddTransparent(&part);
                } else {
                    visitor.AddOpaque(&part);
                }
            }
        } else if ((m_model->attribute() & 1) || proxyAlpha < 255) {
            visitor.AddTransparent(this);
        } else {
            visitor.AddOpaque(this);
        }
        break;
    }
    case kWater:
        visitor.AddWater(this);
        break;
    case kBillboard:
        if (m_sortDistance < kBillboardBlendDistance)
            visitor.AddTransparent(this);
        else
            visitor.AddOpaque(this);
        break;
    default:
        break;
    }
}

void CSceneEntity::GetCullState(kmt::Vector3D &center, float &radius, CullState &state) const {
    ScopedLock lock(*this);
    center = m_center;
    radius = m_radius;
    // Marks the cases a copy cannot decide: the proxy's mask and a missing group or layer are
    // handled in CullClassified.
    state.ownStep = m_proxy || !m_group || !m_layer;
    state.model = m_model;
    state.group = m_group;
    state.occlusionTime = m_occlusionTime;
    state.occlusionResult = m_occlusionResult;
    state.modelType = m_modelType;
    state.hasParts = !m_subEntities.empty();
}

bool CSceneEntity::CullFromState(CullVisitor &visitor, const CullState &state,
                                 const kmt::Vector3D &center, float radius, int classification,
                                 float visibleDistance) {
    // The rest of this method decides from the copied state without taking the entity's lock, and
    // goes to CullClassified wherever live fields are needed.
    if (state.ownStep)
        return CullClassified(&visitor, classification, radius);
    // The group lives as long as its layer; its visibility is read as the
    // entity's own step reads it.
    if ((state.group->visibility.load(std::memory_order_relaxed) & visitor.GetViewMask()) == 0)
        return false;
    const float distance = FloatDistance(g_eyePosition()[0], center) - radius;
    if (visibleDistance < distance)
        return false;
    if (radius / std::max(distance, 1.0f) < kScreenSizeLimit)
        return false;
    // Without its model the entity asks for it in its own step.
    if (!state.model)
        return CullClassified(&visitor, classification, radius);
    // The model named by a current copy is alive while the cull walk holds
    // the layer's item lock (CSceneNode::RefreshCullCopies); one out of the
    // monitor's queue may be on its way out, and the entity's own step
    // handles it.
    bool opaque = false;
    // A proxy's alpha needs no test, since proxied entities have already left through ownStep.
    // Water stays false and takes its own step.
    if (state.modelType == kBuilding)
        opaque = !(distance < kNearDistance && state.hasParts) && (state.model->attribute() & 1) == 0;
    else if (state.modelType == kBillboard)
        opaque = distance >= kBillboardBlendDistance;
    if (!opaque || !state.model->GetQueue())
        return CullClassified(&visitor, classification, radius);
    // The same occlusion rule as in CullClassified, applied to the copied time and result; the two
    // have to be changed together.
    if (glGetQueryObjectuiv && state.modelType == kBuilding) {
        const uint32_t since = g_frameTime().load() - uint32_t(state.occlusionTime);
        if (since > kOcclusionIntervalMs && classification == 2)
            visitor.AddOccluder(this);
        if (since < kOcclusionIntervalMs && state.occlusionResult <= kHiddenSamples &&
            distance > kNearDistance)
            return false;
    }
    visitor.FrameEntities().push_back(this);
    visitor.FrameFilings().push_back({state.model, CullVisitor::FrameQueue::kOpaque});
    return true;
}

float CSceneEntity::DrawDistance() const {
    return FloatDistance(g_eyePosition()[0], m_center) - m_radius;
}

void CSceneEntity::CullStateChanged() {
    // The node's copies come from GetCullState. Without this notice CullFromState would go on
    // deciding with old values.
    if (m_node)
        m_node->CullStateChanged();
}

void CSceneEntity::SetOcclusionResult(uint32_t samples, int32_t time) {
    ScopedLock lock(*this);
    m_occlusionResult = samples;
    m_occlusionTime = time;
    CullStateChanged();
}

void CSceneEntity::OnLostModel() {
    ScopedLock lock(*this);
    m_model = nullptr;
    // The parts hold primitive indices into the lost model, so they go with it; LoadResource
    // builds new ones.
    m_subEntities.clear();
    CullStateChanged();
}

CSceneSubEntity::CSceneSubEntity(const kmt::Vector3D &center, double radius, CSceneEntity *entity,
                                 uint32_t primitive)
    : m_center(center), m_radius(radius), m_entity(entity), m_primitive(primitive) {
    m_effectIndex = entity ? entity->GetEffectIndex() : 0;
}

void CSceneSubEntity::Draw() {
    if (!m_entity)
        return;
    // Held from before the model is fetched until the draw ends, so OnLostModel cannot detach it
    // in between.
    ScopedLock entityLock(*m_entity);
    CSceneModel *model = m_entity->getModel();
    if (!model)
        return;
    ScopedLock modelLock(*model);
    m_entity->ApplyTransform();
    const uint32_t color = m_entity->GetColor();
    const bool proxied = m_entity->getEntityProxy() != nullptr;
    const float fade = m_entity->alpha();
    int rgba[4];
    ModelColor(color, proxied, int(float(proxied ? (color >> 24) & 0xFF : 255) * fade), rgba);
    switch (m_pass) {
    case 0:
        model->primitiveDraw(m_primitive, m_sortDistance, rgba);
        break;
    case 1:
        // A primitive that cannot draw with CM falls back to the ordinary draw and so still
        // appears in this pass.
        if (model->availableDrawUseCM(m_primitive))
            model->primitiveDrawUseCM(m_primitive, m_sortDistance, rgba);
        else
            model->primitiveDraw(m_primitive, m_sortDistance, rgba);
        break;
    case 2:
        model->primitiveDrawSketch(m_primitive, false);
        break;
    case 3:
        model->primitiveDrawSketch(m_primitive, true);
        break;
    case 4:
        model->primitiveDrawBoundingVolume(m_primitive);
        break;
    case 5:
        // This is the box of the whole model, not of the part, so every part draws the same one.
        model->GetBoundingBox().Draw(1, 1, 0, 0.3f, true);
        break;
    default:
        break;
    }
}

void CSceneSubEntity::ComputeDepth() {
    m_sortDistance = FloatDistance(g_eyePosition()[0], m_center) - float(m_radius);
}

bool CSceneSubEntity::IsTransparent() const {
    CSceneModel *model = m_entity ? m_entity->getModel() : nullptr;
    // Without an entity or model the answer is false.
    return model && model->primitiveTransparent(m_primitive);
}

bool CSceneSubEntity::TextureAvailable() const {
    CSceneModel *model = m_entity ? m_entity->getModel() : nullptr;
    // False also covers a lost model, and Schedule sends a part with that answer to the
    // transparent queue.
    return model && model->primitiveTextureAvailable(m_primitive);
}
