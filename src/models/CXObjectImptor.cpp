/*
 * Frees an imported node tree and turns it into the buffers of a CModelMesh. InitModelMesh walks
 * the tree once from the root, appending positions and normals to buffers shared by the whole mesh
 * and making one submesh per source mesh that has positions. For animated trees UpdateModelMesh
 * later rewrites the positions alone, from the player's node and bone matrices. Both walks take a
 * node's meshes first, then its children, and skip the same null entries; the offsets stored in
 * the submeshes stay valid only while the two orders agree.
 */
#include "models/CXObjectImptor.h"

#include <cmath>
#include <deque>

#include "models/CModelMesh.h"
#include "models/XModelAnimator.h"

using kmt::Matrix4D;
using kmt::Vector3D;

CBone::CBone() = default;
CNode::CNode() = default;
CXObjectImptor::CXObjectImptor() = default;

CFace::~CFace() {
    delete[] indices;
}

// Each loop tests its array pointer as well as the count, so a mesh that is only partly filled can
// still be destroyed. The weights are stored by vertex, one inner array each, which is why their
// loop runs to vertexCount and not boneCount.
CMesh::~CMesh() {
    for (int i = 0; bones && i < boneCount; ++i)
        delete bones[i];
    delete[] bones;
    for (int i = 0; weights && i < vertexCount; ++i)
        delete[] weights[i];
    delete[] weights;
    delete[] positions;
    delete[] normals;
    delete[] texCoords;
    // Array delete runs the destructor of each face, which frees that face's index list.
    delete[] faces;
    // The two reserved pointers are the importer's own arrays of bytes.
    delete[] static_cast<unsigned char *>(reserved1);
    delete[] static_cast<unsigned char *>(reserved2);
}

// Deleting a child runs this destructor again for its subtree, so deleting the root frees the
// whole tree. A node or mesh must therefore hang in one place only.
CNode::~CNode() {
    for (int i = 0; children && i < childCount; ++i)
        delete children[i];
    delete[] children;
    for (int i = 0; meshes && i < meshCount; ++i)
        delete meshes[i];
    delete[] meshes;
}

CNode *CNode::FindNode(std::string wanted) {
    // The queue starts with this node, so a node can find itself. Taking from the front and adding
    // children at the back visits a whole level before the next, so of two equal names the one
    // nearer the start wins.
    std::deque<CNode *> queue{this};
    while (!queue.empty()) {
        CNode *node = queue.front();
        queue.pop_front();
        if (node->name == wanted)
            return node;
        for (int i = 0; node->children && i < node->childCount; ++i)
            if (node->children[i])
                queue.push_back(node->children[i]);
    }
    return nullptr;
}

CNodeAnimation::~CNodeAnimation() {
    delete[] positionKeys;
    delete[] rotationKeys;
    delete[] scalingKeys;
    delete[] matrixKeys;
}

CAnimation::~CAnimation() {
    for (int i = 0; channels && i < channelCount; ++i)
        delete channels[i];
    delete[] channels;
}

CXObjectImptor::~CXObjectImptor() {
    for (int i = 0; animations && i < animationCount; ++i)
        delete animations[i];
    delete[] animations;
    delete player;
    delete root;
}

// The player's index is checked against the list before use, as it may be negative or past the
// end. For example, a duration of 4800 ticks at 2400 ticks per second gives 2 seconds; a rate of 0
// gives 1 instead of a division by zero.
double CXObjectImptor::AnimationSeconds() const {
    if (!HasAnimations() || !player || player->GetAnimIndex() < 0 ||
        player->GetAnimIndex() >= animationCount)
        return 0.0;
    const CAnimation *animation = animations[player->GetAnimIndex()];
    if (!animation)
        return 0.0;
    return animation->ticksPerSecond != 0.0 ? animation->duration / animation->ticksPerSecond
                                            : 1.0;
}

