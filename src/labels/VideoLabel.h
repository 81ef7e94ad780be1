#pragma once

#include "core/Export.h"
#include <cstdint>

#include "labels/LabelStructs.h"
#include "scene/CRenderable.h"

// A video shown at a point of the scene.
class ORBELUNE_API VideoLabel : public CRenderable {
public:
    static constexpr uint8_t kType = 22;
    VideoLabel() = default;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // Declared: the cull pass calls it before culling the label; does nothing yet.
    virtual void updateData() {}

    _VideoLabelStruct GetLabelInfo() const;
    void SetLabelInfo(const _VideoLabelStruct& info);
    // The placement record, source coordinates.
    void GetBasicData(double& x, double& y, double& z, HeightStyleCode& style) const;
    void SetBasicData(double x, double y, double z, HeightStyleCode style);
    void SetVolume(int32_t volume) { m_volume = volume; }
    int32_t GetVolume() const { return m_volume; }
    void SetMute(bool mute) { m_mute = mute; }
    bool GetMute() const { return m_mute; }
    void SetPlayVideoOnStartup(bool play) { m_playOnStartup = play; }
    bool GetPlayVideoOnStartup() const { return m_playOnStartup; }

protected:
    _VideoLabelStruct m_info;
    LabelPlacement m_placement;
    int32_t m_volume = 100;
    bool m_mute = false;
    bool m_playOnStartup = false;
};
