/*
 * Gives model tests importers that need no real model format: both ignore the file they are handed
 * and build the same cube in code, one as a flat static mesh, the other as a node tree. A scope
 * object registers chosen importers with the process-wide manager and swaps in a plug-in registry
 * of its own, then undoes both when it ends. It passes the manager plain pointers, so an importer
 * must be declared before its scope and so outlive it.
 */
#pragma once

#include <atomic>
#include <string>

#include "models/CModelMesh.h"
#include "models/CXObjectImptor.h"
#include "models/FileImporterManager.h"
#include "models/IFileImporter.h"
#include "models/PluginManager.h"
#include "models/CModel.h"

namespace test {

// The twelve triangles of the cube (lo, lo, lo)-(hi, hi, hi), corners in
// the order x, y, z bits of the index.
inline void CubeCorner(int i, float lo, float hi, float *out) {
    // Index 5 is binary 101, so x and z are high and y is low: (hi, lo, hi).
    out[0] = (i & 1) ? hi : lo;
    out[1] = (i & 2) ? hi : lo;
    out[2] = (i & 4) ? hi : lo;
}
// Each row runs counterclockwise round its face seen from outside, so the fans built from it face
// outwards. Row two, 4 5 7 6, is the face at z = hi.
inline constexpr int kCubeFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

// A static importer of the extension `ext`: the unit cube (10, 10, 10)-
// (11, 11, 11) with radius 0.5, counting its imports.
class CubeImporter : public IFileImporter {
public:
    explicit CubeImporter(std::wstring ext) : m_ext(std::move(ext)) {}
    std::wstring getExtension() const override { return m_ext; }
    int importStatic(const std::wstring &, CModelMesh **mesh) override {
        ++imports;
        *mesh = MakeCube(10.0f, 11.0f);
        return 0;
    }
    // Answers 5 and leaves the out pointer untouched, so this importer yields static meshes only.
    int importAnimated(const std::wstring &, CXObjectImptor **) override { return 5; }

    static CModelMesh *MakeCube(float lo, float hi) {
        auto *mesh = new CModelMesh;
        std::vector<float> positions, normals;
        for (const auto &face : kCubeFaces) {
            // Fans each quad into corners 0, 1, 2 and then 0, 2, 3. Corners are repeated rather
            // than indexed: 6 faces x 2 triangles x 3 corners = 36 vertices.
            for (int t : {1, 2}) {
                for (int k : {0, t, t + 1}) {
                    float p[3];
                    CubeCorner(face[k], lo, hi, p);
                    positions.insert(positions.end(), p, p + 3);
                    normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
                }
            }
        }
        auto *part = new CModelSubmesh;
        part->mesh = mesh;
        // The submesh points into the buffers of its mesh instead of holding copies, so it is
        // usable only while that mesh lives. The addresses are taken before the data is loaded,
        // which does not move the buffer objects.
        part->positions = &mesh->positions;
        part->normals = &mesh->normals;
        part->vertexCount = int(positions.size() / 3);
        part->normalCount = part->vertexCount;
        mesh->positions.LoadData(positions);
        mesh->normals.LoadData(normals);
        mesh->submeshes.push_back(part);
        CBoundingBox &box = mesh->boundingBox;
        box.minX = box.minY = box.minZ = lo;
        box.maxX = box.maxY = box.maxZ = hi;
        mesh->radius = 0.5f * (hi - lo);
        return mesh;
    }

    std::atomic<int> imports{0};

private:
    std::wstring m_ext;
};

// The same cube as a one-node X tree without animations.
class XCubeImporter : public IFileImporter {
public:
    std::wstring getExtension() const override { return L"X"; }
    int importStatic(const std::wstring &, CModelMesh **) override { return 5; }
    // Unlike the static cube, this one shares its eight corners and keeps its faces as quads, so
    // what reads the tree has to follow the indices.
    int importAnimated(const std::wstring &, CXObjectImptor **tree) override {
        ++imports;
        auto *source = new CXObjectImptor;
        source->root = new CNode;
        source->root->name = "root";
        source->root->meshCount = 1;
        source->root->meshes = new CMesh *[1];
        CMesh *mesh = source->root->meshes[0] = new CMesh;
        mesh->vertexCount = 8;
        mesh->positions = new double[24];
        for (int i = 0; i < 8; ++i) {
            float p[3];
            CubeCorner(i, 10.0f, 11.0f, p);
            for (int c = 0; c < 3; ++c)
                mesh->positions[3 * i + c] = p[c];
        }
        mesh->faceCount = 6;
        mesh->faces = new CFace[6];
        for (int f = 0; f < 6; ++f) {
            mesh->faces[f].indexCount = 4;
            mesh->faces[f].indices = new int[4];
            for (int k = 0; k < 4; ++k)
                mesh->faces[f].indices[k] = kCubeFaces[f][k];
        }
        *tree = source;
        return 0;
    }
    std::atomic<int> imports{0};
};

// Registers importers with the process's manager and serves them through a
// registry of its own for the test's life; empties the model caches after.
class ImporterScope {
public:
    // Importers left by earlier code are unloaded first, so that only the given ones can answer
    // for an extension.
    explicit ImporterScope(std::initializer_list<IFileImporter *> importers) {
        FileImporterManager::Instance().unloadPlugins();
        for (IFileImporter *importer : importers)
            FileImporterManager::Instance().registerImporter(importer, 0);
        m_previous = PluginManager::Install(&m_registry);
    }
    // The former registry goes back before m_registry is destroyed, or the process would keep a
    // pointer to a dead object. The caches are emptied last, so no later test gets a mesh made
    // here.
    ~ImporterScope() {
        PluginManager::Install(m_previous);
        FileImporterManager::Instance().unloadPlugins();
        CModel::ClearStaticCaches();
    }

private:
    PluginManager m_registry;
    PluginManager *m_previous = nullptr;
};

} // namespace test
