// Model imports and animated-model posing against their peers:
//   - an OBJ file of 10^4, 10^5 and 10^6 triangles imported through the OBJ
//     importer plug-in and CModel::SetModelFileName (mesh, bounds, buffers
//     flagged) against Assimp's aiImportFile of the same file with
//     triangulation, normals where missing and bounds (the plug-in's work);
//     a cache hit of the same name;
//   - CXObjectImptor::UpdateModelMesh of a 10,000-vertex, 30-bone mesh with
//     four weights a vertex (30 channels evaluated) against Cal3D's software
//     skinning (CalModel::update + CalRenderer::getVertices) of the same mesh
//     and skeleton with one animation of 30 tracks.
// Every call's result is checked: a failed import would look fast.

#include <benchmark/benchmark.h>

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "models/CModel.h"
#include "models/CModelMesh.h"
#include "models/CXObjectImptor.h"
#include "models/FileImporterManager.h"
#include "models/PluginManager.h"
#include "models/XModelAnimator.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Triangles of the grid made for `triangles`: whole rows of quads.
long GridTriangles(long triangles) {
    // The side is rounded, so the count differs a little from the request: 10,000 gives a side of
    // 71 and 10,082 triangles. GridFile must use the same formula, or the import checks fail.
    const long side = std::lround(std::sqrt(double(triangles) / 2.0));
    return 2 * side * side;
}

// A grid of quads, two triangles each, with normals and coordinates.
fs::path GridFile(long triangles) {
    // Folder and map last until the process ends, so each size is written once and both importers
    // read the same file.
    static test::TempFolder folder;
    static std::map<long, fs::path> made;
    auto found = made.find(triangles);
    if (found != made.end())
        return found->second;
    const long side = std::lround(std::sqrt(double(triangles) / 2.0));
    const fs::path path = folder / ("grid" + std::to_string(triangles) + ".obj");
    std::ofstream out(path);
    out << "vn 0 0 1\n";
    // Every position is followed by its texture coordinate, so one index serves both in the faces.
    // A side of 71 gives 72 * 72 = 5,184 of each.
    for (long y = 0; y <= side; ++y)
        for (long x = 0; x <= side; ++x)
            out << "v " << x << ' ' << y << " 0\nvt " << double(x) / side << ' ' << double(y) / side
                << '\n';
    for (long y = 0; y < side; ++y) {
        for (long x = 0; x < side; ++x) {
            // OBJ indices start at 1. With a side of 71 the first quad has a = 1, b = 2, c = 73, d
            // = 74, and is written a, b, d, c: counter-clockwise, in agreement with the normal
            // along +z.
            const long a = y * (side + 1) + x + 1, b = a + 1, c = a + side + 1, d = c + 1;
            out << "f " << a << '/' << a << "/1 " << b << '/' << b << "/1 " << d << '/' << d
                << "/1 " << c << '/' << c << "/1\n";
        }
    }
    made[triangles] = path;
    // The stream is closed and flushed as the function returns, before a caller opens the file.
    return path;
}

// The OBJ plug-in, loaded once and served through a registry of the
// benchmark's own.
bool PluginReady() {
    // The lambda runs once and its answer is kept, a failure too. The registry is static because
    // the installed pointer must stay valid afterwards, and it is installed before the plug-in
    // loads.
    static const bool ready = [] {
        static PluginManager registry;
        PluginManager::Install(&registry);
        return FileImporterManager::Instance().loadPlugin(fs::absolute(OBJ_PLUGIN).wstring()) == 0;
    }();
    return ready;
}

void BM_ObjImportThroughPlugin(benchmark::State &state) {
    if (!PluginReady()) {
        state.SkipWithError("no OBJ plug-in");
        return;
    }
    const std::wstring path = GridFile(state.range(0)).wstring();
    // The imported mesh has separate corners for each triangle: 10,082 triangles give 30,246
    // corners and 90,738 position values.
    const long corners = 3 * GridTriangles(state.range(0));
    for (auto _ : state) {
        CModel model;
        if (model.SetModelFileName(path) != 0 || !model.GetModelMesh() ||
            model.GetModelMesh()->positions.GetCount() != 3 * corners) {
            state.SkipWithError("import failed");
            return;
        }
        benchmark::DoNotOptimize(model.GetModelMesh()->positions.GetCount());
        // Clean-up is kept out of the time. Without clearing the caches, the next pass would find
        // the name there and measure a cache hit instead of an import.
        state.PauseTiming();
        model.Release();
        CModel::ClearStaticCaches();
        state.ResumeTiming();
    }
    state.counters["triangles"] = double(state.range(0));
}
BENCHMARK(BM_ObjImportThroughPlugin)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