namespace {

// The mesh's buffers as growable vectors while a layout appends to them.
struct MeshStaging {
    std::vector<float> positions, normals;
    // Swaps, so appending node after node costs nothing extra.
    void Take(CModelMesh &mesh) {
        mesh.positions.LoadData(positions);
        mesh.normals.LoadData(normals);
    }
    void Give(CModelMesh &mesh) {
        mesh.positions.LoadData(positions);
        mesh.normals.LoadData(normals);
    }
};

void Grow(CBoundingBox &box, const Vector3D &p) {
    box.Combine(p);
}

void AppendPoint(std::vector<float> &out, const Vector3D &p) {
    out.push_back(float(p.x));
    out.push_back(float(p.y));
    out.push_back(float(p.z));
}

// Uses only the upper 3 x 3 part, since a translation must not move a direction. Scale in the
// matrix changes the length, so the result is normalised again: a uniform scale of 2 turns (0, 0,
// 1) into (0, 0, 2) and back into (0, 0, 1). A zero normal stays zero.
Vector3D TransformNormal(const Matrix4D &m, const double *n) {
    Vector3D v(m.m[0] * n[0] + m.m[1] * n[1] + m.m[2] * n[2],
               m.m[4] * n[0] + m.m[5] * n[1] + m.m[6] * n[2],
               m.m[8] * n[0] + m.m[9] * n[1] + m.m[10] * n[2]);
    if (v.Length() > 0.0)
        v.Normalize();
    return v;
}

bool ValidIndex(const CMesh &mesh, int index) {
    return index >= 0 && index < mesh.vertexCount;
}

// The fan triangles (i0, ij, ij+1) of every face with more than two indices
// whose corners all name vertices of the mesh.
template <class Emit> void ForEachTriangle(const CMesh &mesh, Emit emit) {
    for (int f = 0; mesh.faces && f < mesh.faceCount; ++f) {
        const CFace &face = mesh.faces[f];
        if (!face.indices || face.indexCount < 3)
            continue;
        // A face of five indices gives (i0, i1, i2), (i0, i2, i3) and (i0, i3, i4). An index out
        // of range drops just the triangles that use it.
        for (int j = 1; j + 1 < face.indexCount; ++j) {
            const int a = face.indices[0], b = face.indices[j], c = face.indices[j + 1];
            if (ValidIndex(mesh, a) && ValidIndex(mesh, b) && ValidIndex(mesh, c))
                emit(a, b, c);
        }
    }
}

// Must run before the part's own vertices are appended, because the current buffer sizes become
// its offsets. They count floats, not vertices: after 10 vertices the next part starts at 30.
// Normals have an offset of their own, as a source without normals lengthens the positions only.
CModelSubmesh *NewPart(CModelMesh &mesh, const CMesh &source, const MeshStaging &staging) {
    auto *part = new CModelSubmesh;
    part->positionOffset = int(staging.positions.size());
    part->positions = &mesh.positions;
    if (source.normals) {
        part->normalOffset = int(staging.normals.size());
        part->normals = &mesh.normals;
    }
    part->layerCount = 1;
    part->wrapFlags = 3;
    part->colour = source.colour;
    part->opacity = source.opacity;
    part->textureFileName = source.textureFileName;
    part->mesh = &mesh;
    return part;
}

} // namespace

void CXObjectImptor::InitModelMesh(CModelMesh *mesh) {
    if (!mesh)
        return;
    if (root) {
        // The choice fixes the layout for good: UpdateModelMesh writes one position per source
        // vertex, which fits only what VisitNode lays out.
        if (animations)
            VisitNode(mesh, root, Matrix4D());
        else
            InitNode(mesh, root, Matrix4D());
    }
    for (CModelSubmesh *part : mesh->submeshes) {
        part->coordinates.SetNeedUpload(true);
        if (part->layerCount > 1)
            part->secondCoordinates.SetNeedUpload(true);
        part->PrepareTexture();
    }
    mesh->radius = mesh->submeshes.empty() ? 0.0f : float(mesh->boundingBox.Radius());
}

