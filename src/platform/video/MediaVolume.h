#pragma once

#include <cstdint>
#include <functional>

// The volume (0 to 100) and mute switch of an object that plays a video
// graph: a volume set while muted is kept and applied on unmuting. The owner
// guards it with its own lock and hands over how to give the graph an
// attenuation (CDXGraph::SetAudioVolume's hundredths of a decibel).
class MediaVolume {
public:
    using Apply = std::function<bool(long attenuation)>;

    // False for a volume outside 0 to 100 (nothing kept) and while muted
    // (kept only); else the answer of applying it.
    bool SetVolume(int32_t volume, const Apply &apply);
    // Muting applies silence; unmuting applies the kept volume.
    bool SetMute(bool mute, const Apply &apply);
    int32_t GetVolume() const { return m_volume; }
    bool GetMute() const { return m_mute; }

private:
    int32_t m_volume = 100;
    bool m_mute = false;
};
