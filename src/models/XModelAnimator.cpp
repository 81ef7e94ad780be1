/*
 * Poses a mirror of a model's node tree from key frames and derives bone matrices for skinning.
 * SetAnimIndex builds the mirror and the evaluator; SetTime then has the evaluator fill one matrix
 * per channel and walks the mirror from the root down. The transform getters answer what the last
 * SetTime left, or the source pose before it. The mirror is owned here, while the source model is
 * only pointed to and must outlive the player.
 */
#include "models/XModelAnimator.h"

#include <cmath>
#include <deque>

#include "core/Quaternion.h"
#include "models/CXObjectImptor.h"

using kmt::Matrix4D;

XAnimatorNode::~XAnimatorNode() {
    for (XAnimatorNode *child : children)
        delete child;
}

namespace {

// Advances from `from` while the next key's time is not after `time`.
template <class Key> unsigned FindKey(const Key *keys, int count, unsigned from, double time) {
    if (count <= 0)
        return 0;
    // A cursor past the end restarts at 0. With key times 0, 10 and 20, a time of 10 gives index
    // 1; a time before the first key still gives index 0 when the search starts there.
    unsigned index = from < unsigned(count) ? from : 0;
    while (index + 1 < unsigned(count) && keys[index + 1].time <= time)
        ++index;
    return index;
}

} // namespace

void XAnimationEvaluator::Evaluate(double seconds) {
    const CAnimation &animation = *m_animation;
    // A rate of zero plays the whole animation in one second: with a duration of 50, half a second
    // gives 25 ticks.
    const double ticksPerSecond =
        animation.ticksPerSecond != 0.0 ? animation.ticksPerSecond : animation.duration;
    const double time =
        animation.duration > 0.0 ? std::fmod(seconds * ticksPerSecond, animation.duration) : 0.0;
    const size_t channels = size_t(std::max(animation.channelCount, 0));
    if (m_transforms.size() != channels)
        m_transforms.assign(channels, Matrix4D());
    if (m_cursors.size() != channels)
        m_cursors.assign(channels, KeyCursor());
    // After a wrap or a step back the time is smaller than the last one, so the searches start
    // again at key 0. FindKey only moves forward and would otherwise stay on a later key.
    const bool forward = time >= m_lastTime;
    for (size_t a = 0; a < channels; ++a) {
        const CNodeAnimation *channel = animation.channels ? animation.channels[a] : nullptr;
        if (!channel)
            continue;
        KeyCursor &cursor = m_cursors[a];
        // Matrix keys take precedence over separate position, rotation and scaling keys, and
        // borrow the position cursor.
        if (channel->matrixKeyCount > 0 && channel->matrixKeys) {
            cursor.position = FindKey(channel->matrixKeys, channel->matrixKeyCount,
                                      forward ? cursor.position : 0, time);
            m_transforms[a] = channel->matrixKeys[cursor.position].matrix;
            continue;
        }
        // A channel lacking one kind of key keeps the neutral value for it: no shift, unit scale,
        // no turn.
        kmt::Vector3D position(0, 0, 0), scaling(1, 1, 1);
        Quaternion rotation(1, 0, 0, 0);
        if (channel->positionKeyCount > 0 && channel->positionKeys) {
            cursor.position = FindKey(channel->positionKeys, channel->positionKeyCount,
                                      forward ? cursor.position : 0, time);
            const XVectorKey &key = channel->positionKeys[cursor.position];
            position = {key.x, key.y, key.z};
        }
        if (channel->rotationKeyCount > 0 && channel->rotationKeys) {
            cursor.rotation = FindKey(channel->rotationKeys, channel->rotationKeyCount,
                                      forward ? cursor.rotation : 0, time);
            const XQuaternionKey &key = channel->rotationKeys[cursor.rotation];
            rotation = Quaternion(key.w, key.x, key.y, key.z);
        }
        if (channel->scalingKeyCount > 0 && channel->scalingKeys) {
            cursor.scaling = FindKey(channel->scalingKeys, channel->scalingKeyCount,
                                     forward ? cursor.scaling : 0, time);
            const XVectorKey &key = channel->scalingKeys[cursor.scaling];
            scaling = {key.x, key.y, key.z};
        }
        const Matrix3D r = rotation.ToMatrix3D();
        const double s[3] = {scaling.x, scaling.y, scaling.z};
        Matrix4D &m = m_transforms[a];
        // Scaling multiplies the columns of the rotation, so it acts before the turn; the
        // translation goes in the last column. Row 1, column 2 is element 6, the rotation's
        // element 5 times the z scale.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                m.m[4 * row + col] = r.m[3 * row + col] * s[col];
        m.m[3] = position.x;
        m.m[7] = position.y;
        m.m[11] = position.z;
        m.m[12] = m.m[13] = m.m[14] = 0.0;
        m.m[15] = 1.0;
    }
    m_lastTime = time;
}

