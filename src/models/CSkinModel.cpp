/*
 * Loads an animated Cal3D character, plays its animations, draws it and picks its bones. The four
 * parts go into a core model; a complete load sets m_ready, and CreateInstance then builds the
 * instance that Update, Draw and picking work on. Draw prefers a vertex program fed from GL
 * buffers and falls back to Cal3D's software skinning. The buffers are cached per render thread
 * under the character's name and shared by characters with that name, so ReleaseSkinCoreModels has
 * to run on that same thread while its GL context is current.
 */
#include "models/CSkinModel.h"

#include <GL/glew.h>

#include <cal3d/cal3d.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

#include "platform/gl/HeadlessGLContext.h"

namespace {

// Hardware data of one character file in the GL context of this render
// thread. Each window has its own render thread and context, so GL names
// are never handed to another context. The Cal3D record keeps pointers into
// the core model it was built from; only its mesh layout is read later, and
// the bone transforms always come from the drawing character's skeleton.
struct HardwareEntry {
    unsigned buffers[CSkinModel::kBufferCount] = {};
    // Owned by the cache; a CSkinModel that uses it holds a plain pointer and does not delete it.
    CalHardwareModel *model = nullptr;
};

struct HardwareCache {
    std::map<std::wstring, HardwareEntry> entries;
    ~HardwareCache() {
        // The context is gone with the thread: only the records are freed.
        for (auto &[name, entry] : entries)
            delete entry.model;
    }
};

// Built at a thread's first call and seen by that thread alone, so no lock is needed.
HardwareCache &ThreadHardwareCache() {
    thread_local HardwareCache cache;
    return cache;
}

// Loaders read from streams bounded by the chunk's length: the loaders
// taking a bare pointer read until their data says stop.
std::istringstream ChunkStream(const uint8_t *data, size_t length) {
    // The explicit length lets zero bytes inside the chunk through, and the copy makes the stream
    // independent of the caller's buffer.
    return std::istringstream(std::string(reinterpret_cast<const char *>(data), length),
                              std::ios::in | std::ios::binary);
}

void PrintLastCalError() {
    CalError::printLastError();
}

// The skinning program: bone rows in local parameters 3i .. 3i + 2, four
// bones a vertex for the position, the first two for the normal, lit by
// light 0 with the material's ambient and diffuse colours.
constexpr char kSkinningProgram[] =
    "!!ARBvp1.0\n"
    "PARAM constant = { 1, 3, 0, 0 };\n"
    "TEMP R0, R1, R2, R3, R4, R5;\n"
    "ADDRESS A0;\n"
    "ATTRIB position = vertex.attrib[0];\n"
    "ATTRIB weight = vertex.attrib[1];\n"
    "ATTRIB normal = vertex.attrib[2];\n"
    "ATTRIB matrixIndex = vertex.attrib[3];\n"
    "ATTRIB texCoord = vertex.attrib[8];\n"
    "PARAM mvp[4] = { state.matrix.mvp };\n"
    "PARAM lightPosition = state.light[0].position;\n"
    "PARAM materialAmbient = state.material.ambient;\n"
    "PARAM materialDiffuse = state.material.diffuse;\n"
    "PARAM bones[87] = { program.local[0..86] };\n"
    "OUTPUT outPosition = result.position;\n"
    "OUTPUT outColor = result.color;\n"
    "OUTPUT outTexCoord = result.texcoord[0];\n"
    "MOV outTexCoord, texCoord;\n"
    "MUL R4, matrixIndex, constant.y;\n"
    "ARL A0.x, R4.x;\n"
    "DPH R0.x, position, bones[A0.x];\n"
    "DPH R0.y, position, bones[A0.x + 1];\n"
    "DPH R0.z, position, bones[A0.x + 2];\n"
    "DP3 R1.x, normal, bones[A0.x];\n"
    "DP3 R1.y, normal, bones[A0.x + 1];\n"
    "DP3 R1.z, normal, bones[A0.x + 2];\n"
    "MUL R2.xyz, R0, weight.x;\n"
    "MUL R3.xyz, R1, weight.x;\n"
    "ARL A0.x, R4.y;\n"
    "DPH R0.x, position, bones[A0.x];\n"
    "DPH R0.y, position, bones[A0.x + 1];\n"
    "DPH R0.z, position, bones[A0.x + 2];\n"
    "DP3 R1.x, normal, bones[A0.x];\n"
    "DP3 R1.y, normal, bones[A0.x + 1];\n"
    "DP3 R1.z, normal, bones[A0.x + 2];\n"
    "MAD R2.xyz, R0, weight.y, R2;\n"
    "MAD R3.xyz, R1, weight.y, R3;\n"
    "ARL A0.x, R4.z;\n"
    "DPH R0.x, position, bones[A0.x];\n"
    "DPH R0.y, position, bones[A0.x + 1];\n"
    "DPH R0.z, position, bones[A0.x + 2];\n"
    "MAD R2.xyz, R0, weight.z, R2;\n"
    "ARL A0.x, R4.w;\n"
    "DPH R0.x, position, bones[A0.x];\n"
    "DPH R0.y, position, bones[A0.x + 1];\n"
    "DPH R0.z, position, bones[A0.x + 2];\n"
    "MAD R2.xyz, R0, weight.w, R2;\n"
    "MOV R2.w, constant.x;\n"
    "DP4 outPosition.x, mvp[0], R2;\n"
    "DP4 outPosition.y, mvp[1], R2;\n"
    "DP4 outPosition.z, mvp[2], R2;\n"
    "DP4 outPosition.w, mvp[3], R2;\n"
    "DP3 R3.w, R3, R3;\n"
    "RSQ R3.w, R3.w;\n"
    "MUL R3.xyz, R3, R3.w;\n"
    "DP3 R5.w, lightPosition, lightPosition;\n"
    "RSQ R5.w, R5.w;\n"
    "MUL R5.xyz, lightPosition, R5.w;\n"
    "DP3 R0.x, R3, R5;\n"
    "MAX R0.x, R0.x, constant.z;\n"
    "ADD R0, R0.x, materialAmbient;\n"
    "MUL outColor, R0, materialDiffuse;\n"
    "END\n";

// The twelve triangles of a bone box as corners of CalBoundingBox's points.
constexpr int kBoxTriangles[12][3] = {{0, 1, 2}, {1, 3, 2}, {2, 3, 6}, {3, 7, 6},
                                      {4, 6, 5}, {5, 6, 7}, {0, 4, 1}, {1, 4, 5},
                                      {1, 5, 3}, {3, 5, 7}, {0, 2, 6}, {0, 6, 4}};
// The two ends of each edge differ in exactly one bit of their corner numbers, one bit for each
// axis of the box: 1-3 differ in bit 1, 3-7 in bit 2. A new corner order would have to keep this
// in both tables.
constexpr int kBoxEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                  {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

using kmt::Vector3D;

Vector3D ToVector(const CalVector &v) {
    return Vector3D(v.x, v.y, v.z);
}

// Signed volume of the tetrahedron (a, b, a + d, p): which side of the plane
// through the edge a-b along the ray's direction a point lies on.
double SideOf(const Vector3D &a, const Vector3D &b, const Vector3D &d, const Vector3D &p) {
    // The triple product is six times the volume. RayTriangle uses just its sign, comparisons and
    // ratios, where the factor cancels out.
    return ((b - a) ^ d).Dot(p - a);
}

// The ray against one triangle: inside when, for each edge, the origin lies
// on the side of the opposite corner (or on the edge's plane). The hit point
// weighs the corners by the three edge ratios.
bool RayTriangle(const Vector3D &origin, const Vector3D &direction, const Vector3D corners[3],
                 Vector3D &hit) {
    for (int i = 0; i < 3; ++i) {
        // Two corners that coincide on all three axes make a triangle without area, as in a bone
        // box squeezed flat along an edge. It can't be hit.
        const Vector3D delta = corners[i] - corners[(i + 1) % 3];
        if (std::fabs(delta.x) < 1e-6 && std::fabs(delta.y) < 1e-6 && std::fabs(delta.z) < 1e-6)
            return false;
    }
    double ratios[3];
    double total = 0.0;
    for (int i = 0; i < 3; ++i) {
        const Vector3D &a = corners[(i + 1) % 3];
        const Vector3D &b = corners[(i + 2) % 3];
        // Example: corners (0,0,0), (1,0,0), (0,1,0), origin (0.25, 0.25, 1), direction (0,0,-1).
        // For i = 0 the origin gives 0.5 and the corner 1, so the ratio is 0.5; the other two
        // ratios are 0.25. The hit is 0.5, 0.25 and 0.25 of the corners, (0.25, 0.25, 0).
        const double ofOrigin = SideOf(a, b, direction, origin);
        const double ofCorner = SideOf(a, b, direction, corners[i]);
        // A corner volume of 0 means the direction runs parallel to the triangle's plane; testing
        // it first keeps the division below from dividing by 0. An origin volume larger than the
        // corner's would lie beyond that corner.
        if (ofCorner == 0.0 || (ofOrigin != 0.0 && (ofOrigin > 0.0) != (ofCorner > 0.0)) ||
            std::fabs(ofOrigin) > std::fabs(ofCorner))
            return false;
        ratios[i] = ofOrigin / ofCorner;
        total += ratios[i];
    }
    // The ratios add up to 1 apart from rounding; dividing by their sum below keeps the hit point
    // in the triangle's plane.
    if (total <= 0.0)
        return false;
    hit = (corners[0] * ratios[0] + corners[1] * ratios[1] + corners[2] * ratios[2]) * (1.0 / total);
    // The tests above treat the ray as a line without ends, so a triangle behind the origin is
    // turned down here. By then `hit` has been written, so callers use it only when the result is
    // true.
    return (hit - origin).Dot(direction) >= 0.0;
}

// Cal3D's hardware build notes the vertices of the mesh it fills in a table
// of this many entries, which it does not grow.
constexpr size_t kCalHardwareMeshVertexTable = 50000;
// The software path hands Cal3D's own face indices to GL when they are wide.
static_assert(sizeof(CalIndex) == sizeof(GLuint), "Cal3D built with 32-bit indices");

// Vertices and faces the hardware build may write for a core model.
struct HardwareWorkSize {
    size_t vertices = 0;
    size_t faces = 0;
};

// Every face is written once; a vertex once for each hardware mesh that
// uses it, which is at most once per face corner (a submesh split by its
// bones repeats the vertices its parts share). None when the core meshes
// hold more vertices than 16-bit indices reach, or a submesh could fill a
// hardware mesh past Cal3D's table.
std::optional<HardwareWorkSize> HardwareWorkSizeOf(CalCoreModel &core) {
    HardwareWorkSize size;
    size_t coreVertices = 0;
    for (int meshId = 0; meshId < core.getCoreMeshCount(); ++meshId) {
        CalCoreMesh *mesh = core.getCoreMesh(meshId);
        for (int submeshId = 0; submeshId < mesh->getCoreSubmeshCount(); ++submeshId) {
            CalCoreSubmesh *submesh = mesh->getCoreSubmesh(submeshId);
            const size_t vertices = size_t(submesh->getVertexCount());
            const size_t faces = size_t(submesh->getFaceCount());
            // A hardware mesh cannot use more distinct vertices than its submesh has, nor more
            // than its faces have corners. With 60000 vertices and 10000 faces the bound is 30000
            // and passes; with 20000 faces it is 60000 and the model is refused.
            if (std::min(vertices, faces * 3) > kCalHardwareMeshVertexTable)
                return std::nullopt;
            coreVertices += vertices;
            // The worst case for the arrays, while coreVertices counts the real vertices: a
            // submesh of 500 vertices and 800 faces reserves 2400 but adds 500 to the check
            // against the 16-bit limit.
            size.vertices += faces * 3;
            size.faces += faces;
        }
    }
    if (coreVertices > size_t(CSkinModel::kMaxShortIndexedVertices))
        return std::nullopt;
    return size;
}

} // namespace

CSkinModel::CSkinModel() : m_coreModel(new CalCoreModel("dummy")) {}

// The instance goes before the core model it was built from. m_hardwareModel is not deleted here,
// because the thread's cache owns it and other characters may be using it.
CSkinModel::~CSkinModel() {
    CleanUp();
    delete m_model;
    delete m_coreModel;
}

void CSkinModel::CleanUp() {
    m_fileSet = false;
    // m_hardwareAllowed itself is not reset: a character whose hardware build has failed stays
    // with software drawing after a clean-up.
    if (m_hardwareAllowed)
        m_hardwareTried = false;
    m_softVertices.reset();
    m_softNormals.reset();
    m_softTexCoords.reset();
    m_softFaces.reset();
    // Cleared together with the arrays: DrawSoftware allocates only when a count exceeds the
    // capacity, so a stale capacity would make it write through null pointers.
    m_softVertexCapacity = m_softFaceCapacity = 0;
}

bool CSkinModel::LoadCoreSkeleton(const uint8_t *data, size_t length) {
    std::istringstream stream = ChunkStream(data, length);
    CalCoreSkeletonPtr skeleton = CalLoader::loadCoreSkeleton(stream);
    if (!skeleton)
        return false;
    m_coreModel->setCoreSkeleton(skeleton.get());
    return true;
}

int CSkinModel::LoadCoreMesh(const uint8_t *data, size_t length) {
    std::istringstream stream = ChunkStream(data, length);
    CalCoreMeshPtr mesh = CalLoader::loadCoreMesh(stream);
    return mesh ? m_coreModel->addCoreMesh(mesh.get()) : -1;
}

int CSkinModel::LoadCoreAnimation(const uint8_t *data, size_t length) {
    // Tracks name bones of the skeleton: none is loaded before it.
    if (!m_coreModel->getCoreSkeleton())
        return -1;
    std::istringstream stream = ChunkStream(data, length);
    CalCoreAnimationPtr animation =
        CalLoader::loadCoreAnimation(stream, m_coreModel->getCoreSkeleton());
    return animation ? m_coreModel->addCoreAnimation(animation.get()) : -1;
}

bool CSkinModel::LoadCoreMaterial(const uint8_t *data, size_t length) {
    std::istringstream stream = ChunkStream(data, length);
    CalCoreMaterialPtr material = CalLoader::loadCoreMaterial(stream);
    if (!material)
        return false;
    m_coreModel->addCoreMaterial(material.get());
    // Gives material i a thread of the same number and enters it there for set 0, the set
    // CreateInstance selects. With two materials, thread 0 leads to material 0 and thread 1 to
    // material 1. Earlier materials are simply entered again at each load.
    for (int i = 0; i < m_coreModel->getCoreMaterialCount(); ++i) {
        m_coreModel->createCoreMaterialThread(i);
        m_coreModel->setCoreMaterialId(i, 0, i);
    }
    return true;
}

bool CSkinModel::LoadCoreSkeleton(const std::string &file) {
    return m_coreModel->loadCoreSkeleton(file);
}

int CSkinModel::LoadCoreMesh(const std::string &file) {
    return m_coreModel->loadCoreMesh(file);
}

int CSkinModel::LoadCoreAnimation(const std::string &file) {
    if (!m_coreModel->getCoreSkeleton())
        return -1;
    return m_coreModel->loadCoreAnimation(file);
}

bool CSkinModel::LoadCoreMaterial(const std::string &file) {
    if (m_coreModel->loadCoreMaterial(file) < 0)
        return false;
    // The same numbering as for a material read from a chunk, so both ways of loading give the
    // same threads and set.
    for (int i = 0; i < m_coreModel->getCoreMaterialCount(); ++i) {
        m_coreModel->createCoreMaterialThread(i);
        m_coreModel->setCoreMaterialId(i, 0, i);
    }
    return true;
}

namespace {

// Shared by the chunk and the file loader. The order is fixed as skeleton, animation, mesh,
// material, and the animation needs the skeleton to be there. The first failure stops the rest;
// what was loaded before it stays in the core model.
template <typename Source, typename LoadSkeleton, typename LoadAnimation, typename LoadMesh,
          typename LoadMaterial>
bool LoadFourChunks(const std::vector<Source> &chunks, LoadSkeleton skeleton,
                    LoadAnimation animation, LoadMesh mesh, LoadMaterial material) {
    if (chunks.size() != 4) {
        std::printf("error buffer, size is not equal to 4 '...");
        return false;
    }
    if (!skeleton(chunks[0]) || animation(chunks[1]) < 0 || mesh(chunks[2]) < 0 ||
        !material(chunks[3])) {
        PrintLastCalError();
        return false;
    }
    return true;
}

} // namespace

bool CSkinModel::LoadFromBuffers(const std::vector<std::vector<uint8_t>> &chunks) {
    using Chunk = std::vector<uint8_t>;
    // A failed load leaves m_ready false, and with it CreateInstance, Update, Draw and the picking
    // refuse to work on a half-filled core model.
    m_ready = LoadFourChunks(
        chunks, [&](const Chunk &c) { return LoadCoreSkeleton(c.data(), c.size()); },
        [&](const Chunk &c) { return LoadCoreAnimation(c.data(), c.size()); },
        [&](const Chunk &c) { return LoadCoreMesh(c.data(), c.size()); },
        [&](const Chunk &c) { return LoadCoreMaterial(c.data(), c.size()); });
    return m_ready;
}

bool CSkinModel::LoadFromFiles(const std::vector<std::string> &files) {
    using File = std::string;
    m_ready = LoadFourChunks(
        files, [&](const File &f) { return LoadCoreSkeleton(f); },
        [&](const File &f) { return LoadCoreAnimation(f); },
        [&](const File &f) { return LoadCoreMesh(f); },
        [&](const File &f) { return LoadCoreMaterial(f); });
    return m_ready;
}

bool CSkinModel::CreateInstance() {
    if (!m_ready || !m_coreModel->getCoreSkeleton())
        return false;
    // A repeated call replaces the earlier instance; its running animations and pose are lost with
    // it.
    delete m_model;
    m_model = new CalModel(m_coreModel);
    // Measures each bone's box from the core meshes' vertices, so the meshes must be loaded by
    // now. PickBone and DrawBoneBoxes later move these boxes with the pose.
    m_coreModel->getCoreSkeleton()->calculateBoundingBoxes(m_coreModel);
    for (int i = 0; i < m_coreModel->getCoreMeshCount(); ++i)
        m_model->attachMesh(i);
    // Applies to the meshes attached so far, so it has to follow the loop above.
    m_model->setMaterialSet(0);
    if (m_coreModel->getCoreAnimationCount() > 0) {
        m_currentCycle = 0;
        // Full weight with no fade-in: the character starts in the first animation instead of its
        // bind pose.
        m_model->getMixer()->blendCycle(0, 1.0f, 0.0f);
    } else {
        m_currentCycle = -1;
    }
    std::printf("Disable internal.\n");
    // Cal3D then keeps no skinned vertex copies per instance and computes them when DrawSoftware
    // asks the renderer. It works on attached meshes, so it comes after attachMesh.
    m_model->disableInternalData();
    return true;
}

void CSkinModel::SetCycle(int id) {
    if (!m_ready || !m_model || id == m_currentCycle)
        return;
    // The new cycle is blended in before the old one is cleared, so an id the mixer rejects leaves
    // the current cycle playing. Both delays are 0, which makes the change immediate.
    if (!m_model->getMixer()->blendCycle(id, 1.0f, 0.0f))
        return;
    m_model->getMixer()->clearCycle(m_currentCycle, 0.0f);
    m_currentCycle = id;
}

void CSkinModel::PlayAction(int id) {
    if (!m_ready || !m_model || id == m_currentCycle)
        return;
    // Plays once on top of the cycle, with one second of fade-in, one of fade-out and full weight.
    // It is not locked on its last frame, so the cycle takes over again.
    m_model->getMixer()->executeAction(id, 1.0f, 1.0f, 1.0f, false);
}

void CSkinModel::StopAction(int id) {
    if (!m_ready || !m_model)
        return;
    CalMixer *mixer = m_model->getMixer();
    if (id != -1) {
        mixer->removeAction(id);
        return;
    }
    // Every action at once: the mixer removes them one id at a time.
    std::vector<int> playing;
    // The ids are collected first because removeAction changes the list being walked. An action
    // knows just its core animation, so the id is found by comparing pointers. An animation
    // playing twice is listed twice and removed twice.
    for (CalAnimationAction *action : mixer->getAnimationActionList())
        for (int i = 0; i < m_coreModel->getCoreAnimationCount(); ++i)
            if (action->getCoreAnimation() == m_coreModel->getCoreAnimation(i))
                playing.push_back(i);
    for (int playingId : playing)
        mixer->removeAction(playingId);
}

int CSkinModel::Update(int timeMs) {
    const int elapsed = timeMs - m_lastUpdate;
    // m_lastUpdate moves on only when the step is applied, so calls that come too soon are not
    // lost: their time adds up until it reaches kMinUpdateMs. Cal3D wants seconds, so 40 ms become
    // 0.04. The return value is the elapsed time in either case.
    if (elapsed >= kMinUpdateMs && m_ready && m_model) {
        m_model->update(float(elapsed) / 1000.0f);
        m_lastUpdate = timeMs;
    }
    return elapsed;
}

float CSkinModel::GetAnimationTime() const {
    return m_model ? m_model->getMixer()->getAnimationTime() : 0.0f;
}

bool CSkinModel::BuildHardwareModel() {
    if (!m_ready || !m_model)
        return false;
    HardwareCache &cache = ThreadHardwareCache();
    // Another character of the same name, or an earlier draw, has built the data on this thread.
    // The pointer and the GL names are taken over as they are, so m_name has to identify the
    // character file.
    if (auto found = cache.entries.find(m_name); found != cache.entries.end()) {
        m_hardwareModel = found->second.model;
        std::copy(std::begin(found->second.buffers), std::end(found->second.buffers), m_buffers);
        return true;
    }
    if (!platform::gl::InitGlewForCurrentContext() || !GLEW_ARB_vertex_buffer_object)
        return false;
    // Cal3D writes the areas without knowing their size: they are sized from
    // the core meshes before it runs.
    const std::optional<HardwareWorkSize> size = HardwareWorkSizeOf(*m_coreModel);
    if (!size)
        return false;
    std::vector<float> positions, weights, matrixIndices, normals, texCoords;
    std::vector<CalIndex> indices;
    try {
        positions.resize(size->vertices * 3);
        weights.resize(size->vertices * 4);
        matrixIndices.resize(size->vertices * 4);
        normals.resize(size->vertices * 3);
        texCoords.resize(size->vertices * 2);
        indices.resize(size->faces * 3);
    } catch (const std::bad_alloc &) {
        return false;
    }
    auto *hardware = new CalHardwareModel(m_coreModel);
    // The second argument is the stride in bytes: 12 for three floats, 16 for four, 8 for two. The
    // hardware model keeps these pointers into local vectors, so load must not run on it again
    // after this method returns.
    hardware->setVertexBuffer(reinterpret_cast<char *>(positions.data()), 12);
    hardware->setWeightBuffer(reinterpret_cast<char *>(weights.data()), 16);
    hardware->setMatrixIndexBuffer(reinterpret_cast<char *>(matrixIndices.data()), 16);
    hardware->setNormalBuffer(reinterpret_cast<char *>(normals.data()), 12);
    hardware->setTextureCoordNum(1);
    hardware->setTextureCoordBuffer(0, reinterpret_cast<char *>(texCoords.data()), 8);
    hardware->setIndexBuffer(indices.data());
    // Meshes split by their bones repeat shared vertices: the total may
    // still pass what 16-bit indices reach.
    if (!hardware->load(0, 0, kMaxBonesPerMesh) ||
        hardware->getTotalVertexCount() > kMaxShortIndexedVertices) {
        delete hardware;
        return false;
    }
    // One vertex buffer for all meshes: faces index from the buffer's start.
    const int vertexCount = hardware->getTotalVertexCount();
    const int faceCount = hardware->getTotalFaceCount();
    std::vector<uint16_t> shortIndices(size_t(faceCount) * 3);
    for (int mesh = 0; mesh < hardware->getHardwareMeshCount(); ++mesh) {
        hardware->selectHardwareMesh(mesh);
        const int start = hardware->getStartIndex();
        // Cal3D numbers the vertices of each hardware mesh from 0. With base vertex 1200, index 5
        // becomes 1205. The sum fits 16 bits because the total vertex count was checked above.
        for (int i = 0; i < hardware->getFaceCount() * 3; ++i)
            shortIndices[start + i] = uint16_t(indices[start + i] + hardware->getBaseVertexIndex());
    }
    // Created after the last failing return, so no error path has to delete GL names.
    glGenBuffersARB(kBufferCount, m_buffers);
    auto upload = [&](Buffer buffer, const float *data, int floatsPerVertex) {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, m_buffers[buffer]);
        // Uploads the vertices Cal3D really wrote, not the worst case the arrays were sized for:
        // 1000 positions take 1000 * 3 * 4 = 12000 bytes.
        glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptr(vertexCount) * floatsPerVertex * 4, data,
                        GL_STATIC_DRAW_ARB);
    };
    upload(kPositions, positions.data(), 3);
    upload(kWeights, weights.data(), 4);
    upload(kNormals, normals.data(), 3);
    upload(kMatrixIndices, matrixIndices.data(), 4);
    upload(kTexCoords, texCoords.data(), 2);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, m_buffers[kIndices]);
    // Six bytes a face: three indices of two bytes.
    glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptr(faceCount) * 6, shortIndices.data(),
                    GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    m_hardwareModel = hardware;
    HardwareEntry &entry = cache.entries[m_name];
    entry.model = hardware;
    std::copy(std::begin(m_buffers), std::end(m_buffers), entry.buffers);
    return true;
}