void BM_ObjImportAssimp(benchmark::State &state) {
    const std::string path = GridFile(state.range(0)).string();
    const long triangles = GridTriangles(state.range(0));
    // The work the plug-in does too: triangles, a normal for every corner
    // (the face's where the file gives none) and the bounds.
    const unsigned steps =
        aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_GenBoundingBoxes;
    for (auto _ : state) {
        const aiScene *scene = aiImportFile(path.c_str(), steps);
        // Beyond success, the scene must hold one mesh with exactly the grid's triangles and
        // normals, so that a partial import is not timed as a full one.
        if (!scene || scene->mNumMeshes != 1 || long(scene->mMeshes[0]->mNumFaces) != triangles ||
            !scene->mMeshes[0]->mNormals) {
            if (scene)
                aiReleaseImport(scene);
            state.SkipWithError("Assimp import failed");
            return;
        }
        benchmark::DoNotOptimize(scene->mMeshes[0]->mNumFaces);
        aiReleaseImport(scene);
    }
    state.counters["triangles"] = double(state.range(0));
}
BENCHMARK(BM_ObjImportAssimp)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ObjCacheHit(benchmark::State &state) {
    if (!PluginReady()) {
        state.SkipWithError("no OBJ plug-in");
        return;
    }
    const std::wstring path = GridFile(10000).wstring();
    // This import, outside the timed loop, fills the cache. The model stays alive through the
    // loop, so its mesh is still held while the other model asks for the same name.
    CModel first;
    if (first.SetModelFileName(path) != 0) {
        state.SkipWithError("import failed");
        return;
    }
    CModel model;
    for (auto _ : state) {
        if (model.SetModelFileName(path) != 0) {
            state.SkipWithError("cache hit failed");
            return;
        }
        benchmark::DoNotOptimize(model.GetModelMesh());
    }
    // Both models let go before the caches are cleared, and a later import benchmark starts with
    // nothing cached.
    model.Release();
    first.Release();
    CModel::ClearStaticCaches();
}
BENCHMARK(BM_ObjCacheHit)->Unit(benchmark::kMicrosecond);

constexpr int kVertices = 10000;
constexpr int kBones = 30;
constexpr int kWeights = 4;

// Vertex v's bones: v % 30 and the three after it, weights 0.4 0.3 0.2 0.1.
int BoneOf(int v, int k) {
    // The bones wrap round: vertex 28 uses 28, 29, 0 and 1.
    return (v + k) % kBones;
}
// The weights add up to 1, so the blend needs no normalising.
constexpr float kWeightOf[kWeights] = {0.4f, 0.3f, 0.2f, 0.1f};

double Coordinate(int v, int axis) {
    // Computed from the indices alone, within -10 to 10, so both skinners get the same vertices.
    return std::sin(v * 0.37 + axis) * 10.0;
}

// Bone b turns about z by an angle that grows with time, keys every tick.
double KeyAngle(int bone, int key) {
    // In radians: bone 0 reaches 0.29 at the last key, bone 29 reaches 8.7, more than a full turn.
    return 0.01 * (bone + 1) * key;
}
// Keys 0 to 29 at 30 ticks a second, so the last one lies at 29/30 s of a one-second animation.
constexpr int kKeys = 30;

