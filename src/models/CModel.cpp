/*
 * Loads model files into meshes shared through ModelMeshCache, places them on the globe and draws
 * them with OpenGL. SetModelFileName takes the mesh and its bounds; setters only mark the
 * placement dirty, and ComputeRSMatrix turns position, angles, scale and sizes into a matrix
 * without translation. Drawing adds the translation relative to the render origin, either for the
 * whole mesh in DrawBatch or per submesh through CSubModel. Update poses animated meshes by the
 * clock, under one lock shared with drawing because several models can use the same mesh. Release
 * gives the mesh back to the cache after the submodels that point into it are gone.
 */
#include "models/CModel.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <mutex>

#include "core/Matrix4F.h"
#include "core/Quaternion.h"
#include "models/CModelMesh.h"
#include "models/CXObjectImptor.h"
#include "models/IFileImporter.h"
#include "models/ModelMeshCache.h"
#include "models/PluginManager.h"
#include "models/XModelAnimator.h"
#include "platform/text/CodePage.h"
#include "platform/text/Utf16.h"
#include "platform/time/Clock.h"
#include "render/Effect.h"
#include "scene/NodeVisitor.h"
#include "scene/ResPacker.h"

using kmt::Matrix4D;
using kmt::Vector3D;

namespace {

// Expects the extension without its dot; "x" and "X" both match.
bool IsXExtension(const std::wstring &extension) {
    return extension.size() == 1 && std::towlower(extension[0]) == L'x';
}

// The absolute path an importer opens, or empty when no regular file is there.
std::wstring ExistingFile(const std::wstring &located) {
    if (located.empty())
        return {};
    // With an error_code these calls do not throw on a file system error: the check yields false,
    // and a failed absolute() yields an empty path, which the caller treats as a missing file.
    std::error_code error;
    const std::filesystem::path path(platform::WideToUtf8(located));
    if (!std::filesystem::is_regular_file(path, error))
        return {};
    return platform::Utf8ToWide(std::filesystem::absolute(path, error).string());
}

// The importer of an extension from the registry; `found` false when the
// registry has none (the block is freed here whatever follows).
IFileImporter *LookUpImporter(const std::wstring &extension) {
    PluginManager *registry = PluginManager::GetPluginManager();
    if (!registry)
        return nullptr;
    int count = 0;
    void **block = registry->GetPluginByName(platform::WideToAnsiString(extension).c_str(), count);
    // Read before the block is freed. Only the array goes; the importer it points to is used
    // afterwards.
    IFileImporter *importer =
        block && count > 0 ? static_cast<IFileImporter *>(block[0]) : nullptr;
    std::free(block);
    return importer;
}

// Flags a static import's buffers for upload and prepares its textures.
void PrepareStaticMesh(CModelMesh &mesh) {
    mesh.positions.SetNeedUpload(true);
    mesh.normals.SetNeedUpload(true);
    for (CModelSubmesh *part : mesh.submeshes) {
        part->coordinates.SetNeedUpload(true);
        // The second coordinate set is flagged only for parts with more than one texture layer.
        if (part->layerCount > 1)
            part->secondCoordinates.SetNeedUpload(true);
        part->PrepareTexture();
    }
    mesh.PrepareTexture();
}

// Columns lie one after another: column 2 fills elements 8 to 11. The zero in the fourth row makes
// it a direction, which translation does not move.
void SetColumn(Matrix4D &m, int column, const Vector3D &v) {
    m.m[4 * column] = v.x;
    m.m[4 * column + 1] = v.y;
    m.m[4 * column + 2] = v.z;
    m.m[4 * column + 3] = 0.0;
}

// The render threads of several windows pose and draw the shared meshes of
// animated files: posing replaces the position array that a draw reads.
std::mutex &AnimatedPoseLock() {
    static std::mutex lock;
    return lock;
}

// Stretch from natural to wanted size: 30 over a natural 10 gives 3. A mesh flat along an axis has
// natural size 0 and gets 1 instead of a division by zero.
double SizeFactor(double target, double natural) {
    return natural == 0.0 ? 1.0 : target / natural;
}

// Imports the file of `name` through the importer of its extension into the
// shared mesh cache, or waits for and shares another thread's import.
long ImportShared(const std::wstring &name, const std::wstring &path, IFileImporter *importer,
                  bool animatedFile, ModelMeshCache::Entry &entry, bool &fresh) {
    return ModelMeshCache::Instance().Acquire(
        name, animatedFile,
        [&](ModelMeshCache::Entry &made) -> long {
            if (animatedFile) {
                CXObjectImptor *source = nullptr;
                const int code = importer->importAnimated(path, &source);
                // An importer that reports success but delivers nothing counts as a failure too,
                // so a zero result comes with a mesh.
                if (code != 0 || !source)
                    return code != 0 ? code : CModel::kNoImporter;
                source->player = new XModelAnimator(source, 0);
                auto *mesh = new CModelMesh;
                source->InitModelMesh(mesh);
                // Mesh and source travel in one entry, because later poses are written from the
                // source into this mesh.
                made = {mesh, source};
                return 0;
            }
            CModelMesh *mesh = nullptr;
            const int code = importer->importStatic(path, &mesh);
            if (code != 0 || !mesh)
                return code != 0 ? code : CModel::kNoImporter;
            PrepareStaticMesh(*mesh);
            // The null source marks a static mesh, which DrawBatch draws without taking the pose
            // lock.
            made = {mesh, nullptr};
            return 0;
        },
        entry, fresh);
}

} // namespace

