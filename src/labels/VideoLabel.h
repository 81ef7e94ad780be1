#pragma once

#include "core/Export.h"
#include <cstdint>
#include <functional>

#include "labels/LabelBase.h"
#include "labels/LabelStructs.h"
#include "platform/video/MediaVolume.h"

class CDXGraph;

// Playback commands of a video label; the status is the last that succeeded.
enum zkPlayStatus : int32_t {
    zkPause = 0,
    zkPlay = 1,
    zkStop = 2,
};

// A video shown at a point of the scene, measured in icon pixels like an
// image label; every video label has a video of its own, so each plays
// independently.
class ORBELUNE_API VideoLabel : public LabelBase {
public:
    static constexpr uint8_t kType = 22;
    VideoLabel();
    VideoLabel(const _VideoLabelStruct &info, double x, double y, double z, double unused,
               HeightStyleCode style, const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;

    _VideoLabelStruct GetLabelInfo() const;
    void SetLabelInfo(const _VideoLabelStruct &info);

    // 0 to 100; kept while muted and applied when unmuted.
    bool SetVolume(int32_t volume);
    int32_t GetVolume() const;
    bool SetMute(bool mute);
    bool GetMute() const;
    int32_t GetPlayStatus() const;
    // Pause, play (a finished video from its start) or stop (and rewind).
    bool PlayVideo(zkPlayStatus command);
    // Seconds from the start, within the video's length.
    bool SetVideoPosition(double seconds);
    double GetVideoPosition() const;
    double GetVideoLength() const;
    bool GetCanSeek() const;
    // Whether the video runs as soon as its file is loaded; kept by the
    // video image (nothing without one).
    bool SetPlayVideoOnStartup(bool play);
    bool GetPlayVideoOnStartup() const;

private:
    // Runs `call` on the icon's video graph: false without one or when the
    // graph refuses (answers 0).
    bool CallGraph(const std::function<int(CDXGraph &)> &call) const;

    // Gives the icon's graph an attenuation.
    bool ApplyAttenuation(long attenuation) const;

    MediaVolume m_audio;
    int32_t m_playStatus = zkStop;
};
