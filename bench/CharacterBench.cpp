// Skinned characters per 16.7 ms frame on llvmpipe: a character of 1,600
// vertices and 3,042 triangles on a chain of 20 bones (two bones a vertex),
// its 20-track animation cycling, updated and drawn once a frame
//   - as a CCharacter read from its COL file, skinned on the graphics card
//     by the window's vertex program (arg 1) or by Cal3D's software
//     renderer (arg 0), the mixer stepped every 40 ms of the frame clock;
//   - against Cal3D's own loop on the same core model: CalModel::update of
//     40 ms, CalRenderer's vertices, normals and faces, one glDrawElements.
// The figure is "characters/frame": how many such characters fit in a
// 60 Hz frame.
//
// Run: build-release/bench/orbelune_bench --benchmark_filter=Character
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <GL/glu.h>
#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/FrameValues.h"
#include "models/CCharacter.h"
#include "models/CModel.h"
#include "models/CSkinModel.h"
#include "support/OffscreenTarget.h"
#include "support/TempFolder.h"

namespace {

// 40 x 40 gives the 1,600 vertices, and 39 x 39 cells of two triangles give the 3,042 faces.
constexpr int kSide = 40;   // vertices along each side of the sheet
constexpr int kBones = 20;  // a chain along y
constexpr int kTarget = 256;
constexpr double kFrameSeconds = 1.0 / 60.0;

// A file that cannot be opened yields an empty vector, not an error.
std::vector<uint8_t> ReadBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The character's four Cal3D files and its COL file, made once.
struct BenchCharacter {
    test::TempFolder folder;
    // The order is fixed: the constructor, WriteColFile and the Cal3D loop all pick files by
    // index.
    std::vector<std::string> files; // skeleton, animation, mesh, material
    std::wstring colFile;
    // The saved animation file's bytes, kept apart because the COL file has no animation chunk;
    // the CCharacter benchmark registers them through CharacterActions.
    std::vector<uint8_t> animation;
    bool valid = false;