// ---- CSubModel ----

CSubModel::CSubModel() {
    // Counts as the farthest possible until a real distance is set.
    SetSortDistance(FLT_MAX);
}

CSubModel::CSubModel(CModelSubmesh *submesh, CModel *model) : m_submesh(submesh), m_model(model) {
    SetSortDistance(FLT_MAX);
}

void CSubModel::Draw() {
    if (!m_submesh || !m_model)
        return;
    CModelMesh *mesh = m_submesh->mesh;
    // Pushes the enable state and the matrix, so the call at the end has to run on each path from
    // here.
    m_model->UseTransformMatrix();
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    // Rounds to the nearest byte: an alpha of 0.5 is 127.5 and becomes 128.
    const uint32_t alpha = uint32_t(std::lround(std::clamp(m_model->GetBgAlpha(), 0.0, 1.0) * 255));
    // The top byte of the colour is replaced by the separate alpha: 0xFF336699 at alpha 0.5
    // becomes 0x80336699.
    const unsigned long colour = (m_model->GetBgColor() & 0xFFFFFFu) | (alpha << 24);
    // The matrix carries the model's scale, which would otherwise lengthen or shorten the normals
    // and change the lighting.
    glEnable(GL_RESCALE_NORMAL);
    if (m_submesh->indices) {
        // Held while the part is drawn, since Update on another thread may be replacing the
        // positions.
        std::lock_guard pose(AnimatedPoseLock());
        m_submesh->DrawWithIndex(colour);
    } else {
        // The upload waits until drawing because it needs a current OpenGL context.
        if (mesh)
            UploadPendingImage(mesh->texture, &mesh->pendingImage);
        if (mesh && m_submesh->layerCount == 2 && mesh->texture.GetState() == 5)
            m_submesh->Draw(colour, mesh->texture);
        else
            m_submesh->Draw(colour);
    }
    glDisable(GL_RESCALE_NORMAL);
    m_model->EndTransformMatrix();
}

// ---- CModel ----

long CModel::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CModel &node) {
    return apply(static_cast<CRenderable &>(node));
}

CModel::CModel() {
    CModel::Init();
}

CModel::CModel(Owned) : CRenderable(Unlinked{}) {
    CModel::Init();
}

CModel::CModel(HeightStyleCode style, ModelTypeCode modelType, const wchar_t *description)
    : CRenderable(description) {
    CModel::Init();
    SetHeightStyle(style);
    m_modelType = modelType;
}

CModel::~CModel() {
    CModel::Release();
}

// Sets the mesh pointers to null without giving a mesh back to the cache, so a model that holds
// one has to go through Release first.
void CModel::Init() {
    CRenderable::Init();
    SetEffectIndex(2);
    m_bgAlpha = 1.0;
    m_bgColor = 0xFFFFFFFFu;
    m_scale = 1.0;
    m_naturalWidth = m_naturalDepth = m_naturalHeight = 0.0;
    m_width = m_depth = m_height = 0.0;
    m_rsMatrix = Matrix4D();
    m_mesh = nullptr;
    m_animatedSource = nullptr;
    m_animationClock = m_lastClock = 0.0;
    m_updateRate = 1.0f;
    m_flags |= LocationFlags::kRenderDataDirty;
}