void CSkinModel::Draw() {
    if (!m_ready || !m_model)
        return;
    // Looked up at every draw: the window's teardown may have released the
    // shared data since, and a character file's data is built only once.
    if (m_hardwareAllowed) {
        // One failure switches this character to software for good, so the costly attempt is not
        // repeated at each draw. After a success the call is just a lookup in the cache.
        if (!BuildHardwareModel())
            m_hardwareAllowed = false;
        m_hardwareTried = true;
    }
    if (m_hardwareAllowed && m_hardwareModel && m_vertexProgram != 0)
        DrawHardware();
    else
        DrawSoftware();
}

void CSkinModel::DrawHardware() {
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, m_vertexProgram);
    for (GLuint attribute : {0u, 1u, 2u, 3u, 8u})
        glEnableVertexAttribArrayARB(attribute);
    // Saves server state such as fog, depth test and shading. Enabled attribute arrays and buffer
    // bindings are client state and not covered, so they are undone by hand at the end.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_FOG);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_VERTEX_PROGRAM_ARB);
    // The numbers must match the vertex.attrib entries of kSkinningProgram. GL notes the buffer
    // bound at the time of the pointer call, and the null pointer means offset 0 in it.
    auto attribute = [&](GLuint index, Buffer buffer, int size) {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, m_buffers[buffer]);
        glVertexAttribPointerARB(index, size, GL_FLOAT, GL_FALSE, 0, nullptr);
    };
    attribute(0, kPositions, 3);
    attribute(1, kWeights, 4);
    attribute(2, kNormals, 3);
    attribute(3, kMatrixIndices, 4);
    attribute(8, kTexCoords, 2);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, m_buffers[kIndices]);
    CalSkeleton *skeleton = m_model->getSkeleton();
    for (int mesh = 0; mesh < m_hardwareModel->getHardwareMeshCount(); ++mesh) {
        m_hardwareModel->selectHardwareMesh(mesh);
        // Each bone fills three parameters, a rotation row with the translation in the fourth
        // place: bone 4 goes to 12, 13 and 14, which the program finds as index times 3. DPH takes
        // the position's w as 1 and so adds the translation. The 87 parameters hold 29 bones.
        for (int bone = 0; bone < m_hardwareModel->getBoneCount(); ++bone) {
            const CalMatrix r(m_hardwareModel->getRotationBoneSpace(bone, skeleton));
            const CalVector &t = m_hardwareModel->getTranslationBoneSpace(bone, skeleton);
            glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, bone * 3, r.dxdx, r.dxdy, r.dxdz,
                                         t.x);
            glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, bone * 3 + 1, r.dydx, r.dydy,
                                         r.dydz, t.y);
            glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, bone * 3 + 2, r.dzdx, r.dzdy,
                                         r.dzdz, t.z);
        }
        // With an element buffer bound the last argument is a byte offset, not an address: start
        // index 300 becomes 600. The indices already include the base vertex, so the attribute
        // pointers stay the same for all meshes.
        glDrawElements(GL_TRIANGLES, m_hardwareModel->getFaceCount() * 3, GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void *>(
                           uintptr_t(m_hardwareModel->getStartIndex()) * sizeof(uint16_t)));
    }
    for (GLuint index : {0u, 1u, 2u, 3u, 8u})
        glDisableVertexAttribArrayARB(index);
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glPopAttrib();
}