    // Builds the core objects in memory, saves them with CalSaver, then packs the saved files into
    // the COL file, so both benchmarks load the same data. Any failure leaves valid false, which
    // each benchmark checks before it uses a file.
    BenchCharacter() {
        CalCoreSkeletonPtr skeleton = new CalCoreSkeleton();
        int parent = -1;
        for (int b = 0; b < kBones; ++b) {
            auto *bone = new CalCoreBone("b" + std::to_string(b));
            bone->setCoreSkeleton(skeleton.get());
            // Set before the bone is added: addCoreBone takes a bone with parent -1 as a root, and
            // calculateState starts from the roots.
            bone->setParentId(parent);
            // Each bone 0.1 m along y from its parent; the first at y = -1.
            bone->setTranslation(CalVector(0, b == 0 ? -1.0f : 0.1f, 0));
            bone->setRotation(CalQuaternion());
            // The inverse of the bone's rest position, which takes a vertex from model space into
            // the bone's own. Bone 5 rests at y = -1 + 5 * 0.1 = -0.5, so its offset is +0.5.
            bone->setTranslationBoneSpace(CalVector(0, 1.0f - 0.1f * b, 0));
            bone->setRotationBoneSpace(CalQuaternion());
            const int id = skeleton->addCoreBone(bone);
            skeleton->mapCoreBoneName(id, "b" + std::to_string(b));
            // The link is needed in both directions: calculateState descends through the child
            // ids, so a bone its parent does not list would never get its absolute position.
            if (parent >= 0)
                skeleton->getCoreBone(parent)->addChildId(id);
            parent = id;
        }
        skeleton->calculateState();

        CalCoreMeshPtr mesh = new CalCoreMesh();
        auto *submesh = new CalCoreSubmesh();
        const int vertices = kSide * kSide, faces = (kSide - 1) * (kSide - 1) * 2;
        // Sizes the arrays that setVertex, setTextureCoordinate and setFace then fill by index:
        // one set of texture coordinates and no springs.
        submesh->reserve(vertices, 1, faces, 0);
        submesh->setCoreMaterialThreadId(0);
        for (int row = 0; row < kSide; ++row)
            for (int column = 0; column < kSide; ++column) {
                const float x = -1.0f + 2.0f * column / (kSide - 1);
                const float y = -1.0f + 2.0f * row / (kSide - 1);
                CalCoreSubmesh::Vertex vertex;
                vertex.position = CalVector(x, y, 0);
                vertex.normal = CalVector(0, 0, 1);
                // No vertex collapses into another, so the sheet has no coarser level of detail.
                vertex.collapseId = -1;
                vertex.faceCollapseCount = 0;
                // Spreads the 40 rows over the bone pairs from bottom to top: row 0 gets bones 0
                // and 1, row 20 gets 20 * 19 / 40 = 9 and 10, row 39 gets 18 and 19. The limit of
                // kBones - 2 keeps bone + 1 a valid id for other sizes of sheet. The two weights
                // must add up to 1.
                const int bone = std::min(kBones - 2, row * (kBones - 1) / kSide);
                vertex.vectorInfluence.push_back({bone, 0.5f});
                vertex.vectorInfluence.push_back({bone + 1, 0.5f});
                const int index = row * kSide + column;
                submesh->setVertex(index, vertex);
                submesh->setTextureCoordinate(index, 0, {(x + 1) / 2, (y + 1) / 2});
            }
        int face = 0;
        for (int row = 0; row + 1 < kSide; ++row)
            for (int column = 0; column + 1 < kSide; ++column) {
                // The cell's corners in the row-major numbering used for the vertices. The first
                // cell has a = 0, b = 1, c = 40, d = 41, giving (0, 1, 40) and (1, 41, 40), both
                // counter-clockwise seen from +z, the side the normals face.
                const int a = row * kSide + column, b = a + 1, c = a + kSide, d = c + 1;
                submesh->setFace(face++, {{a, b, c}});
                submesh->setFace(face++, {{b, d, c}});
            }
        mesh->addCoreSubmesh(submesh);

        // Every bone sways about x, a quarter second a key.
        CalCoreAnimationPtr animation = new CalCoreAnimation();
        animation->setDuration(1.0f);
        for (int b = 0; b < kBones; ++b) {
            auto *track = new CalCoreTrack();
            track->create();
            track->setCoreBoneId(b);
            // Five keys cover the one second from 0 to 1.0. The last is a full turn of the sine
            // after the first, so both hold the same pose and the cycle repeats without a jump.
            for (int key = 0; key <= 4; ++key) {
                auto *keyframe = new CalCoreKeyframe();
                keyframe->create();
                keyframe->setTime(0.25f * key);
                // A track gives the bone's whole position relative to its parent, not an offset
                // from rest, so the skeleton's translation is repeated here; zeros would collapse
                // the chain.
                keyframe->setTranslation(CalVector(0, b == 0 ? -1.0f : 0.1f, 0));
                // Half the angle, as a quaternion takes it: the sway reaches 0.1 radians either
                // way, and each bone runs 0.3 radians of phase ahead of its parent, so the chain
                // ripples.
                const float half = 0.05f * std::sin(1.5707964f * key + 0.3f * b);
                keyframe->setRotation(CalQuaternion(std::sin(half), 0, 0, std::cos(half)));
                track->addCoreKeyframe(keyframe);
            }
            animation->addCoreTrack(track);
        }

        CalCoreMaterialPtr material = new CalCoreMaterial();
        material->reserve(0);
        material->setAmbientColor({255, 255, 255, 255});
        material->setDiffuseColor({200, 60, 40, 255});
        material->setSpecularColor({0, 0, 0, 255});
        material->setShininess(0.0f);

        files = {(folder / "c.csf").string(), (folder / "c.caf").string(),
                 (folder / "c.cmf").string(), (folder / "c.crf").string()};
        valid = CalSaver::saveCoreSkeleton(files[0], skeleton.get()) &&
                CalSaver::saveCoreAnimation(files[1], animation.get()) &&
                CalSaver::saveCoreMesh(files[2], mesh.get()) &&
                CalSaver::saveCoreMaterial(files[3], material.get());
        if (!valid)
            return;
        this->animation = ReadBytes(files[1]);
        valid = WriteColFile();
    }

