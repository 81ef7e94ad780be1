#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FeatureLayer/CFeatureBlock.h"

class AnimateTexture;
class CImageLabel;

// One icon of an image-label block; a feature with several points has
// several entries with its id. The block owns the icon.
struct IconEntry {
    uint32_t featureId = 0;
    CImageLabel *icon = nullptr;
};

// The block kind of image-label styles: one icon per point of every feature,
// drawn far to near, turned toward the camera by the style's lock mode, with
// GIF pictures animated. Never drapes into the terrain overlay.
class CFeatureBlockImageLabel : public CFeatureBlock {
public:
    CFeatureBlockImageLabel(CFeatureLayer *layer, int64_t blockId);
    ~CFeatureBlockImageLabel() override;

    // The maker the kind registers under the image-label FeatureType.
    static CFeatureBlock *Make(CFeatureLayer *layer, int64_t blockId, int32_t featureType);

    bool OnCreate(FeatureGeometryMap &features) override;
    void Draw() override;
    bool OnAltitudeUpdate() override;
    kmt::Vector3D GetGeometryPosEP(unsigned featureId) override;
    // The view-ray slot does nothing: icons answer the ray with a list.
    FEATURE_BLOCK_PICK_OVERRIDES
    void OnDrawOverlay(COverlayRender &, COverlayBufferObject &) override {}

    // The animation filed under an icon's picture path; null for none.
    AnimateTexture *FindAnimation(const std::wstring &path);
    const std::vector<IconEntry> &GetIcons() const { return icons; }
    size_t GetAnimationCount() const { return animations.size(); }
    int32_t GetAltitudeCursor() const { return m_altitudeCursor; }

protected:
    // Decodes a GIF picture with two frames or more into an animation filed
    // under `path`; false (and nothing filed) for anything else.
    bool LoadAnimateTexture(const std::wstring &path);

private:
    // Appends the proxy ids of the icons whose corners at their creation
    // positions pass `inside` (all four in containment mode, else one).
    template <class Inside> void PickIcons(std::vector<std::string> &hitIds, bool containment,
                                           Inside inside);

    std::vector<IconEntry> icons;
    std::map<std::wstring, std::unique_ptr<AnimateTexture>> animations;
};
