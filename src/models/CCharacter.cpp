/*
 * Loads a Cal3D character from one packed file, places it on the globe and draws it with OpenGL.
 * SetFileName resolves and checks the name, then ReadCharacter builds a new skin model, takes the
 * bounds from its mesh and shares the texture through ModelMeshCache. Draw turns position, yaw,
 * pitch, roll and scale into a matrix, uploads a waiting texture and draws the skin. Loading,
 * drawing and the action methods hold the object's lock, so the skin model is not swapped in the
 * middle of a frame.
 */
#include "models/CCharacter.h"

#include <GL/glew.h>

#include <cal3d/cal3d.h>

#include <cmath>
#include <mutex>

#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "core/LogFile.h"
#include "core/MathConstants.h"
#include "core/Quat.h"
#include "core/Quaternion.h"
#include "models/CModelMesh.h"
#include "models/CModelSubmesh.h"
#include "models/CSkinModel.h"
#include "models/CharacterFile.h"
#include "models/ModelMeshCache.h"
#include "platform/file/File.h"
#include "platform/quintor/CQuintor.h"
#include "platform/text/CodePage.h"
#include "render/CImageLoader.h"
#include "render/Effect.h"
#include "scene/NodeVisitor.h"
#include "scene/ResPacker.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;
using kmt::math::kPi;

namespace {

// Texture format code of DXT1 blocks for the texture cache.
constexpr unsigned char kDxt1Format = 3;

std::mutex g_actionsLock;
std::vector<std::vector<uint8_t>> g_actions(CharacterActions::kSlots);

// A zero vector comes back unchanged, since it has no direction to normalize.
Vector3D Unit(Vector3D v) {
    if (v.Length() > 0.0)
        v.Normalize();
    return v;
}

} // namespace

namespace CharacterActions {

// A slot outside 0 to kSlots - 1 is ignored, and the table keeps its fixed size.
void Set(int slot, std::vector<uint8_t> bytes) {
    if (slot < 0 || slot >= kSlots)
        return;
    std::lock_guard lock(g_actionsLock);
    g_actions[slot] = std::move(bytes);
}

// Empties the slots but keeps them in the table, because Set indexes it without resizing.
void Clear() {
    std::lock_guard lock(g_actionsLock);
    for (auto &slot : g_actions)
        slot.clear();
}

std::vector<std::vector<uint8_t>> Get() {
    std::lock_guard lock(g_actionsLock);
    return g_actions;
}

} // namespace CharacterActions

long CCharacter::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CCharacter &node) {
    // The cast selects the base class overload; without it the call would come back here for ever.
    return apply(static_cast<CDynamicObject &>(node));
}

CCharacter::CCharacter() : m_skinModel(std::make_unique<CSkinModel>()) {
    SetMotionStyle(DynamicPlain);
}

CCharacter::CCharacter(const Vector3D &position, const std::wstring &file, double scale,
                       HeightStyleCode style, const wchar_t *name, unsigned skinningProgram)
    : CDynamicObject(position, scale, style, name),
      m_skinModel(std::make_unique<CSkinModel>()),
      m_scaleFactor(scale) {
    SetMotionStyle(DynamicPlain);
    m_skinModel->SetName(file);
    m_skinModel->SetVertexProgram(skinningProgram);
}

CCharacter::~CCharacter() {
    DropTextureMesh();
}

// Gives this character's share back to the cache under the name it was taken with. Pointer and
// name are cleared together, so the destructor has nothing left to drop after Release.
void CCharacter::DropTextureMesh() {
    if (m_textureMesh)
        ModelMeshCache::Instance().Drop(m_textureMeshName, m_textureMesh);
    m_textureMesh = nullptr;
    m_textureMeshName.clear();
}

void CCharacter::Release() {
    {
        // The inner block ends the lock before the base class releases its own part. The skin
        // model is null from here on, which is why the other methods test it.
        ScopedLock lock(*this);
        m_skinModel.reset();
        DropTextureMesh();
    }
    CDynamicObject::Release();
}

std::wstring CCharacter::GetFileName() const {
    return m_characterFile;
}

float CCharacter::GetBSRadius() {
    // The stored radius is unscaled: a radius of 3 at scale 2 gives 12.
    return float(m_scaleFactor * m_bsRadius * 2.0);
}

