#pragma once

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "FeatureLayer/CFeatureBlockRenderable.h"

class CModel;

// The block kind of model styles: one model per point feature, standing at
// the feature's first point with the style's orientation, scale and
// distance window. The models are culled and queued one by one in the
// view's cull pass and drawn like any other model; focused ones show the
// selection colour for that frame. Picks test each model's sphere, then its
// mesh.
class CFeatureBlockModel : public CFeatureBlockRenderable {
public:
    CFeatureBlockModel(CFeatureLayer *layer, int64_t blockId);
    ~CFeatureBlockModel() override;

    // The maker registered for FeatureType 2.
    static CFeatureBlock *Make(CFeatureLayer *layer, int64_t blockId, int32_t featureType);

    // Loads a model per feature that has a point; a feature whose model file
    // cannot be loaded is left out. False without a model style. Style
    // conversion errors pass through.
    bool OnCreate(FeatureGeometryMap &features) override;
    // Render thread: restores the colours of last frame's focused models,
    // then hands every model in view and in its distance window to the
    // visitor. False for a null visitor.
    bool Cull(CullVisitor *visitor) override;
    using CFeatureBlockRenderable::Cull;

    // Region queries and ray picks of the models: bounding spheres first,
    // then one corner per mesh triangle (volumes), every vertex and edge
    // (view ray) or every triangle (ray with list). No distance window
    // applies. A feature the layer has no proxy for adds nothing.
    FEATURE_BLOCK_PICK_OVERRIDES

    // Models shown in the selection colour this frame, with the colour word
    // each had before.
    const std::vector<std::pair<CModel *, uint32_t>> &GetHighlighted() const {
        return m_highlighted;
    }

protected:
    // A new model owned by the block (never linked into the tree).
    virtual CModel *NewModel() const;

private:
    static CModel *ModelOf(const FeatureDrawRecord &record);
    // The volume queries' walk: `meets` decides from a model's sphere,
    // `inside` tests the first corner of each mesh triangle.
    template <class Meets, class Inside>
    void PickModels(uint8_t mode, Meets &&meets, Inside &&inside, std::vector<std::string> &ids);
    // The queries decided by whether a sphere meets the query volume: the
    // block's sphere first, then each model's, then the corners.
    template <class Visitor, class Meets> void PickBySpheres(Visitor &visitor, Meets &&meets);

    std::vector<std::pair<CModel *, uint32_t>> m_highlighted;
};
