#pragma once

// A tiny Cal3D character written with Cal3D's own writer, for the skinned
// model and character tests.

#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/TempFolder.h"

namespace test {

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// How the square of a character's mesh is made: a grid of cells × cells
// quads, its vertices after as many that no face uses, parked far off to the
// side (so a face index that wraps points there).
struct SquareMesh {
    int cells = 1;
    int unusedVertices = 0;
    int VertexCount() const { return unusedVertices + (cells + 1) * (cells + 1); }
    int FaceCount() const { return 2 * cells * cells; }
};

// A two-bone character saved with Cal3D's own writer: a root at the origin
// and a child 1 m above it; a 2 × 2 m square in the z = 0 plane, facing +z,
// skinned wholly to the child; one animation that slides the child 1 m
// along +x over its second; a red material.
struct CharacterChunks {
    std::vector<uint8_t> skeleton, animation, mesh, material;
    std::vector<std::filesystem::path> files;

    explicit CharacterChunks(const test::TempFolder &folder, int animationTracks = 1,
                             SquareMesh square = {}) {
        CalCoreSkeletonPtr skeleton = new CalCoreSkeleton();
        auto *root = new CalCoreBone("root");
        root->setCoreSkeleton(skeleton.get());
        root->setParentId(-1);
        const int rootId = skeleton->addCoreBone(root);
        skeleton->mapCoreBoneName(rootId, "root");
        auto *child = new CalCoreBone("child");
        child->setCoreSkeleton(skeleton.get());
        child->setParentId(rootId);
        child->setTranslation(CalVector(0, 0, 1));
        child->setTranslationBoneSpace(CalVector(0, 0, -1));
        const int childId = skeleton->addCoreBone(child);
        skeleton->mapCoreBoneName(childId, "child");
        root->addChildId(childId);
        skeleton->calculateState();

        CalCoreMeshPtr mesh = new CalCoreMesh();
        auto *submesh = new CalCoreSubmesh();
        submesh->reserve(square.VertexCount(), 1, square.FaceCount(), 0);
        submesh->setCoreMaterialThreadId(0);
        auto putVertex = [&](int index, float x, float y) {
            CalCoreSubmesh::Vertex vertex;
            vertex.position = CalVector(x, y, 0);
            vertex.normal = CalVector(0, 0, 1);
            vertex.collapseId = -1;
            vertex.faceCollapseCount = 0;
            vertex.vectorInfluence.push_back({childId, 1.0f});
            submesh->setVertex(index, vertex);
            submesh->setTextureCoordinate(index, 0, {x, y});
        };
        for (int i = 0; i < square.unusedVertices; ++i)
            putVertex(i, 100.0f, 100.0f);
        // Row by row from y = -1; each quad as two triangles turning as the
        // square's corners (-1, -1), (1, -1), (-1, 1), (1, 1) do in 0 1 2, 1 3 2.
        const int row = square.cells + 1;
        for (int y = 0; y < row; ++y)
            for (int x = 0; x < row; ++x)
                putVertex(square.unusedVertices + y * row + x, -1.0f + 2.0f * x / square.cells,
                          -1.0f + 2.0f * y / square.cells);
        int face = 0;
        for (int y = 0; y < square.cells; ++y) {
            for (int x = 0; x < square.cells; ++x) {
                const CalIndex v00 = CalIndex(square.unusedVertices + y * row + x);
                const CalIndex v10 = v00 + 1, v01 = v00 + CalIndex(row), v11 = v01 + 1;
                submesh->setFace(face++, {{v00, v10, v01}});
                submesh->setFace(face++, {{v10, v11, v01}});
            }
        }
        mesh->addCoreSubmesh(submesh);

        CalCoreAnimationPtr animation = new CalCoreAnimation();
        animation->setDuration(1.0f);
        for (int track = 0; track < animationTracks; ++track) {
            auto *coreTrack = new CalCoreTrack();
            coreTrack->create();
            coreTrack->setCoreBoneId(track == 0 ? childId : track % 2);
            for (int key = 0; key < 2; ++key) {
                auto *keyframe = new CalCoreKeyframe();
                keyframe->create();
                keyframe->setTime(float(key));
                keyframe->setTranslation(CalVector(float(key), 0, 1));
                keyframe->setRotation(CalQuaternion());
                coreTrack->addCoreKeyframe(keyframe);
            }
            animation->addCoreTrack(coreTrack);
        }

        CalCoreMaterialPtr material = new CalCoreMaterial();
        material->reserve(0);
        material->setAmbientColor({255, 255, 255, 255});
        material->setDiffuseColor({255, 0, 0, 255});
        material->setSpecularColor({0, 0, 0, 255});
        material->setShininess(0.0f);

        files = {folder / "c.csf", folder / "c.caf", folder / "c.cmf", folder / "c.crf"};
        EXPECT_TRUE(CalSaver::saveCoreSkeleton(files[0].string(), skeleton.get()));
        EXPECT_TRUE(CalSaver::saveCoreAnimation(files[1].string(), animation.get()));
        EXPECT_TRUE(CalSaver::saveCoreMesh(files[2].string(), mesh.get()));
        EXPECT_TRUE(CalSaver::saveCoreMaterial(files[3].string(), material.get()));
        this->skeleton = ReadBytes(files[0]);
        this->animation = ReadBytes(files[1]);
        this->mesh = ReadBytes(files[2]);
        this->material = ReadBytes(files[3]);
    }

    std::vector<std::vector<uint8_t>> Buffers() const { return {skeleton, animation, mesh, material}; }

    // A DXT1 texture chunk: GL format, width and height, then the blocks.
    static std::vector<uint8_t> Dxt1Chunk(int width, int height, uint32_t format = 0x83F0,
                                          size_t blockBytes = SIZE_MAX) {
        std::vector<uint8_t> chunk;
        for (uint32_t value : {format, uint32_t(width), uint32_t(height)})
            for (int i = 0; i < 4; ++i)
                chunk.push_back(uint8_t(value >> (8 * i)));
        if (blockBytes == SIZE_MAX)
            blockBytes = size_t(std::max(1, width / 4)) * std::max(1, height / 4) * 8;
        chunk.resize(chunk.size() + blockBytes, 0x11);
        return chunk;
    }

    // The character file: one byte, then the zlib stream of two unread
    // words, the sized texture, skeleton and mesh, and the material after a
    // size word.
    std::vector<uint8_t> ColFile(const std::vector<uint8_t> &texture) const {
        std::vector<uint8_t> inflated;
        auto put = [&](uint32_t value) {
            for (int i = 0; i < 4; ++i)
                inflated.push_back(uint8_t(value >> (8 * i)));
        };
        auto sized = [&](const std::vector<uint8_t> &chunk) {
            put(uint32_t(chunk.size()));
            inflated.insert(inflated.end(), chunk.begin(), chunk.end());
        };
        put(1);
        put(2);
        sized(texture);
        sized(skeleton);
        sized(mesh);
        sized(material);
        uLongf length = compressBound(uLong(inflated.size()));
        std::vector<uint8_t> file(1 + length);
        file[0] = 0x78;
        EXPECT_EQ(compress2(file.data() + 1, &length, inflated.data(), uLong(inflated.size()), 1),
                  Z_OK);
        file.resize(1 + length);
        return file;
    }
};

} // namespace test