long CCharacter::SetFileName(const std::wstring &name) {
    ScopedLock lock(*this);
    // ReadCharacter only grows the box, so the old file's extent must go first. A failed read then
    // leaves no box for the picks.
    m_boundingBox.MakeInvalid();
    m_characterFile = ResPacker::instance().GetFile(name, L"");
    // Without a texture mesh Draw returns at once, so a character that failed to load is not
    // shown.
    auto fail = [&](long code) {
        m_bsRadius = 0.0f;
        DropTextureMesh();
        return code;
    };
    if (m_characterFile.empty())
        return fail(CharacterFile::kNoFile);
    const long extension = CharacterFile::CheckExtension(m_characterFile);
    if (extension == CharacterFile::kNoFile)
        return CharacterFile::kNoFile;
    if (extension != 0)
        return fail(extension);
    const long result = ReadCharacter(name);
    return result == 0 ? 0 : fail(result);
}

long CCharacter::ReadCharacter(const std::wstring &name) {
    // The texture of a file already shown is shared: its chunk is skipped.
    ModelMeshCache::Entry cached;
    // A successful Share has to be matched by one Drop. The failure paths below do this through
    // unshare; on success the share passes to m_textureMesh.
    const bool shared = ModelMeshCache::Instance().Share(name, false, cached);
    auto unshare = [&] {
        if (shared)
            ModelMeshCache::Instance().Drop(name, cached.mesh);
    };
    // The cycle belongs to the skin model about to be replaced, so it is noted here and set again
    // at the end; -1 stands for none.
    const int rememberedCycle = m_skinModel ? m_skinModel->GetCurrentCycle() : -1;
    CharacterFileChunks chunks;
    const long read = CharacterFile::Read(m_characterFile, shared, chunks);
    if (read != 0) {
        unshare();
        return read;
    }
    CModelMesh *mesh = cached.mesh;
    std::unique_ptr<CModelMesh> made;
    // A new mesh stays private to this call until the skin has loaded, so a damaged file never
    // reaches the cache.
    if (!shared) {
        made = std::make_unique<CModelMesh>();
        made->texture.Create(true);
        if (!CreateTexture(*made, chunks.texture.data(), chunks.texture.size())) {
            made->Release();
            return CharacterFile::kBadFile;
        }
        mesh = made.get();
    }

    auto skin = std::make_unique<CSkinModel>();
    // The program set at creation or by an earlier draw is carried over to the new skin model.
    skin->SetVertexProgram(m_skinModel ? m_skinModel->GetVertexProgram() : 0);
    skin->SetName(m_characterFile);
    // The first failure stops the chain. LoadCoreMesh answers with an id, so 0 counts as success
    // there.
    bool loaded = skin->LoadCoreSkeleton(chunks.skeleton.data(), chunks.skeleton.size()) &&
                  skin->LoadCoreMesh(chunks.mesh.data(), chunks.mesh.size()) >= 0 &&
                  skin->LoadCoreMaterial(chunks.material.data(), chunks.material.size());
    if (loaded) {
        // The first empty slot ends the list: with slots 0, 1 and 3 filled, only 0 and 1 are
        // loaded.
        for (const auto &animation : CharacterActions::Get()) {
            if (animation.empty())
                break;
            skin->LoadCoreAnimation(animation.data(), animation.size());
        }
        skin->SetReady(true);
        skin->SetFileSet(true);
        // The instance comes last, when the skeleton, mesh, material and animations are all in the
        // core model.
        loaded = skin->CreateInstance();
    }
    // The previous skin model goes in any case once the file was read.
    m_skinModel = std::move(skin);
    CalCoreModel *core = m_skinModel->GetCoreModel();
    CalCoreMesh *coreMesh = core->getCoreMeshCount() > 0 ? core->getCoreMesh(0) : nullptr;
    if (!loaded || !coreMesh || coreMesh->getCoreSubmeshCount() == 0) {
        unshare();
        if (made)
            made->Release();
        return CharacterFile::kBadFile;
    }

    // Bounds: the positions of the first submesh of the first mesh.
    for (const auto &vertex : coreMesh->getCoreSubmesh(0)->getVectorVertex())
        m_boundingBox.Combine(Vector3D(vertex.position.x, vertex.position.y, vertex.position.z));
    m_bsRadius = float(m_boundingBox.Radius());

    // The old texture is given up only after the new file has proved good. If the same name was
    // shared above, that newer share is still held during this drop.
    DropTextureMesh();
    if (made) {
        ModelMeshCache::Entry entry;
        bool fresh = false;
        // Ownership leaves the unique_ptr here. If `fresh` comes back true the cache has the mesh;
        // otherwise it still belongs to this call and is deleted below.
        CModelMesh *candidate = made.release();
        ModelMeshCache::Instance().Acquire(
            name, false,
            [&](ModelMeshCache::Entry &out) {
                out = {candidate, nullptr};
                return 0L;
            },
            entry, fresh);
        // Another character of the file got there first: share its mesh.
        if (!fresh) {
            candidate->Release();
            delete candidate;
        }
        mesh = entry.mesh;
    }
    m_textureMesh = mesh;
    m_textureMeshName = name;
    if (rememberedCycle != -1)
        m_skinModel->SetCycle(rememberedCycle);
    return 0;
}