// Builds by hand the tree an import would leave: a root with 30 child nodes, one skinned mesh and
// one animation. The node, the mesh bone and the channel for bone b carry the same name. The
// caller owns the returned object and deletes it.
CXObjectImptor *SkinnedTree() {
    auto *source = new CXObjectImptor;
    source->root = new CNode;
    source->root->name = "root";
    source->root->childCount = kBones;
    source->root->children = new CNode *[kBones];
    for (int b = 0; b < kBones; ++b) {
        source->root->children[b] = new CNode;
        source->root->children[b]->name = "b" + std::to_string(b);
    }
    auto *mesh = new CMesh;
    mesh->vertexCount = kVertices;
    mesh->positions = new double[3 * kVertices];
    for (int v = 0; v < kVertices; ++v)
        for (int a = 0; a < 3; ++a)
            mesh->positions[3 * v + a] = Coordinate(v, a);
    mesh->boneCount = kBones;
    mesh->bones = new CBone *[kBones];
    for (int b = 0; b < kBones; ++b) {
        mesh->bones[b] = new CBone;
        mesh->bones[b]->name = "b" + std::to_string(b);
    }
    mesh->weights = new float *[kVertices];
    for (int v = 0; v < kVertices; ++v) {
        // Each vertex has a full row of 30 weights. The parentheses set them to zero; without them
        // the 26 weights not written below would be indeterminate.
        mesh->weights[v] = new float[kBones]();
        for (int k = 0; k < kWeights; ++k)
            mesh->weights[v][BoneOf(v, k)] = kWeightOf[k];
    }
    // Integer division gives 3,333 triangles over 9,999 vertices. The last vertex belongs to no
    // face but is still skinned.
    mesh->faceCount = kVertices / 3;
    mesh->faces = new CFace[size_t(mesh->faceCount)];
    for (int f = 0; f < mesh->faceCount; ++f) {
        mesh->faces[f].indexCount = 3;
        mesh->faces[f].indices = new int[3]{3 * f, 3 * f + 1, 3 * f + 2};
    }
    source->root->meshCount = 1;
    source->root->meshes = new CMesh *[1] { mesh };
    auto *animation = new CAnimation;
    animation->ticksPerSecond = 30.0;
    animation->duration = kKeys;
    animation->channelCount = kBones;
    animation->channels = new CNodeAnimation *[kBones];
    for (int b = 0; b < kBones; ++b) {
        auto *channel = animation->channels[b] = new CNodeAnimation;
        channel->nodeName = "b" + std::to_string(b);
        channel->rotationKeyCount = kKeys;
        channel->rotationKeys = new XQuaternionKey[kKeys];
        for (int k = 0; k < kKeys; ++k) {
            // A quaternion takes half the angle: a turn about z is (cos half, 0, 0, sin half),
            // here with w first after the key's time. Bone 0 at key 10 turns 0.1 radians, so half
            // is 0.05.
            const double half = KeyAngle(b, k) / 2.0;
            channel->rotationKeys[k] = {double(k), std::cos(half), 0.0, 0.0, std::sin(half)};
        }
    }
    source->animationCount = 1;
    source->animations = new CAnimation *[1] { animation };
    // The player comes last because it is given the source, whose nodes and animation are complete
    // by now.
    source->player = new XModelAnimator(source, 0);
    return source;
}

void BM_UpdateModelMesh(benchmark::State &state) {
    CXObjectImptor *source = SkinnedTree();
    CModelMesh mesh;
    // The mesh is set up once outside the timed loop, which then only poses it.
    source->InitModelMesh(&mesh);
    double seconds = 0.0;
    for (auto _ : state) {
        seconds += 1.0 / 60.0;
        // The time advances a sixtieth per pass and wraps at 1, so long runs keep cycling through
        // the keys and do not rest at the end.
        source->player->SetTime(std::fmod(seconds, 1.0));
        source->UpdateModelMesh(&mesh);
        benchmark::DoNotOptimize(mesh.positions.GetPointer());
    }
    // Three values per vertex, 30,000 in all; a shorter result would mean less work was timed.
    if (mesh.positions.GetCount() != 3 * kVertices)
        state.SkipWithError("wrong vertex count");
    mesh.Release();
    delete source;
}
BENCHMARK(BM_UpdateModelMesh)->Unit(benchmark::kMicrosecond);