// The mesh is shared, so it is returned under the key it was taken with and not deleted here. The
// pointers and the key are then cleared, which makes a second call do nothing.
void CModel::DropMesh() {
    if (m_mesh)
        ModelMeshCache::Instance().Drop(m_cacheKey, m_mesh);
    m_mesh = nullptr;
    m_animatedSource = nullptr;
    m_animated = false;
    m_cacheKey.clear();
}

void CModel::Release() {
    ScopedLock lock(*this);
    // Submodels point at the mesh's submeshes and so go before DropMesh, the retired ones
    // included.
    for (CSubModel *sub : m_subModels)
        delete sub;
    m_subModels.clear();
    for (CSubModel *sub : m_retiredSubModels)
        delete sub;
    m_retiredSubModels.clear();
    m_subModelMesh = nullptr;
    DropMesh();
}

bool CModel::SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                         uint32_t flags) {
    ScopedLock lock(*this);
    CRenderable::SetPosition(x, y, z, yaw, pitch, roll, flags);
    // The matrix stays as it was until ComputeRSMatrix runs.
    m_flags |= LocationFlags::kRenderDataDirty;
    return true;
}

// ComputeRSMatrix lifts the bounding centre by one scaled radius from the position, so twice that
// radius around the position encloses the lifted sphere as well. With scale 3 and radius 10 the
// centre lies 30 up and this returns 60. The absolute value keeps the radius positive for mirrored
// models.
float CModel::GetBSRadius() {
    return float(2.0 * std::fabs(m_scale) * m_bsRadius);
}

void CModel::SetScaleFactor(double scale) {
    ScopedLock lock(*this);
    m_scale = scale;
    m_flags |= LocationFlags::kRenderDataDirty;
}