XModelAnimator::XModelAnimator(CXObjectImptor *source, int animationIndex) : m_source(source) {
    // Bones follow the first node of their name, breadth first.
    if (source && source->root) {
        std::deque<CNode *> queue{source->root};
        while (!queue.empty()) {
            CNode *node = queue.front();
            queue.pop_front();
            for (int i = 0; i < node->meshCount; ++i) {
                const CMesh *mesh = node->meshes ? node->meshes[i] : nullptr;
                for (int j = 0; mesh && mesh->bones && j < mesh->boneCount; ++j)
                    if (const CBone *bone = mesh->bones[j])
                        m_boneNodes[bone] = source->root->FindNode(bone->name);
            }
            for (int i = 0; node->children && i < node->childCount; ++i)
                if (node->children[i])
                    queue.push_back(node->children[i]);
        }
    }
    SetAnimIndex(animationIndex);
}

XModelAnimator::~XModelAnimator() {
    delete m_root;
    delete m_evaluator;
}

// Rebuilds the whole mirror when the index changes, because each node stores its channel in the
// chosen animation. References into node transforms and the pointer from GetEvaluator die with the
// old one. A new index outside the model's animations still gets a tree but no evaluator, so
// SetTime then leaves the source pose.
void XModelAnimator::SetAnimIndex(int index) {
    if (index == m_index)
        return;
    delete m_root;
    m_root = nullptr;
    delete m_evaluator;
    m_evaluator = nullptr;
    m_nodes.clear();
    // Set before the tree is built, since CreateNodeTree looks up channels by it.
    m_index = index;
    if (!m_source)
        return;
    if (m_source->root)
        m_root = CreateNodeTree(m_source->root, nullptr);
    if (index >= 0 && index < m_source->animationCount && m_source->animations &&
        m_source->animations[index])
        m_evaluator = new XAnimationEvaluator(m_source->animations[index]);
}

XAnimatorNode *XModelAnimator::CreateNodeTree(CNode *node, XAnimatorNode *parent) {
    auto *made = new XAnimatorNode;
    made->name = node->name;
    made->parent = parent;
    made->local = node->transform;
    // Needs parent and local in place, as it multiplies up the parent chain.
    made->global = CalculateGlobalTransform(made);
    m_nodes[node] = made;
    if (m_index >= 0 && m_index < m_source->animationCount && m_source->animations) {
        const CAnimation *animation = m_source->animations[m_index];
        for (int a = 0; animation && animation->channels && a < animation->channelCount; ++a) {
            // The first channel with the node's name wins; without a match the channel stays -1
            // and the node keeps its source transform.
            if (animation->channels[a] && animation->channels[a]->nodeName == node->name) {
                made->channel = a;
                break;
            }
        }
    }
    for (int i = 0; node->children && i < node->childCount; ++i)
        if (node->children[i])
            made->children.push_back(CreateNodeTree(node->children[i], made));
    return made;
}

