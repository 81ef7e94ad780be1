// Animated X trees turned into model meshes: fans of faces, key frames
// without interpolation, linear blend skinning and baked static trees.

#include <gtest/gtest.h>

#include <cmath>

#include "models/CModelMesh.h"
#include "models/CXObjectImptor.h"
#include "models/XModelAnimator.h"

namespace {

using kmt::Matrix4D;

Matrix4D Translation(double x, double y, double z) {
    Matrix4D m;
    m.m[3] = x;
    m.m[7] = y;
    m.m[11] = z;
    return m;
}

CMesh *NewMesh(std::initializer_list<double> positions, std::vector<std::vector<int>> faces) {
    auto *mesh = new CMesh;
    mesh->vertexCount = int(positions.size() / 3);
    mesh->positions = new double[positions.size()];
    std::copy(positions.begin(), positions.end(), mesh->positions);
    mesh->faceCount = int(faces.size());
    mesh->faces = new CFace[faces.size()];
    for (size_t f = 0; f < faces.size(); ++f) {
        mesh->faces[f].indexCount = int(faces[f].size());
        mesh->faces[f].indices = new int[faces[f].size()];
        std::copy(faces[f].begin(), faces[f].end(), mesh->faces[f].indices);
    }
    return mesh;
}

CNode *NewNode(const char *name, CMesh *mesh = nullptr) {
    auto *node = new CNode;
    node->name = name;
    if (mesh) {
        node->meshCount = 1;
        node->meshes = new CMesh *[1]{mesh};
    }
    return node;
}

void AddChild(CNode *parent, CNode *child) {
    auto **children = new CNode *[size_t(parent->childCount) + 1];
    std::copy(parent->children, parent->children + parent->childCount, children);
    children[parent->childCount++] = child;
    delete[] parent->children;
    parent->children = children;
}

// One animation of `ticksPerSecond` and `duration` whose channel moves the
// node "bone" along x to the key's time (keys at 0, 10, 20).
CAnimation *NewAnimation(double ticksPerSecond, double duration) {
    auto *animation = new CAnimation;
    animation->ticksPerSecond = ticksPerSecond;
    animation->duration = duration;
    animation->channelCount = 1;
    animation->channels = new CNodeAnimation *[1];
    auto *channel = animation->channels[0] = new CNodeAnimation;
    channel->nodeName = "bone";
    channel->positionKeyCount = 3;
    channel->positionKeys = new XVectorKey[3]{{0, 1, 0, 0}, {10, 2, 0, 0}, {20, 3, 0, 0}};
    return animation;
}

// A root with a mesh and a child node "bone" that the mesh's single bone
// follows; the animation drives "bone".
CXObjectImptor *NewSkinnedTree(double ticksPerSecond, double duration, float weight0,
                               float weight1) {
    auto *source = new CXObjectImptor;
    CMesh *mesh = NewMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}});
    mesh->boneCount = 2;
    mesh->bones = new CBone *[2]{new CBone, new CBone};
    mesh->bones[0]->name = "bone";
    mesh->bones[1]->name = "still";
    mesh->weights = new float *[3];
    for (int v = 0; v < 3; ++v)
        mesh->weights[v] = new float[2]{weight0, weight1};
    source->root = NewNode("root", mesh);
    AddChild(source->root, NewNode("bone"));
    AddChild(source->root, NewNode("still"));
    source->animationCount = 1;
    source->animations = new CAnimation *[1]{NewAnimation(ticksPerSecond, duration)};
    return source;
}

TEST(CXObjectImptorTest, FacesBecomeFansAndShortFacesNothing) {
    CXObjectImptor source;
    source.root = NewNode("root", NewMesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
                                          {{0, 1, 2, 3}, {0, 1}, {0, 2, 9}}));
    source.animationCount = 1;
    source.animations = new CAnimation *[1]{NewAnimation(1, 1)};
    source.player = new XModelAnimator(&source, 0);
    CModelMesh mesh;
    source.InitModelMesh(&mesh);
    ASSERT_EQ(mesh.submeshes.size(), 1u);
    const CModelSubmesh &part = *mesh.submeshes[0];
    // The quadrilateral: (0, 1, 2), (0, 2, 3); the two-index face and the
    // face naming a vertex the mesh lacks: nothing.
    ASSERT_EQ(part.indexCount, 6);
    const uint32_t expected[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(part.indices[i], expected[i]) << i;
    EXPECT_EQ(part.vertexCount, 4);
    EXPECT_EQ(part.wrapFlags, 3);
    mesh.Release();
}