// The argument is not read: passing false marks the model dirty as well. ComputeRSMatrix is what
// clears the flag.
void CModel::SetRenderDataDirty(bool) {
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CModel::SetWidth(double width) {
    ScopedLock lock(*this);
    // A wanted size, not a factor: ComputeRSMatrix divides it by the natural width.
    m_width = width;
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CModel::SetDepth(double depth) {
    ScopedLock lock(*this);
    m_depth = depth;
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CModel::SetHeight(double height) {
    ScopedLock lock(*this);
    m_height = height;
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CModel::SetUpdateRate(float rate) {
    ScopedLock lock(*this);
    m_updateRate = rate;
}

long CModel::SetModelFileName(const std::wstring &name) {
    ScopedLock lock(*this);
    // The old mesh goes first, so after any failure below the model has none.
    DropMesh();
    m_modelType = ModelTypeStatic;
    m_modelFileName = name;
    // An empty name is a success that leaves the model without a mesh.
    if (name.empty())
        return 0;
    // The packer sees the name even on a cache hit: its collect mode lists
    // the files a project uses.
    const ResPacker::Location where = ResPacker::instance().Locate(name);
    const std::wstring &resolved = where.resolved;
    m_modelFileName = resolved;
    const size_t dot = resolved.find_last_of(L'.');
    // Without a dot the whole resolved name serves as the extension.
    const std::wstring extension = dot == std::wstring::npos ? resolved : resolved.substr(dot + 1);
    const bool animatedFile = IsXExtension(extension);
    // A file deleted since its mesh was cached is missing all the same: the
    // cache only spares the import, never the check that the file is there.
    const std::wstring path = ExistingFile(where.located);
    if (path.empty() || extension.empty())
        return kMissingFile;
    IFileImporter *importer = LookUpImporter(extension);
    if (!importer)
        return kNoImporter;
    ModelMeshCache::Entry entry;
    bool fresh = false;
    // A cache hit skips the import and leaves fresh false, so the shared bounds are not adjusted
    // again below.
    if (!ModelMeshCache::Instance().Share(name, animatedFile, entry)) {
        const long result = ImportShared(name, path, importer, animatedFile, entry, fresh);
        if (result != 0)
            return result;
    }
    m_mesh = entry.mesh;
    m_animatedSource = entry.source;
    // The name as given, not the resolved one, because the entry was stored under it and DropMesh
    // has to return it under the same key.
    m_cacheKey = name;
    // An "X" file without animations is drawn as a static model.
    m_animated = m_animatedSource && m_animatedSource->HasAnimations();
    m_modelType = m_animated ? ModelTypeAnimated : ModelTypeStatic;

    // Bounds: the mesh's box; a fresh load also covers the model's origin,
    // which the box of a model standing beside it need not contain.
    const CBoundingBox &box = m_mesh->boundingBox;
    m_boundingBox = box;
    const double r1 = box.Radius();
    CBoundingBox withOrigin = box;
    withOrigin.Combine(Vector3D(0.0, 0.0, 0.0));
    const double r2 = withOrigin.Radius();
    // Only the import that made the mesh may widen its shared radius. For a static mesh of radius
    // 5 and r2 of 10 the sum is 25; a second pass would make it 45.
    if (fresh && r2 > r1) {
        if (animatedFile)
            m_mesh->radius = float(2.0 * r2);
        else
            m_mesh->radius += float(2.0 * r2);
    }
    m_bsRadius = m_mesh->radius;
    // Falls back to the box's radius when a static import left none, so the model does not end up
    // with a sphere of no size.
    if (fresh && !animatedFile && m_bsRadius <= 0.0f) {
        m_bsRadius = float(r1);
        m_mesh->radius = float(r1);
    }
    // Wanted and natural sizes start equal, so SizeFactor gives 1 until a setter changes one.
    m_naturalWidth = m_width = double(box.maxX) - box.minX;
    m_naturalDepth = m_depth = double(box.maxY) - box.minY;
    m_naturalHeight = m_height = double(box.maxZ) - box.minZ;
    m_flags |= LocationFlags::kRenderDataDirty;
    // Done after the sizes were taken, so stretching the box to the origin does not change them.
    m_boundingBox.Combine(Vector3D(0.0, 0.0, 0.0));
    return 0;
}

void CModel::ComputeRSMatrix() {
    ScopedLock lock(*this);
    const Vector3D p = m_position;
    Vector3D up = p;
    // A model at the world origin has no up direction; the check avoids dividing by zero.
    if (up.Length() > 0.0)
        up.Normalize();
    // Cross product with the polar axis: at up (1, 0, 0) it gives (0, -1, 0), which points west
    // there.
    Vector3D west = up ^ Vector3D(0.0, 0.0, 1.0);
    if (west.Length() > 0.0)
        west.Normalize();
    // The order matters: yaw turns about up, pitch about the west axis yaw has turned, and roll
    // about the south axis rebuilt after the pitch.
    west = Quaternion::FromAngleAxis(-m_yaw, up).Rotate(west);
    up = Quaternion::FromAngleAxis(m_pitch, west).Rotate(up);
    Vector3D south = up ^ west;
    if (south.Length() > 0.0)
        south.Normalize();
    west = Quaternion::FromAngleAxis(m_roll, south).Rotate(west);
    // Rebuilt from the two final axes, so that all three stay at right angles after the roll.
    up = west ^ south;
    const double s = m_scale;
    Matrix4D m;
    // The model's x, y and z axes become west, south and up. With scale 2 and width 30 over a
    // natural 10 the first column has length 6.
    SetColumn(m, 0, west * (s * SizeFactor(m_width, m_naturalWidth)));
    SetColumn(m, 1, south * (s * SizeFactor(m_depth, m_naturalDepth)));
    SetColumn(m, 2, up * (s * SizeFactor(m_height, m_naturalHeight)));
    // No translation is stored; the drawing calls and GetVBPointer put in their own.
    m.m[12] = m.m[13] = m.m[14] = 0.0;
    m.m[15] = 1.0;
    m_rsMatrix = m;
    // The centre lies one scaled radius along the turned up axis: 20 from the position for scale 2
    // and radius 10.
    m_bsCenter = p + up * (s * m_bsRadius);
    ClearFlags(LocationFlags::kRenderDataDirty);
}

int32_t CModel::GetVBPointer(Matrix4D &matrix, float *&vertices) {
    ScopedLock lock(*this);
    if (!m_mesh)
        return 0;
    // Copies the matrix as last computed, so a caller that changed the placement has to run
    // ComputeRSMatrix first.
    for (int i = 0; i < 12; ++i)
        matrix.m[i] = m_rsMatrix.m[i];
    matrix.m[12] = m_position.x;
    matrix.m[13] = m_position.y;
    matrix.m[14] = m_position.z;
    matrix.m[15] = 1.0;
    // Points into the shared mesh: callers may read it but must not write or free it.
    vertices = const_cast<float *>(m_mesh->positions.GetPointer());
    // Turns floats into vertices: 36 floats are 12 vertices, or four triangles.
    return m_mesh->positions.GetCount() / 3;
}

void CModel::UseTransformMatrix() {
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
    // Subtracted in double precision, so OpenGL receives small offsets near the render origin
    // instead of earth-sized coordinates.
    const Vector3D t = m_renderPosition - CurrentRenderOrigin();
    double m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = m_rsMatrix.m[i];
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMultMatrixd(m);
}

void CModel::EndTransformMatrix() {
    // The pop acts on the current matrix mode, so the mode is set again in case the drawing in
    // between changed it.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void CModel::Draw() {
    ScopedLock lock(*this);
    if (!m_mesh)
        return;
    UseTransformMatrix();
    // Draws only the bounding box, and only in this pass; the surfaces come from DrawBatch and the
    // submodels.
    if (m_pass == 5)
        DrawBBox();
    EndTransformMatrix();
}

void CModel::DrawBatch(unsigned long colour) {
    ScopedLock lock(*this);
    if (!m_mesh)
        return;
    const Vector3D t = m_position - CurrentRenderOrigin();
    kmt::Matrix4F transform;
    for (int i = 0; i < 16; ++i)
        transform.m[i] = float(m_rsMatrix.m[i]);
    transform.m[12] = float(t.x);
    transform.m[13] = float(t.y);
    transform.m[14] = float(t.z);
    Effect *effect = Effect::Current();
    bool pushed = false;
    // With an effect the matrix goes to it directly; otherwise it goes on the OpenGL stack, and
    // pushed remembers to take it off.
    if (effect) {
        effect->SetTransform(transform.m);
    } else {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glMultMatrixf(transform.m);
        pushed = true;
    }
    if (m_scale < 0.0) {
        // A mirrored model turns its faces inside out.
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_CULL_FACE);
    }
    {
        // Stays empty for static meshes, so they are drawn without waiting. The block ends the
        // lock right after the draw.
        std::unique_lock<std::mutex> pose;
        if (m_animatedSource)
            pose = std::unique_lock(AnimatedPoseLock());
        // A bitwise mask: white on one side lets the other colour through unchanged, as 0xFFFFFFFF
        // with 0xFF336699 gives 0xFF336699.
        m_mesh->Draw(colour & m_bgColor);
    }
    if (m_scale < 0.0)
        glPopAttrib();
    if (pushed)
        glPopMatrix();
}

void CModel::InitializeSubModel() {
    ScopedLock lock(*this);
    // Another window's render queues may still hold the old ones until its
    // next cull: they go with the model.
    m_retiredSubModels.insert(m_retiredSubModels.end(), m_subModels.begin(), m_subModels.end());
    m_subModels.clear();
    // Remembers which mesh the submodels were made from, so GetSubModels can tell when they are
    // out of date.
    m_subModelMesh = m_mesh;
    if (!m_mesh)
        return;
    for (CModelSubmesh *part : m_mesh->submeshes)
        m_subModels.push_back(new CSubModel(part, this));
}

const std::vector<CSubModel *> &CModel::GetSubModels() {
    // Submodels are built on demand, when the mesh was exchanged or its number of submeshes
    // changed. The returned reference shows the new list after a rebuild.
    if (m_subModelMesh != m_mesh || (m_mesh && m_subModels.size() != m_mesh->submeshes.size()))
        InitializeSubModel();
    return m_subModels;
}

void CModel::Update() {
    {
        ScopedLock lock(*this);
        const double t = double(platform::timeGetTime()) / 1000.0;
        m_lastClock = m_animationClock;
        m_animationClock = t;
        if (m_animatedSource && m_animated && m_mesh && m_animatedSource->player) {
            double a = double(m_updateRate) * t;
            const double length = m_animatedSource->AnimationSeconds();
            // Wraps the time into one run of the animation: rate 2 at 100.5 seconds with a length
            // of 4 gives 201, which becomes 1.
            if (length > 0.0)
                a = std::fmod(a, length);
            {
                std::lock_guard pose(AnimatedPoseLock());
                m_animatedSource->player->SetTime(a);
                m_animatedSource->UpdateModelMesh(m_mesh);
            }
            m_boundingBox = m_mesh->boundingBox;
            m_boundingBox.Combine(Vector3D(0.0, 0.0, 0.0));
            // The radius only grows here, so a pose that shrinks the mesh does not pull the sphere
            // in again.
            if (m_mesh->radius > m_bsRadius)
                m_bsRadius = m_mesh->radius;
            // The box and radius may have changed with the pose, and the bounding centre depends
            // on the radius.
            m_flags |= LocationFlags::kRenderDataDirty;
        }
    }
    // The base class runs after the model's lock has been released.
    CRenderable::Update();
}

void CModel::ClearStaticCaches() {
    ModelMeshCache::Instance().ClearUnused();
}