void CXObjectImptor::InitNode(CModelMesh *mesh, CNode *node, Matrix4D parent) {
    LayOutNode(mesh, node, parent, false);
}

void CXObjectImptor::VisitNode(CModelMesh *mesh, CNode *node, Matrix4D parent) {
    LayOutNode(mesh, node, parent, true);
}

void CXObjectImptor::LayOutNode(CModelMesh *mesh, CNode *node, const Matrix4D &parent,
                                bool perVertex) {
    // The children receive this matrix without the importer's transform. That one is multiplied in
    // on the left for each node separately; passed down inside the parent matrix it would be
    // applied again at every level.
    const Matrix4D local = parent * node->transform;
    const Matrix4D toModel = transform * local;
    MeshStaging staging;
    staging.Take(*mesh);
    for (int i = 0; node->meshes && i < node->meshCount; ++i) {
        const CMesh *source = node->meshes[i];
        if (!source || !source->positions)
            continue;
        CModelSubmesh *part = NewPart(*mesh, *source, staging);
        std::vector<float> coordinates;
        // Baked corners are in model space; posed vertices stay in mesh
        // space until UpdateNode places them.
        auto append = [&](int v) {
            const double *p = source->positions + 3 * v;
            const Vector3D point = perVertex ? Vector3D(p[0], p[1], p[2])
                                             : toModel.TransformPoint({p[0], p[1], p[2]});
            Grow(mesh->boundingBox, point);
            AppendPoint(staging.positions, point);
            if (source->normals)
                AppendPoint(staging.normals, TransformNormal(toModel, source->normals + 3 * v));
            // Texture coordinates belong to the part and start at 0, unlike the positions and
            // normals, which go to the mesh's shared buffers.
            if (source->texCoords) {
                coordinates.push_back(float(source->texCoords[2 * v]));
                coordinates.push_back(float(source->texCoords[2 * v + 1]));
            }
        };
        if (perVertex) {
            // Vertices that no triangle uses are kept too, since UpdateNode writes every vertex
            // back in this order. The indices count from the part's first vertex, not from the
            // start of the shared buffer.
            for (int v = 0; v < source->vertexCount; ++v)
                append(v);
            part->vertexCount = source->vertexCount;
            std::vector<uint32_t> indices;
            ForEachTriangle(*source, [&](int a, int b, int c) {
                indices.insert(indices.end(), {uint32_t(a), uint32_t(b), uint32_t(c)});
            });
            part->indexCount = int(indices.size());
            // At least one element is allocated, so the part has an index array even when no
            // triangle passed; indexCount is then 0.
            part->indices = new uint32_t[indices.size() ? indices.size() : 1];
            std::copy(indices.begin(), indices.end(), part->indices);
        } else {
            // Without an index list each corner becomes a vertex of its own, so a quad of 4
            // vertices yields 2 triangles and 6 vertices.
            ForEachTriangle(*source, [&](int a, int b, int c) {
                for (int v : {a, b, c})
                    append(v);
                part->vertexCount += 3;
            });
        }
        if (source->normals)
            part->normalCount = part->vertexCount;
        part->coordinates.LoadData(coordinates);
        mesh->submeshes.push_back(part);
    }
    // The buffers must be back in the mesh before the recursion, because each child takes them out
    // again and appends behind what it finds.
    staging.Give(*mesh);
    for (int i = 0; node->children && i < node->childCount; ++i)
        if (node->children[i])
            LayOutNode(mesh, node->children[i], local, perVertex);
}