    // One byte, then the zlib stream of two unread words and the sized
    // chunks: a 64 x 64 DXT1 texture, the skeleton, the mesh, the material.
    bool WriteColFile() {
        std::vector<uint8_t> inflated;
        // Appends a word low byte first, whatever the machine's own byte order: 64 becomes 40 00
        // 00 00 in hexadecimal.
        auto put = [&](uint32_t value) {
            for (int i = 0; i < 4; ++i)
                inflated.push_back(uint8_t(value >> (8 * i)));
        };
        auto sized = [&](const std::vector<uint8_t> &chunk) {
            put(uint32_t(chunk.size()));
            inflated.insert(inflated.end(), chunk.begin(), chunk.end());
        };
        std::vector<uint8_t> texture;
        for (uint32_t value : {0x83F0u, 64u, 64u})
            for (int i = 0; i < 4; ++i)
                texture.push_back(uint8_t(value >> (8 * i)));
        // DXT1 stores each block of 4 x 4 pixels in 8 bytes, so 64 x 64 pixels take 16 * 16 * 8 =
        // 2048 bytes; with the three words before them the chunk is 2060 bytes long.
        texture.resize(texture.size() + 16 * 16 * 8, 0x5A);
        put(1);
        put(2);
        sized(texture);
        sized(ReadBytes(files[0]));
        sized(ReadBytes(files[2]));
        sized(ReadBytes(files[3]));
        // The worst-case size going in; compress2 replaces it with the real one, to which the file
        // is then cut. The leading byte lies outside the stream, hence the 1 + in both sizes.
        uLongf length = compressBound(uLong(inflated.size()));
        std::vector<uint8_t> file(1 + length);
        file[0] = 0x78;
        if (compress2(file.data() + 1, &length, inflated.data(), uLong(inflated.size()), 1) != Z_OK)
            return false;
        file.resize(1 + length);
        const std::filesystem::path path = folder / "bench.col";
        // The temporary stream is flushed and closed at the end of this statement, before the path
        // is handed to a reader.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
        colFile = path.wstring();
        return true;
    }
};

// Built on the first call, which both benchmarks make before their timed loops, and shared from
// then on. A failed build is not tried again.
BenchCharacter &Character() {
    static BenchCharacter character;
    return character;
}

// Needs a current context. The view is 4 units wide on 256 pixels, or 64 pixels a unit: a sheet 2
// units across, seen face on, covers about 128 x 128 pixels, a quarter of the target. The eye must
// stay between 1 and 100 units from what it looks at.
void ViewTheSheet(const double eye[3], const double up[3]) {
    glViewport(0, 0, kTarget, kTarget);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -2, 2, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(eye[0], eye[1], eye[2], 0, 0, 0, up[0], up[1], up[2]);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ReportCharacters(benchmark::State &state) {
    // kIsRate divides by the elapsed time, leaving frame length over time per iteration: at 1 ms a
    // character the counter reads about 16.7.
    state.counters["characters/frame"] = benchmark::Counter(
        kFrameSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Arg 1: the vertex program; 0: software skinning.
void BM_CharacterUpdateAndDraw(benchmark::State &state) {
    // Declared first so that it is destroyed last: everything below that owns GL objects needs its
    // context.
    test::OffscreenTarget target(kTarget, kTarget);
    BenchCharacter &file = Character();
    if (!target.IsValid() || !file.valid) {
        state.SkipWithError("no GL context or no character file");
        return;
    }
    const bool hardware = state.range(0) == 1;
    SkinningVertexProgram program;
    if (hardware && !program.Load()) {
        state.SkipWithError("the skinning program does not load");
        return;
    }
    CharacterActions::Set(0, file.animation);
    {
        // Up is the direction of the place (+x); looked at from further out.
        CCharacter character(kmt::Vector3D(10.0, 0.0, 0.0), file.colFile, 1.0, HeightAbsolute,
                             L"", hardware ? program.Get() : 0u);
        if (character.SetFileName(file.colFile) != 0 || !character.GetSkinModel()) {
            state.SkipWithError("the character does not load");
            return;
        }
        const double eye[3] = {30, 0, 0}, up[3] = {0, 0, 1};
        // An artificial clock in milliseconds, so the animation moves on by the same step however
        // long a frame takes. At 40 ms a step, the one-second cycle spans 25 iterations.
        uint32_t clock = 1000;
        g_frameTime() = clock;
        ViewTheSheet(eye, up);
        // One untimed draw keeps the cost of first use out of the figures and gives the check
        // below something to count.
        character.Draw();
        glFinish();
        CSkinModel &skin = *character.GetSkinModel();
        // The value is the opaque black of the clear colour. At least 6,553 of the 65,536 pixels
        // must differ from it, or the benchmark would be timing an empty picture.
        if (target.CountPixelsOtherThan(0x000000FFu) < kTarget * kTarget / 10 ||
            (hardware && !skin.IsHardwareAllowed())) {
            state.SkipWithError("the character drew nothing, or not on the chosen path");
            return;
        }
        for (auto _ : state) {
            clock += 40;
            g_frameTime() = clock;
            ViewTheSheet(eye, up);
            character.Draw();
            // GL may only queue the commands; waiting here makes each iteration pay for its own
            // frame.
            glFinish();
        }
        if (glGetError() != GL_NO_ERROR)
            state.SkipWithError("GL error during the frames");
        // Released while the context is current and before the program and the shared models it
        // draws with, which go only after the character itself has left its scope.
        character.Release();
    }
    ReportCharacters(state);
    state.SetLabel(hardware ? "vertex program" : "software skinning");
    if (hardware)
        program.Release();
    ReleaseSkinCoreModels();
    CharacterActions::Clear();
    CModel::ClearStaticCaches();
}
BENCHMARK(BM_CharacterUpdateAndDraw)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Cal3D's own loop over the same files.
void BM_Cal3DCharacterLoop(benchmark::State &state) {
    test::OffscreenTarget target(kTarget, kTarget);
    BenchCharacter &file = Character();
    if (!target.IsValid() || !file.valid) {
        state.SkipWithError("no GL context or no character file");
        return;
    }
    CalCoreModel core("bench");
    // The skeleton comes first, as Cal3D checks animations and meshes against it. It reports
    // success as a bool, the other loaders as an id that is negative on failure.
    if (!core.loadCoreSkeleton(file.files[0]) || core.loadCoreAnimation(file.files[1]) < 0 ||
        core.loadCoreMesh(file.files[2]) < 0 || core.loadCoreMaterial(file.files[3]) < 0) {
        state.SkipWithError("Cal3D cannot load the character");
        return;
    }
    // Thread 0 is the one the submesh names; in set 0 it leads to material 0. setMaterialSet below
    // must follow attachMesh, because it reaches only meshes already attached.
    core.createCoreMaterialThread(0);
    core.setCoreMaterialId(0, 0, 0);
    CalModel model(&core);
    model.attachMesh(0);
    model.setMaterialSet(0);
    // Full weight with no fade-in, so the cycle acts in full from the first update.
    model.getMixer()->blendCycle(0, 1.0f, 0.0f);
    std::vector<float> vertices, normals;
    std::vector<CalIndex> faces;
    // One whole frame: step the animation, skin on the CPU, draw from client memory. Returns false
    // only when the renderer cannot begin.
    auto frame = [&] {
        model.update(0.040f);
        CalRenderer *renderer = model.getRenderer();
        if (!renderer->beginRendering())
            return false;
        glEnable(GL_DEPTH_TEST);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        for (int mesh = 0; mesh < renderer->getMeshCount(); ++mesh)
            for (int submesh = 0; submesh < renderer->getSubmeshCount(mesh); ++submesh) {
                if (!renderer->selectMeshSubmesh(mesh, submesh))
                    continue;
                unsigned char diffuse[4];
                renderer->getDiffuseColor(diffuse);
                glColor4ubv(diffuse);
                // The vectors live outside the lambda, so after the first frame they keep their
                // capacity and the timed loop does not allocate for them. GL reads them during
                // glDrawElements, so they must not be resized between the pointer calls and the
                // draw.
                vertices.resize(size_t(renderer->getVertexCount()) * 3);
                normals.resize(vertices.size());
                faces.resize(size_t(renderer->getFaceCount()) * 3);
                renderer->getVertices(vertices.data());
                renderer->getNormals(normals.data());
                renderer->getFaces(faces.data());
                glVertexPointer(3, GL_FLOAT, 0, vertices.data());
                glNormalPointer(GL_FLOAT, 0, normals.data());
                glDrawElements(GL_TRIANGLES, GLsizei(faces.size()),
                               sizeof(CalIndex) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                               faces.data());
            }
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        renderer->endRendering();
        return true;
    };
    // Here the sheet stays in the mesh's own coordinates, in the xy plane facing +z, so the eye
    // stands on that axis with y up.
    const double eye[3] = {0, 0, 30}, up[3] = {0, 1, 0};
    ViewTheSheet(eye, up);
    // The comma makes the drawing finish before the pixels are counted. This frame is untimed and
    // applies the same one-tenth threshold as the CCharacter benchmark.
    if (!frame() || (glFinish(), target.CountPixelsOtherThan(0x000000FFu) < kTarget * kTarget / 10)) {
        state.SkipWithError("Cal3D's loop drew nothing");
        return;
    }
    for (auto _ : state) {
        ViewTheSheet(eye, up);
        frame();
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error during the frames");
    ReportCharacters(state);
    state.SetLabel("Cal3D update, CalRenderer, one draw");
}
BENCHMARK(BM_Cal3DCharacterLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