void BM_Cal3DSkinning(benchmark::State &state) {
    CalCoreModel core("bench");
    auto *skeleton = new CalCoreSkeleton;
    for (int b = 0; b < kBones; ++b) {
        auto *bone = new CalCoreBone("b" + std::to_string(b));
        // No bone has a parent, so rotations do not chain, like the flat row of children in
        // SkinnedTree.
        bone->setParentId(-1);
        bone->setTranslation(CalVector(0, 0, 0));
        bone->setRotation(CalQuaternion(0, 0, 0, 1));
        bone->setTranslationBoneSpace(CalVector(0, 0, 0));
        // Identity, with w last. With the zero translation above it makes bone space equal to
        // model space, so the vertices need no offset before they are skinned.
        bone->setRotationBoneSpace(CalQuaternion(0, 0, 0, 1));
        bone->setCoreSkeleton(skeleton);
        const int id = skeleton->addCoreBone(bone);
        skeleton->mapCoreBoneName(id, bone->getName());
    }
    // Called once every bone is in the skeleton, as it computes the state of the bones present.
    skeleton->calculateState();
    core.setCoreSkeleton(skeleton);
    auto *animation = new CalCoreAnimation;
    animation->setDuration(1.0f);
    for (int b = 0; b < kBones; ++b) {
        auto *track = new CalCoreTrack;
        track->create();
        track->setCoreBoneId(b);
        for (int k = 0; k < kKeys; ++k) {
            auto *key = new CalCoreKeyframe;
            key->create();
            // Cal3D keys are in seconds: key k at k / 30 matches tick k at 30 ticks a second.
            key->setTime(float(k) / 30.0f);
            key->setTranslation(CalVector(0, 0, 0));
            const float half = float(KeyAngle(b, k) / 2.0);
            // The same half angle as in SkinnedTree, but CalQuaternion takes x, y, z, w, so the
            // cosine goes last.
            key->setRotation(CalQuaternion(0, 0, std::sin(half), std::cos(half)));
            track->addCoreKeyframe(key);
        }
        animation->addCoreTrack(track);
    }
    const int animationId = core.addCoreAnimation(animation);
    auto *mesh = new CalCoreMesh;
    auto *submesh = new CalCoreSubmesh;
    // Room for the vertices and faces must exist before setVertex and setFace fill it by index.
    // The two zeros leave out texture coordinates and springs.
    submesh->reserve(kVertices, 0, kVertices / 3, 0);
    for (int v = 0; v < kVertices; ++v) {
        CalCoreSubmesh::Vertex vertex;
        vertex.position =
            CalVector(float(Coordinate(v, 0)), float(Coordinate(v, 1)), float(Coordinate(v, 2)));
        vertex.normal = CalVector(0, 0, 1);
        // No vertex collapses into another, so the mesh keeps all its vertices and faces.
        vertex.collapseId = -1;
        vertex.faceCollapseCount = 0;
        for (int k = 0; k < kWeights; ++k)
            vertex.vectorInfluence.push_back({BoneOf(v, k), kWeightOf[k]});
        submesh->setVertex(v, vertex);
    }
    for (int f = 0; f < kVertices / 3; ++f) {
        CalCoreSubmesh::Face face;
        face.vertexId[0] = CalIndex(3 * f);
        face.vertexId[1] = CalIndex(3 * f + 1);
        face.vertexId[2] = CalIndex(3 * f + 2);
        submesh->setFace(f, face);
    }
    mesh->addCoreSubmesh(submesh);
    const int meshId = core.addCoreMesh(mesh);
    // Declared after core, so it is destroyed first, while the core model it refers to still
    // exists.
    CalModel model(&core);
    // The cycle starts at full weight with no fade-in, so the first timed pass already blends the
    // whole animation.
    if (!model.attachMesh(meshId) || !model.getMixer()->blendCycle(animationId, 1.0f, 0.0f)) {
        state.SkipWithError("Cal3D set-up failed");
        return;
    }
    std::vector<float> vertices(3 * kVertices);
    for (auto _ : state) {
        // The same sixtieth of a second per pass as in BM_UpdateModelMesh.
        model.update(1.0f / 60.0f);
        CalRenderer *renderer = model.getRenderer();
        renderer->beginRendering();
        // getVertices works on the selected submesh, so the selection has to come first.
        renderer->selectMeshSubmesh(0, 0);
        const int count = renderer->getVertices(vertices.data());
        renderer->endRendering();
        // Checked on each pass, after endRendering, so the early return leaves no rendering open.
        if (count != kVertices) {
            state.SkipWithError("Cal3D drew a wrong count");
            return;
        }
        benchmark::DoNotOptimize(vertices.data());
    }
}
BENCHMARK(BM_Cal3DSkinning)->Unit(benchmark::kMicrosecond);

} // namespace