void CSkinModel::DrawSoftware() {
    CalRenderer *renderer = m_model->getRenderer();
    if (!renderer->beginRendering())
        return;
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    // The caller decides about lighting by switching it on before Draw. It is off again when this
    // method ends, so it has to be enabled anew for the next lit character.
    const bool lit = glIsEnabled(GL_LIGHTING);
    if (lit)
        glEnable(GL_LIGHT0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    std::vector<CalIndex> faces;
    for (int mesh = 0; mesh < renderer->getMeshCount(); ++mesh) {
        for (int submesh = 0; submesh < renderer->getSubmeshCount(mesh); ++submesh) {
            if (!renderer->selectMeshSubmesh(mesh, submesh))
                continue;
            // Calls the given colour getter and scales its bytes to the range 0 to 1 that
            // glMaterialfv expects: 255 becomes 1.0, 51 becomes 0.2.
            auto color = [](CalRenderer *r, void (CalRenderer::*get)(unsigned char *)) {
                unsigned char bytes[4];
                (r->*get)(bytes);
                return std::array<float, 4>{bytes[0] / 255.0f, bytes[1] / 255.0f,
                                            bytes[2] / 255.0f, bytes[3] / 255.0f};
            };
            const auto ambient = color(renderer, &CalRenderer::getAmbientColor);
            const auto diffuse = color(renderer, &CalRenderer::getDiffuseColor);
            const auto specular = color(renderer, &CalRenderer::getSpecularColor);
            glMaterialfv(GL_FRONT, GL_AMBIENT, ambient.data());
            glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse.data());
            glMaterialfv(GL_FRONT, GL_SPECULAR, specular.data());
            glMaterialf(GL_FRONT, GL_SHININESS, 50.0f);
            // GL ignores materials without lighting, so the diffuse colour is passed as the plain
            // vertex colour.
            if (!lit)
                glColor4fv(diffuse.data());
            const int vertexCount = renderer->getVertexCount();
            const int faceCount = renderer->getFaceCount();
            // Sized by the first submesh drawn; a larger one grows them
            // rather than being written past their end.
            if (vertexCount > m_softVertexCapacity) {
                m_softVertices.reset(new float[size_t(vertexCount) * 3]);
                m_softNormals.reset(new float[size_t(vertexCount) * 3]);
                m_softTexCoords.reset(new float[size_t(vertexCount) * 2]);
                m_softVertexCapacity = vertexCount;
            }
            const bool shortIndices = vertexCount <= kMaxShortIndexedVertices;
            // The 16-bit array serves short indices alone, so it is not grown for a submesh drawn
            // with wide ones.
            if (shortIndices && faceCount > m_softFaceCapacity) {
                m_softFaces.reset(new uint16_t[size_t(faceCount) * 3]);
                m_softFaceCapacity = faceCount;
            }
            renderer->getVertices(m_softVertices.get());
            renderer->getNormals(m_softNormals.get());
            const int texCoordCount = renderer->getTextureCoordinates(0, m_softTexCoords.get());
            // Declared outside the loops so that its memory is reused from submesh to submesh. It
            // must hold three indices a face before getFaces writes into it.
            faces.resize(size_t(faceCount) * 3);
            renderer->getFaces(faces.data());
            if (shortIndices)
                for (size_t i = 0; i < faces.size(); ++i)
                    m_softFaces[i] = uint16_t(faces[i]);
            glVertexPointer(3, GL_FLOAT, 0, m_softVertices.get());
            glNormalPointer(GL_FLOAT, 0, m_softNormals.get());
            const bool textured = renderer->getMapCount() > 0 && texCoordCount > 0;
            if (textured) {
                glEnable(GL_TEXTURE_2D);
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                glTexCoordPointer(2, GL_FLOAT, 0, m_softTexCoords.get());
                // The material's ambient and diffuse now follow the current colour, and white
                // leaves the texture untinted under lighting. This overwrites the material set
                // above, which is why each submesh sets its own again.
                glEnable(GL_COLOR_MATERIAL);
                glColor3f(1.0f, 1.0f, 1.0f);
            }
            if (shortIndices)
                glDrawElements(GL_TRIANGLES, faceCount * 3, GL_UNSIGNED_SHORT, m_softFaces.get());
            else
                glDrawElements(GL_TRIANGLES, faceCount * 3, GL_UNSIGNED_INT, faces.data());
            if (textured) {
                glDisable(GL_COLOR_MATERIAL);
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                glDisable(GL_TEXTURE_2D);
            }
        }
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (lit) {
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHTING);
    }
    glDisable(GL_DEPTH_TEST);
    renderer->endRendering();
}

