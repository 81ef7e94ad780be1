#pragma once

#include "core/Export.h"
#include <cstdint>
#include <vector>

#include "core/Matrix4D.h"
#include "core/RefPtr.h"
#include "labels/DistanceScaledText.h"
#include "labels/LabelStructs.h"
#include "scene/CRenderable.h"

// What the text, image and video labels share: a tree object whose look
// lives in a label renderer (a DistanceScaledText holding the label's
// description and placement). The object keeps position and orientation in
// its location part and hands every change on to the renderer; the text
// pass draws the renderer. Lock order: the label's lock, then the renderer's.
class ORBELUNE_API LabelBase : public CRenderable {
public:
    ~LabelBase() override;

    // The cull pass brings the renderer's description up to date.
    virtual void updateData();

    // Colours and alphas are the renderer's text and outline colours and its
    // one alpha: they only flag the description changed.
    void SetFgColor(uint32_t color) override;
    uint32_t GetFgColor() const override;
    void SetFgAlpha(double alpha) override;
    double GetFgAlpha() const override;
    void SetBgColor(uint32_t color) override;
    uint32_t GetBgColor() const override;
    void SetBgAlpha(double alpha) override;
    double GetBgAlpha() const override;
    // The anchor in world coordinates and the radius the renderer last built.
    kmt::Vector3D GetCenter() override;
    float GetBSRadius() override;

    using CRenderable::GetPosition;
    using CRenderable::SetPosition;
    bool SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                     uint32_t flags) override;
    bool GetPosition(double &x, double &y, double &z, double &yaw, double &pitch,
                     double &roll) override;
    void terrainAltitudeChanged() override;
    // GL data of the icons; the deferred release calls it on the render thread.
    void Release() override;
    // The focus pass draws the selection frames; otherwise the label joins
    // the running text pass when the camera is high enough.
    void Draw() override;

    // The drawn anchor (world) and the height style; moving it does not move
    // the location.
    bool GetBasicData(double &x, double &y, double &z, HeightStyleCode &style) const;
    bool SetBasicData(double x, double y, double z, HeightStyleCode style);

    // Label matrix (at the current scale) and the one at natural size; false
    // until the geometry has been built for a view after the last change.
    bool getLabelMatrix(kmt::Matrix4D &matrix) const;
    bool getNoScaleLabelMatrix(kmt::Matrix4D &matrix) const;
    // The box corners in label pixels.
    bool getPoints(std::vector<kmt::Vector3D> &points) const;

    DistanceScaledText &GetRenderer() const { return *m_renderer; }

protected:
    // A label measured in text pixels (iconSized false) or in icon pixels.
    LabelBase(const DistanceScaledTextInfo &info, bool iconSized, bool sharedIcons);
    LabelBase(const DistanceScaledTextInfo &info, bool iconSized, bool sharedIcons,
              const unsigned long &foreground, const unsigned long &background, double x, double y,
              double z, HeightStyleCode style, const wchar_t *description, bool sampleTerrain);
    // Replaces the description through the renderer (a refresh on the
    // calling thread), then leaves a refresh to the render thread.
    void ApplyInfo(const DistanceScaledTextInfo &info);

private:
    void InitRenderer(const DistanceScaledTextInfo &info, bool iconSized, bool sharedIcons);
    void DrawSelectionFrames();

    RefPtr<DistanceScaledText> m_renderer;
};

// Whether the terrain relief is shown: labels then sample the ground.
bool IsElevationShown();
