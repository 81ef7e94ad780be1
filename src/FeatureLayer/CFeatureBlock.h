#pragma once

#include <cstdint>

class CFeatureLayer;
class IOverlayDrawable;
class ISceneWindow;

// The features of one cell of a feature layer's grid, built from one
// feature-block record on the feature-block loader thread.
class CFeatureBlock {
public:
    virtual ~CFeatureBlock() = default;
    CFeatureBlock(const CFeatureBlock &) = delete;
    CFeatureBlock &operator=(const CFeatureBlock &) = delete;

    // Declared: the feature-block record is not parsed yet; builds nothing
    // and answers null.
    static CFeatureBlock *Create(ISceneWindow *, uint64_t, CFeatureLayer *, const uint8_t *,
                                 int32_t) {
        return nullptr;
    }
    // The part drawn into the terrain overlay; null for a block that drapes
    // nothing.
    virtual IOverlayDrawable *GetOverlayDrawable() { return nullptr; }

protected:
    CFeatureBlock() = default;
};