bool CSkinModel::PickBone(const Vector3D &origin, const Vector3D &direction, Vector3D &hit,
                          int &boneIndex) {
    if (!m_ready || !m_model)
        return false;
    CalSkeleton *skeleton = m_model->getSkeleton();
    // Moves the boxes to the current pose; without it the ray would be tested against an earlier
    // one. Origin and direction must be in the model's own coordinates, as the boxes are.
    skeleton->calculateBoundingBoxes();
    const std::vector<CalBone *> &bones = skeleton->getVectorBone();
    for (size_t bone = 0; bone < bones.size(); ++bone) {
        CalVector points[8];
        bones[bone]->getBoundingBox().computePoints(points);
        for (const auto &triangle : kBoxTriangles) {
            const Vector3D corners[3] = {ToVector(points[triangle[0]]),
                                         ToVector(points[triangle[1]]),
                                         ToVector(points[triangle[2]])};
            // The first triangle met ends the search, in the order of the skeleton's bones and of
            // kBoxTriangles; distances are not compared. `boneIndex` is set on a hit alone.
            if (RayTriangle(origin, direction, corners, hit)) {
                boneIndex = int(bone);
                return true;
            }
        }
    }
    return false;
}

void CSkinModel::DrawBoneBoxes(int selectedBone) {
    if (!m_ready || !m_model)
        return;
    CalSkeleton *skeleton = m_model->getSkeleton();
    skeleton->calculateBoundingBoxes();
    const std::vector<CalBone *> &bones = skeleton->getVectorBone();
    // One colour for each corner number, so that the order of computePoints can be seen on the
    // selected box.
    static constexpr float kCornerColours[8][3] = {{1, 0, 0},   {0, 1, 0},     {0, 0, 1},
                                                   {1, 1, 0},   {1, 0, 1},     {0, 1, 1},
                                                   {0.5f, 0.5f, 0}, {0, 0.5f, 0.5f}};
    for (size_t bone = 0; bone < bones.size(); ++bone) {
        CalVector points[8];
        bones[bone]->getBoundingBox().computePoints(points);
        glColor3f(1.0f, 1.0f, 1.0f);
        glBegin(GL_LINES);
        for (const auto &edge : kBoxEdges) {
            glVertex3f(points[edge[0]].x, points[edge[0]].y, points[edge[0]].z);
            glVertex3f(points[edge[1]].x, points[edge[1]].y, points[edge[1]].z);
        }
        glEnd();
        // Compared as int, so an index that matches no bone, such as -1, draws the plain boxes
        // without a selection.
        if (int(bone) != selectedBone)
            continue;
        glPointSize(5.0f);
        glBegin(GL_POINTS);
        for (int i = 0; i < 8; ++i) {
            glColor3fv(kCornerColours[i]);
            glVertex3f(points[i].x, points[i].y, points[i].z);
        }
        glEnd();
        glColor3f(1.0f, 0.0f, 0.0f);
        for (const auto &triangle : kBoxTriangles) {
            // A loop of its own for each triangle; a shared one would join the corners of
            // different triangles.
            glBegin(GL_LINE_LOOP);
            for (int corner : triangle)
                glVertex3f(points[corner].x, points[corner].y, points[corner].z);
            glEnd();
        }
    }
}