Matrix4D XModelAnimator::CalculateGlobalTransform(const XAnimatorNode *node) {
    Matrix4D global = node->local;
    // Ancestors multiply from the left: for root R, child C and leaf L the result is R * C * L.
    for (const XAnimatorNode *p = node->parent; p; p = p->parent)
        global = p->local * global;
    return global;
}

void XModelAnimator::SetTime(double seconds) {
    if (!m_evaluator)
        return;
    m_evaluator->Evaluate(seconds);
    if (m_root)
        UpdateTransforms(m_root);
}

// A node is finished before its children, whose globals build on its new one. Nodes without a
// channel keep their local transform but still move with their parent.
void XModelAnimator::UpdateTransforms(XAnimatorNode *node) {
    const auto &transforms = m_evaluator->Transforms();
    if (node->channel >= 0 && size_t(node->channel) < transforms.size())
        node->local = transforms[size_t(node->channel)];
    node->global = node->parent ? node->parent->global * node->local : node->local;
    for (XAnimatorNode *child : node->children)
        UpdateTransforms(child);
}

const Matrix4D &XModelAnimator::GetGlobalTransform(const CNode *node) const {
    auto found = m_nodes.find(node);
    return found == m_nodes.end() ? m_identity : found->second->global;
}

const Matrix4D &XModelAnimator::GetLocalTransform(const CNode *node) const {
    auto found = m_nodes.find(node);
    return found == m_nodes.end() ? m_identity : found->second->local;
}

// The bone must not be null. One without a mapped node passes null on, which GetGlobalTransform
// answers with m_identity.
Matrix4D XModelAnimator::GetBoneTransform(const CBone *bone) const {
    auto found = m_boneNodes.find(bone);
    const CNode *node = found == m_boneNodes.end() ? nullptr : found->second;
    return GetGlobalTransform(node) * bone->offset;
}

// The result is one shared buffer that the next call refills, so a caller must use or copy it
// before asking for another mesh.
const std::vector<Matrix4D> &XModelAnimator::GetBoneMatrices(const CNode *node, int meshIndex) {
    m_boneMatrices.clear();
    const CMesh *mesh = node && node->meshes && meshIndex >= 0 && meshIndex < node->meshCount
                            ? node->meshes[meshIndex]
                            : nullptr;
    if (!mesh || !mesh->bones)
        return m_boneMatrices;
    const Matrix4D toNode = GetGlobalTransform(node).Inverse();
    m_boneMatrices.reserve(size_t(mesh->boneCount));
    // A null bone still takes a slot, so that a matrix's index stays the bone number used in
    // Influences.
    for (int j = 0; j < mesh->boneCount; ++j)
        m_boneMatrices.push_back(mesh->bones[j] ? toNode * GetBoneTransform(mesh->bones[j])
                                                : Matrix4D());
    return m_boneMatrices;
}

const XModelAnimator::Influences &XModelAnimator::InfluencesOf(const CMesh *mesh) {
    auto found = m_influences.find(mesh);
    if (found != m_influences.end())
        return found->second;
    // With two bones, vertex weights (0.7, 0.3) and (0, 1) give first = 0, 2, 3 and entries (0,
    // 0.7), (1, 0.3), (1, 1). References to map elements stay valid as further meshes are added.
    Influences &made = m_influences[mesh];
    made.first.reserve(size_t(mesh->vertexCount) + 1);
    for (int v = 0; v < mesh->vertexCount; ++v) {
        made.first.push_back(uint32_t(made.entries.size()));
        const float *weights = mesh->weights ? mesh->weights[v] : nullptr;
        for (int j = 0; weights && j < mesh->boneCount; ++j)
            if (weights[j] > 0.00001f)
                made.entries.emplace_back(uint32_t(j), weights[j]);
    }
    // The closing offset gives the last vertex's run an end too.
    made.first.push_back(uint32_t(made.entries.size()));
    return made;
}