void CXObjectImptor::UpdateModelMesh(CModelMesh *mesh) {
    if (!mesh || !root)
        return;
    // Swapping in an empty vector makes the walk start at offset 0 again, and the invalidated box
    // then encloses the new pose alone. The radius can be read only after the walk has filled the
    // box.
    std::vector<float> empty;
    mesh->positions.LoadData(empty);
    mesh->boundingBox.MakeInvalid();
    UpdateNode(mesh, root);
    mesh->radius = float(mesh->boundingBox.Radius());
    mesh->positions.SetNeedUpload(true);
}

void CXObjectImptor::UpdateNode(CModelMesh *mesh, CNode *node) {
    static const Matrix4D identity;
    // The player's matrix is already global, so unlike in LayOutNode no parent matrix is handed
    // down. Without a player the identity is used and node->transform plays no part.
    const Matrix4D &global = player ? player->GetGlobalTransform(node) : identity;
    const Matrix4D toModel = transform * global;
    std::vector<float> positions;
    mesh->positions.LoadData(positions);
    for (int i = 0; node->meshes && i < node->meshCount; ++i) {
        const CMesh *source = node->meshes[i];
        if (!source || !source->positions)
            continue;
        static const std::vector<Matrix4D> none;
        const std::vector<Matrix4D> &bones = player ? player->GetBoneMatrices(node, i) : none;
        // The node's placement folded into each bone matrix once, so that a
        // vertex costs its weighted bones and nothing more (placements are
        // affine: the weighted sum commutes with them).
        std::vector<Matrix4D> placed(bones.size());
        for (size_t j = 0; j < bones.size(); ++j)
            placed[j] = toModel * bones[j];
        const double *t = toModel.m;
        positions.reserve(positions.size() + 3 * size_t(source->vertexCount));
        static const XModelAnimator::Influences noInfluences;
        const XModelAnimator::Influences &influences =
            player && !placed.empty() ? player->InfluencesOf(source) : noInfluences;
        for (int v = 0; v < source->vertexCount; ++v) {
            const double *p = source->positions + 3 * v;
            double x = 0, y = 0, z = 0, total = 0;
            // The list first holds one more entry than there are vertices, and vertex v owns the
            // entries from first[v] up to but not including first[v + 1]. With first = {0, 2, 3},
            // vertex 0 has entries 0 and 1 and vertex 1 has entry 2. An empty list leaves the
            // range empty.
            const size_t from = influences.first.empty() ? 0 : influences.first[size_t(v)];
            const size_t to = influences.first.empty() ? 0 : influences.first[size_t(v) + 1];
            for (size_t k = from; k < to; ++k) {
                const auto [j, weight] = influences.entries[k];
                // A bone without a matrix is passed over before its weight is added to the total,
                // so its share falls to the rest below.
                if (j >= placed.size())
                    continue;
                const double w = weight;
                const double *b = placed[j].m;
                x += w * (b[0] * p[0] + b[1] * p[1] + b[2] * p[2] + b[3]);
                y += w * (b[4] * p[0] + b[5] * p[1] + b[6] * p[2] + b[7]);
                z += w * (b[8] * p[0] + b[9] * p[1] + b[10] * p[2] + b[11]);
                total += w;
            }
            // The unweighted rest stays at the bind position.
            const double rest = 1.0 - total;
            if (rest != 0.0) {
                x += rest * (t[0] * p[0] + t[1] * p[1] + t[2] * p[2] + t[3]);
                y += rest * (t[4] * p[0] + t[5] * p[1] + t[6] * p[2] + t[7]);
                z += rest * (t[8] * p[0] + t[9] * p[1] + t[10] * p[2] + t[11]);
            }
            const Vector3D posed(x, y, z);
            mesh->boundingBox.Combine(posed);
            AppendPoint(positions, posed);
        }
    }
    // Handed back before the children are visited, since each of them takes the buffer out,
    // appends and returns it.
    mesh->positions.LoadData(positions);
    for (int i = 0; node->children && i < node->childCount; ++i)
        if (node->children[i])
            UpdateNode(mesh, node->children[i]);
}