bool SkinningVertexProgram::Load() {
    if (!platform::gl::InitGlewForCurrentContext() || !GLEW_ARB_vertex_program ||
        !GLEW_ARB_vertex_buffer_object)
        return false;
    if (m_program != 0)
        return true;
    glGenProgramsARB(1, &m_program);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, m_program);
    // Errors left by earlier GL calls are used up first, since glGetError hands out one flag at a
    // time. Otherwise the check below could blame this program for them.
    while (glGetError() != GL_NO_ERROR) {
    }
    // The length leaves out the string's closing zero byte, which is not part of the program text.
    glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                       GLsizei(sizeof(kSkinningProgram) - 1), kSkinningProgram);
    // GL reports a program it cannot load with this error. The name is deleted and reset to 0, so
    // a later Load starts afresh, and a character given program 0 is drawn in software.
    if (glGetError() == GL_INVALID_OPERATION) {
        glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
        glDeleteProgramsARB(1, &m_program);
        m_program = 0;
        return false;
    }
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
    return true;
}

// Needs the context the program was made in to be current. A second call does nothing, and Load
// may create the program again afterwards.
void SkinningVertexProgram::Release() {
    if (m_program != 0)
        glDeleteProgramsARB(1, &m_program);
    m_program = 0;
}

void ReleaseSkinCoreModels() {
    // Reaches the calling thread's cache alone. Characters still hold the deleted pointers and
    // buffer names until their next Draw looks them up and builds the data again, so nothing may
    // use them in between.
    HardwareCache &cache = ThreadHardwareCache();
    for (auto &[name, entry] : cache.entries) {
        delete entry.model;
        glDeleteBuffersARB(CSkinModel::kBufferCount, entry.buffers);
    }
    cache.entries.clear();
}

// Counts the character names cached on the calling thread; other render threads have their own
// number.
size_t SkinHardwareCacheSize() {
    return ThreadHardwareCache().entries.size();
}
