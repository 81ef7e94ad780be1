#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Matrix4D.h"

class CAnimation;
class CBone;
class CMesh;
class CNode;
class CXObjectImptor;

// A node of the player's mirror of the model's node tree.
struct XAnimatorNode {
    std::string name;
    XAnimatorNode *parent = nullptr;
    std::vector<XAnimatorNode *> children; // owned
    kmt::Matrix4D local;
    kmt::Matrix4D global;
    // The channel of the current animation driving the node, or -1.
    int channel = -1;
    ~XAnimatorNode();
};

// Key frames of one animation: the key in force at a time, per channel, with
// no interpolation between keys. Playing forward resumes each key search at
// the last key used.
class XAnimationEvaluator {
public:
    explicit XAnimationEvaluator(CAnimation *animation) : m_animation(animation) {}
    void Evaluate(double seconds);
    const std::vector<kmt::Matrix4D> &Transforms() const { return m_transforms; }
    // The animation time of the last evaluation, in ticks.
    double LastTime() const { return m_lastTime; }

private:
    CAnimation *m_animation;
    double m_lastTime = 0.0;
    struct KeyCursor {
        unsigned position = 0, rotation = 0, scaling = 0;
    };
    std::vector<KeyCursor> m_cursors;
    std::vector<kmt::Matrix4D> m_transforms;
};

// The player of one animation of an animated model: poses the node tree at
// a time and answers global transforms for the skinning.
class XModelAnimator {
public:
    XModelAnimator(CXObjectImptor *source, int animationIndex);
    ~XModelAnimator();
    XModelAnimator(const XModelAnimator &) = delete;
    XModelAnimator &operator=(const XModelAnimator &) = delete;

    void SetAnimIndex(int index);
    int GetAnimIndex() const { return m_index; }
    // Seconds since the start of the animation (the caller reduces it).
    void SetTime(double seconds);
    const kmt::Matrix4D &GetGlobalTransform(const CNode *node) const;
    const kmt::Matrix4D &GetLocalTransform(const CNode *node) const;
    // Global transform of the bone's node times its offset.
    kmt::Matrix4D GetBoneTransform(const CBone *bone) const;
    // The bone matrices of one mesh of a node, relative to the node.
    const std::vector<kmt::Matrix4D> &GetBoneMatrices(const CNode *node, int meshIndex);
    const XAnimationEvaluator *GetEvaluator() const { return m_evaluator; }

    // A mesh's weights above 0.00001 as (bone, weight) runs, vertex after
    // vertex (vertex v's run starts at first[v] and ends at first[v + 1]);
    // made at the first pose: the weights never change.
    struct Influences {
        std::vector<uint32_t> first;
        std::vector<std::pair<uint32_t, float>> entries;
    };
    const Influences &InfluencesOf(const CMesh *mesh);

private:
    XAnimatorNode *CreateNodeTree(CNode *node, XAnimatorNode *parent);
    void UpdateTransforms(XAnimatorNode *node);
    static kmt::Matrix4D CalculateGlobalTransform(const XAnimatorNode *node);

    CXObjectImptor *m_source;
    int m_index = -1;
    XAnimationEvaluator *m_evaluator = nullptr;
    XAnimatorNode *m_root = nullptr;
    std::map<const CNode *, XAnimatorNode *> m_nodes;
    std::map<const CBone *, CNode *> m_boneNodes;
    std::vector<kmt::Matrix4D> m_boneMatrices;
    std::map<const CMesh *, Influences> m_influences;
    kmt::Matrix4D m_identity;
};
