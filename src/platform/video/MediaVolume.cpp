/*
 * Keeps volume and mute together, so the graph hears a kept volume only while unmuted.
 */
#include "platform/video/MediaVolume.h"

#include "platform/video/CDXGraph.h"

bool MediaVolume::SetVolume(int32_t volume, const Apply &apply) {
    // Negative values are refused with the large ones.
    if (uint32_t(volume) > 100u)
        return false;
    m_volume = volume;
    if (m_mute)
        return false;
    return apply(CDXGraph::VolumeToAttenuation(volume));
}

bool MediaVolume::SetMute(bool mute, const Apply &apply) {
    m_mute = mute;
    if (mute)
        return apply(CDXGraph::kSilence);
    // The switch is already cleared here; otherwise SetVolume would stop before applying.
    return SetVolume(m_volume, apply);
}
