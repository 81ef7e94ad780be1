#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/Export.h"
#include "core/Matrix4D.h"

class CModelMesh;
class XModelAnimator;

// The node tree of an animated ("X") model file as an importer plug-in fills
// it. Matrices are row order with the translation in elements 3, 7 and 11;
// arrays are made with array new and freed by their owner's destructor.

// One polygon: indices into its mesh's vertices.
class ORBELUNE_API CFace {
public:
    CFace() = default;
    ~CFace();
    CFace(const CFace &) = delete;
    CFace &operator=(const CFace &) = delete;
    int *indices = nullptr;
    int indexCount = 0;
};

// A bone: the node it follows and the offset from mesh space into its space.
class ORBELUNE_API CBone {
public:
    // Out of line: plug-ins make these without the engine's math classes.
    CBone();
    std::string name;
    int reserved = 0;
    kmt::Matrix4D offset;
};

class ORBELUNE_API CMesh {
public:
    CMesh() = default;
    ~CMesh();
    CMesh(const CMesh &) = delete;
    CMesh &operator=(const CMesh &) = delete;
    CFace *faces = nullptr;
    CBone **bones = nullptr;
    std::string name;
    // Three doubles per vertex (normals may be null); two (u, v) per vertex.
    double *normals = nullptr;
    double *positions = nullptr;
    double *texCoords = nullptr;
    int faceCount = 0;
    int boneCount = 0;
    int vertexCount = 0;
    std::wstring textureFileName;
    // RGBA bytes in memory order, as a submesh's colour.
    uint32_t colour = 0xFFFFFFFFu;
    // For every vertex an array of boneCount weights (or null).
    float **weights = nullptr;
    void *reserved1 = nullptr;
    void *reserved2 = nullptr;
    float opacity = 1.0f;
};

class ORBELUNE_API CNode {
public:
    CNode();
    ~CNode();
    CNode(const CNode &) = delete;
    CNode &operator=(const CNode &) = delete;
    // The first node of that name, breadth first, from this node; or null.
    CNode *FindNode(std::string name);
    CNode **children = nullptr;
    CMesh **meshes = nullptr;
    std::string name;
    int childCount = 0;
    int meshCount = 0;
    int reserved = 0;
    // Placement relative to the parent.
    kmt::Matrix4D transform;
};

struct XVectorKey {
    double time, x, y, z;
};
// A unit quaternion w, x, y, z.
struct XQuaternionKey {
    double time, w, x, y, z;
};
struct XMatrixKey {
    double time;
    kmt::Matrix4D matrix;
};

// The keys of one animated node (times in ticks, ascending).
class ORBELUNE_API CNodeAnimation {
public:
    CNodeAnimation() = default;
    ~CNodeAnimation();
    CNodeAnimation(const CNodeAnimation &) = delete;
    CNodeAnimation &operator=(const CNodeAnimation &) = delete;
    std::string nodeName;
    int positionKeyCount = 0, rotationKeyCount = 0, scalingKeyCount = 0, matrixKeyCount = 0;
    XVectorKey *positionKeys = nullptr;
    XQuaternionKey *rotationKeys = nullptr;
    XVectorKey *scalingKeys = nullptr;
    XMatrixKey *matrixKeys = nullptr;
};

class ORBELUNE_API CAnimation {
public:
    CAnimation() = default;
    ~CAnimation();
    CAnimation(const CAnimation &) = delete;
    CAnimation &operator=(const CAnimation &) = delete;
    double ticksPerSecond = 0.0;
    double duration = 0.0;
    std::string name;
    int channelCount = 0;
    CNodeAnimation **channels = nullptr;
};

// An imported animated model: node tree, animations and the player the
// engine makes for it; turns itself into a model mesh and re-poses it.
class ORBELUNE_API CXObjectImptor {
public:
    CXObjectImptor();
    // Copies the pointers and the matrix (the copy owns nothing anew).
    CXObjectImptor(const CXObjectImptor &other) = default;
    CXObjectImptor &operator=(const CXObjectImptor &other) = default;
    // Animations, player and node tree with all they hold.
    virtual ~CXObjectImptor();

    // Fills an empty mesh once: animated trees per vertex with index lists
    // (re-posed later), others baked into triangles by the node transforms.
    void InitModelMesh(CModelMesh *mesh);
    // Re-poses the positions of a mesh that InitModelMesh made from an
    // animated tree, at the player's current time.
    void UpdateModelMesh(CModelMesh *mesh);
    void InitNode(CModelMesh *mesh, CNode *node, kmt::Matrix4D parent);
    void VisitNode(CModelMesh *mesh, CNode *node, kmt::Matrix4D parent);
    void UpdateNode(CModelMesh *mesh, CNode *node);
    bool HasAnimations() const { return animations != nullptr && animationCount > 0; }
    // The current animation's length in seconds (duration / ticks per
    // second, 1 when ticks per second is 0); 0 without one.
    double AnimationSeconds() const;

    CAnimation **animations = nullptr;
    int animationCount = 0;
    CNode *root = nullptr;
    XModelAnimator *player = nullptr;
    // Applied to every vertex and normal.
    kmt::Matrix4D transform;

private:
    // Per triangle corner into model space (static trees) or per vertex with
    // index lists (animated ones).
    void LayOutNode(CModelMesh *mesh, CNode *node, const kmt::Matrix4D &parent, bool perVertex);
};