TEST(CXObjectImptorTest, KeysHoldUntilTheNextWithoutInterpolation) {
    CAnimation *animation = NewAnimation(1.0, 30.0);
    XAnimationEvaluator evaluator(animation);
    struct Case {
        double seconds;
        double x;
    };
    // Before the first key the first; between keys the earlier one; after
    // the last the last; going back starts the search again.
    const Case cases[] = {{0.0, 1}, {9.99, 1}, {10.0, 2}, {15.0, 2}, {25.0, 3},
                          {29.9, 3}, {5.0, 1},  {20.0, 3}, {12.0, 2}};
    for (const Case &c : cases) {
        evaluator.Evaluate(c.seconds);
        EXPECT_EQ(evaluator.Transforms()[0].m[3], c.x) << c.seconds;
    }
    // Ticks per second 0: the duration stands for it, one play per second.
    CAnimation *perSecond = NewAnimation(0.0, 50.0);
    XAnimationEvaluator once(perSecond);
    once.Evaluate(0.5); // tick 25
    EXPECT_EQ(once.Transforms()[0].m[3], 3.0);
    once.Evaluate(1.1); // tick 5 of the second play
    EXPECT_EQ(once.Transforms()[0].m[3], 1.0);
    delete animation;
    delete perSecond;
}

TEST(CXObjectImptorTest, WeightsBlendBonesAndKeepTheUnweightedRest) {
    CXObjectImptor *source = NewSkinnedTree(1.0, 30.0, 0.6f, 0.3f);
    source->player = new XModelAnimator(source, 0);
    CModelMesh mesh;
    source->InitModelMesh(&mesh);
    // At tick 10 "bone" stands at x = 2, "still" at its rest (identity).
    source->player->SetTime(10.0);
    source->UpdateModelMesh(&mesh);
    ASSERT_EQ(mesh.positions.GetCount(), 9);
    const float *p = mesh.positions.GetPointer();
    // 0.6 of (v + 2 x) + 0.3 of v + 0.1 of v.
    EXPECT_NEAR(p[0], 1.2, 1e-6);
    EXPECT_NEAR(p[3], 2.2, 1e-6);
    EXPECT_NEAR(p[7], 1.0, 1e-6);
    EXPECT_NEAR(mesh.radius, 0.5, 1e-6);
    mesh.Release();
    delete source;
}

TEST(CXObjectImptorTest, ATreeWithoutAnimationsIsBakedIntoTriangles) {
    CXObjectImptor source;
    source.root = NewNode("root");
    source.root->transform = Translation(100, 0, 0);
    CNode *child = NewNode("child", NewMesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {{0, 1, 2, 3}}));
    child->transform = Translation(0, 10, 0);
    AddChild(source.root, child);
    CModelMesh mesh;
    source.InitModelMesh(&mesh);
    ASSERT_EQ(mesh.submeshes.size(), 1u);
    EXPECT_EQ(mesh.submeshes[0]->indices, nullptr);
    EXPECT_EQ(mesh.submeshes[0]->vertexCount, 6);
    ASSERT_EQ(mesh.positions.GetCount(), 18);
    const float *p = mesh.positions.GetPointer();
    // Corner 2 of the second triangle is vertex 3: (0, 1) moved by both nodes.
    EXPECT_EQ(p[15], 100.0f);
    EXPECT_EQ(p[16], 11.0f);
    EXPECT_EQ(mesh.boundingBox.minX, 100.0f);
    EXPECT_EQ(mesh.boundingBox.maxY, 11.0f);
    mesh.Release();
}

TEST(CXObjectImptorTest, FindNodeSearchesBreadthFirst) {
    CNode root;
    root.name = "root";
    CNode *a = NewNode("a"), *deep = NewNode("x"), *shallow = NewNode("x");
    AddChild(&root, a);
    AddChild(a, deep);
    AddChild(&root, shallow);
    EXPECT_EQ(root.FindNode("x"), shallow);
    EXPECT_EQ(root.FindNode("root"), &root);
    EXPECT_EQ(root.FindNode("none"), nullptr);
}

} // namespace