bool CCharacter::CreateTexture(CModelMesh &mesh, const uint8_t *data, size_t length) {
    int width = 0, height = 0;
    const std::vector<uint8_t> chunk(data, data + length);
    if (!CharacterFile::CheckTexture(chunk, width, height))
        return false;
    // The blocks follow the header directly. A 64 by 64 DXT1 texture has 256 blocks of 8 bytes, so
    // a chunk of 2060 bytes leaves 2048 after the 12-byte header.
    const unsigned char *blocks = data + CQuintor::kChunkHeaderBytes;
    const int blockBytes = int(length - CQuintor::kChunkHeaderBytes);
    unsigned char state = 0;
    mesh.texture.LoadData(width, height, kDxt1Format, blocks, blockBytes, &state);
    if (!mesh.texture.IsReady()) {
        // Kept until the texture is uploaded, as for imported meshes.
        zktImage image;
        image.width = width;
        image.height = height;
        // The image only borrows the bytes, which belong to the chunks in ReadCharacter and go
        // when it returns; the mesh is therefore given a copy.
        image.pixels = const_cast<unsigned char *>(blocks);
        image.byteSize = blockBytes;
        image.format = kDxt1Format;
        image.valid = true;
        DeletePendingImage(mesh.pendingImage);
        mesh.pendingImage = CopyPendingImage(image);
    }
    return true;
}

long CCharacter::ActionFromFile(const std::wstring &path) {
    ScopedLock lock(*this);
    if (!m_skinModel || !m_skinModel->IsReady() || !platform::FileExists(path))
        return kActionFailed;
    // Only one "user" animation is kept, so the previous one is unloaded before the name is used
    // again.
    CalCoreModel *core = m_skinModel->GetCoreModel();
    if (core->getCoreAnimationId("user") >= 0)
        core->unloadCoreAnimation("user");
    const int id = core->loadCoreAnimation(platform::WideToAnsiString(path), "user");
    if (id < 0)
        return kActionFailed;
    CalCoreAnimation *animation = core->getCoreAnimation(id);
    const size_t bones = core->getCoreSkeleton()->getVectorCoreBone().size();
    // Each track moves one bone, so 60 tracks on a skeleton of 50 bones cannot belong to it, and
    // the animation is taken out again.
    if (!animation || animation->getListCoreTrack().size() > bones) {
        core->unloadCoreAnimation(id);
        return kActionFailed;
    }
    // The instance is made anew with the animation in the core model; the cycle must be set after
    // this, on the new instance.
    if (!m_skinModel->CreateInstance())
        return kActionFailed;
    m_skinModel->SetCycle(id);
    return 0;
}

void CCharacter::playAction(int id) {
    ScopedLock lock(*this);
    if (m_skinModel)
        m_skinModel->PlayAction(id);
}

void CCharacter::stopAction(int id) {
    ScopedLock lock(*this);
    if (m_skinModel)
        m_skinModel->StopAction(id);
}

void CCharacter::Action(DynamicAction action) {
    ScopedLock lock(*this);
    // The enum's value is used directly as the cycle's id.
    if (m_skinModel)
        m_skinModel->SetCycle(int(action));
}

// Starts from the local up and east directions and turns them by yaw about up, pitch about the
// turned east, then roll about the resulting north. The order matters because each turn uses an
// axis left by the one before. At position (1, 0, 0) with all angles 0, east starts as (0, 1, 0),
// the half turn makes it (0, -1, 0), and north becomes (0, 0, -1): the model's y axis points
// south.
void CCharacter::BuildDrawMatrix(Vector3D &east, Vector3D &north, Vector3D &up) const {
    up = Unit(m_position);
    east = Unit(Vector3D(0.0, 0.0, 1.0) ^ up);
    east = Quaternion::FromAngleAxis(kPi - m_yaw, up).Rotate(east);
    up = Quaternion::FromAngleAxis(-m_pitch, east).Rotate(up);
    north = Unit(up ^ east);
    east = Quaternion::FromAngleAxis(-m_roll, north).Rotate(east);
    up = east ^ north;
}

