// A test importer of X files over Assimp: the scene's node tree, meshes,
// bones and animations copied into the engine's X classes, for the animated
// path of the model tests.

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstring>
#include <string>

#include "PluginText.h"
#include "models/CXObjectImptor.h"
#include "models/IFileImporter.h"

namespace {

// Both row order with the translation in the fourth column.
void Copy(kmt::Matrix4D &out, const aiMatrix4x4 &a) {
    // The sixteen elements of aiMatrix4x4 lie one after another from a1 to d4, row by row, so they
    // can be read as a flat array. The float pointer compiles only against a single-precision
    // Assimp.
    const float *source = &a.a1;
    for (int i = 0; i < 16; ++i)
        out.m[i] = source[i];
}

// Everything is copied into new arrays, because the scene is released once the import ends and no
// pointer into it may remain.
CMesh *CopyMesh(const aiMesh &source) {
    auto *mesh = new CMesh;
    mesh->name = source.mName.C_Str();
    mesh->vertexCount = int(source.mNumVertices);
    mesh->positions = new double[3 * source.mNumVertices];
    // Normals and texture coordinates are optional. The loop below tests these pointers to know
    // whether to fill them, so it relies on CMesh starting them as null.
    if (source.HasNormals())
        mesh->normals = new double[3 * source.mNumVertices];
    if (source.HasTextureCoords(0))
        mesh->texCoords = new double[2 * source.mNumVertices];
    for (unsigned v = 0; v < source.mNumVertices; ++v) {
        for (int a = 0; a < 3; ++a) {
            // The arrays are flat, three doubles to a vertex: the y of vertex 2 is at 3 * 2 + 1 =
            // 7.
            mesh->positions[3 * v + a] = source.mVertices[v][a];
            if (mesh->normals)
                mesh->normals[3 * v + a] = source.mNormals[v][a];
        }
        if (mesh->texCoords) {
            // Only the first texture set is taken, and its third component is dropped.
            mesh->texCoords[2 * v] = source.mTextureCoords[0][v].x;
            mesh->texCoords[2 * v + 1] = source.mTextureCoords[0][v].y;
        }
    }
    mesh->faceCount = int(source.mNumFaces);
    mesh->faces = new CFace[source.mNumFaces];
    for (unsigned f = 0; f < source.mNumFaces; ++f) {
        const aiFace &face = source.mFaces[f];
        // Faces are not triangulated on import, so each keeps its own index count, 4 for a quad
        // for example.
        mesh->faces[f].indexCount = int(face.mNumIndices);
        mesh->faces[f].indices = new int[face.mNumIndices];
        for (unsigned k = 0; k < face.mNumIndices; ++k)
            mesh->faces[f].indices[k] = int(face.mIndices[k]);
    }
    if (source.HasBones()) {
        mesh->boneCount = int(source.mNumBones);
        mesh->bones = new CBone *[source.mNumBones];
        // Assimp lists for each bone the vertices it moves; here this becomes a full table of
        // vertices by bones. With three bones, a vertex held only by bone 1 at 0.7 gets the row
        // {0, 0.7, 0}.
        mesh->weights = new float *[source.mNumVertices];
        // The trailing parentheses zero the row. Pairs that Assimp does not list are never written
        // later, so they would otherwise hold garbage.
        for (unsigned v = 0; v < source.mNumVertices; ++v)
            mesh->weights[v] = new float[source.mNumBones]();
        for (unsigned b = 0; b < source.mNumBones; ++b) {
            const aiBone &bone = *source.mBones[b];
            mesh->bones[b] = new CBone;
            mesh->bones[b]->name = bone.mName.C_Str();
            Copy(mesh->bones[b]->offset, bone.mOffsetMatrix);
            for (unsigned w = 0; w < bone.mNumWeights; ++w)
                if (bone.mWeights[w].mVertexId < source.mNumVertices)
                    mesh->weights[bone.mWeights[w].mVertexId][b] = bone.mWeights[w].mWeight;
        }
    }
    return mesh;
}

// Copies the node and, by recursion, its whole subtree. Nodes refer to meshes by index into the
// scene's list, and a mesh used by two nodes is copied twice, once for each.
CNode *CopyNode(const aiScene &scene, const aiNode &source) {
    auto *node = new CNode;
    node->name = source.mName.C_Str();
    Copy(node->transform, source.mTransformation);
    node->meshCount = int(source.mNumMeshes);
    // The extra slot keeps the array non-empty for a node without meshes. It is never filled, so
    // meshCount is the only valid bound; the child and key arrays below follow the same pattern.
    node->meshes = new CMesh *[source.mNumMeshes + 1];
    for (unsigned i = 0; i < source.mNumMeshes; ++i)
        node->meshes[i] = CopyMesh(*scene.mMeshes[source.mMeshes[i]]);
    node->childCount = int(source.mNumChildren);
    node->children = new CNode *[source.mNumChildren + 1];
    for (unsigned i = 0; i < source.mNumChildren; ++i)
        node->children[i] = CopyNode(scene, *source.mChildren[i]);
    return node;
}

CAnimation *CopyAnimation(const aiAnimation &source) {
    auto *animation = new CAnimation;
    animation->name = source.mName.C_Str();
    // Key times and the duration stay in ticks, and the rate is passed on unchanged. Assimp gives
    // 0 when the file names no rate, so a reader must not divide by it unchecked.
    animation->ticksPerSecond = source.mTicksPerSecond;
    animation->duration = source.mDuration;
    animation->channelCount = int(source.mNumChannels);
    animation->channels = new CNodeAnimation *[source.mNumChannels + 1];
    for (unsigned c = 0; c < source.mNumChannels; ++c) {
        const aiNodeAnim &from = *source.mChannels[c];
        auto *channel = animation->channels[c] = new CNodeAnimation;
        // A channel finds its node by name alone, so this text has to equal the name that CopyNode
        // stores.
        channel->nodeName = from.mNodeName.C_Str();
        // Position, rotation and scaling keys have separate counts and times; index k in one list
        // need not match index k in another.
        channel->positionKeyCount = int(from.mNumPositionKeys);
        channel->positionKeys = new XVectorKey[from.mNumPositionKeys + 1];
        for (unsigned k = 0; k < from.mNumPositionKeys; ++k) {
            const aiVectorKey &key = from.mPositionKeys[k];
            channel->positionKeys[k] = {key.mTime, key.mValue.x, key.mValue.y, key.mValue.z};
        }
        channel->rotationKeyCount = int(from.mNumRotationKeys);
        channel->rotationKeys = new XQuaternionKey[from.mNumRotationKeys + 1];
        for (unsigned k = 0; k < from.mNumRotationKeys; ++k) {
            const aiQuatKey &key = from.mRotationKeys[k];
            // The braces fill the key by position: time first, then w ahead of x, y and z.
            channel->rotationKeys[k] = {key.mTime, key.mValue.w, key.mValue.x, key.mValue.y,
                                        key.mValue.z};
        }
        channel->scalingKeyCount = int(from.mNumScalingKeys);
        channel->scalingKeys = new XVectorKey[from.mNumScalingKeys + 1];
        for (unsigned k = 0; k < from.mNumScalingKeys; ++k) {
            const aiVectorKey &key = from.mScalingKeys[k];
            channel->scalingKeys[k] = {key.mTime, key.mValue.x, key.mValue.y, key.mValue.z};
        }
    }
    return animation;
}

class AssimpXImporter : public IFileImporter {
public:
    std::wstring getExtension() const override { return L"X"; }
    // Static import is refused with code 3, and the output pointer is left untouched.
    int importStatic(const std::wstring &, CModelMesh **) override { return 3; }
    int importAnimated(const std::wstring &path, CXObjectImptor **tree) override {
        // The flag caps the number of bones that influence a vertex, four by default, and rescales
        // the remaining weights.
        const aiScene *scene = aiImportFile(plugintext::Narrow(path).c_str(), aiProcess_LimitBoneWeights);
        // A failed read gives null, while a scene without a root still has to be released. Both
        // return 2 and leave *tree unset.
        if (!scene || !scene->mRootNode) {
            if (scene)
                aiReleaseImport(scene);
            return 2;
        }
        auto *source = new CXObjectImptor;
        source->root = CopyNode(*scene, *scene->mRootNode);
        if (scene->mNumAnimations > 0) {
            source->animationCount = int(scene->mNumAnimations);
            source->animations = new CAnimation *[scene->mNumAnimations];
            for (unsigned a = 0; a < scene->mNumAnimations; ++a)
                source->animations[a] = CopyAnimation(*scene->mAnimations[a]);
        }
        // The release has to wait until the nodes and animations are copied, since both are read
        // from the scene's memory.
        aiReleaseImport(scene);
        *tree = source;
        return 0;
    }
};

// The manager is given this object's address. Static storage keeps it valid for as long as the
// library stays loaded.
AssimpXImporter g_importer;

} // namespace

// C linkage keeps the plain name onLoad for lookup by name, and the visibility attribute exports
// it even in a build that hides symbols by default. The manager's own result is returned as the
// outcome of the load.
extern "C" __attribute__((visibility("default"))) int onLoad(IFileImporterManager *manager) {
    return manager->registerImporter(&g_importer, 0);
}