kmt::Matrix4D CCharacter::GetModelMatrix() const {
    Vector3D east, north, up;
    BuildDrawMatrix(east, north, up);
    const Vector3D columns[3] = {east * m_scaleFactor, north * m_scaleFactor, up * m_scaleFactor};
    kmt::Matrix4D m;
    // Column c fills elements 4c to 4c + 3, so up lands in m[8] to m[10].
    for (int c = 0; c < 3; ++c) {
        m.m[c * 4 + 0] = columns[c].x;
        m.m[c * 4 + 1] = columns[c].y;
        m.m[c * 4 + 2] = columns[c].z;
        m.m[c * 4 + 3] = 0.0;
    }
    m.m[12] = m.m[13] = m.m[14] = 0.0;
    m.m[15] = 1.0;
    return m;
}

Vector3D CCharacter::GetCenter() {
    ScopedLock lock(*this);
    Vector3D east, north, up;
    BuildDrawMatrix(east, north, up);
    const Vector3D c = m_boundingBox.Center();
    // The box is in unscaled model units. A box centre of (0, 0, 1) at scale 2 lies 2 units along
    // up from the position.
    return m_position + (east * c.x + north * c.y + up * c.z) * m_scaleFactor;
}

void CCharacter::UpdateByTerrain() {
    if (!SceneWindows::Current())
        return;
    ScopedLock lock(*this);
    if (m_motionStyle != DynamicFollowsTerrain)
        return;
    // The character stands at its travelling position.
    Vector3D g = m_position;
    WorldToGeodetic(g);
    // The window is fetched again under the lock, as it may have gone since the first test; the
    // ground then counts as height 0.
    ISceneWindow *window = SceneWindows::Current();
    const double ground = window ? window->GetGroundHeight(g.z, g.y, GroundHeightCoarse) : 0.0;
    // In geodetic form x is the height. The character is lifted but never lowered: ground 120
    // raises a height of 100 to 120, while 150 stays.
    if (ground >= g.x) {
        g.x = ground;
        GeodeticToWorld(g);
        MovePosition(g);
    }
}

void CCharacter::Draw() {
    ScopedLock lock(*this);
    if (!m_textureMesh || !m_skinModel)
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_FOG);
    // Light 0 above the character, tilted towards the viewer's side.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // OpenGL transforms a light's position by the current modelview matrix, so the identity fixes
    // this light relative to the viewer. The tilt is about 30 degrees.
    glLoadIdentity();
    const Vector3D light =
        Quat(0.167 * kPi, Vector3D(1.0, 0.0, 0.0)).Rotate(Vector3D(0.0, 0.0, GetBSRadius()));
    const float lightPosition[4] = {float(light.x), float(light.y), float(light.z), 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glPopMatrix();

    // The render origin is subtracted in double precision, which keeps the matrix entries small;
    // globe-sized coordinates would lose digits in float.
    const Vector3D t = m_position - CurrentRenderOrigin();
    m_drawMatrix = GetModelMatrix();
    m_drawMatrix.m[12] = t.x;
    m_drawMatrix.m[13] = t.y;
    m_drawMatrix.m[14] = t.z;
    m_drawMatrix.m[15] = 1.0;
    glPushMatrix();
    glMultMatrixd(m_drawMatrix.m);
    glDisable(GL_BLEND);
    if (GetPass() == 5) {
        DrawBBox();
    } else {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // With colour material on, the current colour could override the material values set
        // below.
        glDisable(GL_COLOR_MATERIAL);
        const float ambient[4] = {0.4f, 0.4f, 0.4f, 1.0f};
        const float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
        if (m_textureMesh->texture.GetState() == 1 && m_textureMesh->pendingImage)
            UploadPendingImage(m_textureMesh->texture, &m_textureMesh->pendingImage);
        if (m_textureMesh->texture.IsReady()) {
            m_textureMesh->texture.Bind();
            // Clamping keeps filtering at one edge from picking up texels of the opposite edge.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        m_skinModel->Update(int(g_frameTime().load()));
        // A window draws with its own program: the one handed in at creation
        // goes with the window that made the character.
        if (FrameContextInstalled())
            m_skinModel->SetVertexProgram(CurrentFrame().skinningProgram);
        m_skinModel->Draw();
    }
    glPopMatrix();
    glPopAttrib();
}
