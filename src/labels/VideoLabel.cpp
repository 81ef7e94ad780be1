/*
 * Builds a label whose picture is a video, from an image label's description with the text fields
 * blanked, and steers playback through the video graph of the renderer's icon. Playback, seek and
 * volume commands go through CallGraph, which fetches the icon afresh for each call and reports
 * failure while there is no icon or graph. The label itself keeps just its audio settings and the
 * last command that succeeded; length, seekability and the startup flag are read from the icon.
 */
#include "labels/VideoLabel.h"

#include "labels/ImageLabel.h"
#include "labels/TextImage.h"
#include "platform/video/CDXGraph.h"
#include "scene/NodeVisitor.h"

namespace {

// What a video label writes over the renderer's text fields: no text, no
// font, the box aligned to its top-left.
void ApplyVideoFields(DistanceScaledTextInfo &info) {
    info.text.clear();
    info.textColor = 0;
    info.outlineColor = 0;
    info.fontName.clear();
    info.fontSize = 0;
    info.fontStyle = 0;
    info.extraFileName.clear();
    info.extraValue1 = 0;
    info.extraValue2 = 0;
    info.textOverIcon = 1;
    info.horizontalAlign = 0;
    info.verticalAlign = 0;
}

DistanceScaledTextInfo VideoLabelInfo(const _VideoLabelStruct &video, double x, double y, double z,
                                      HeightStyleCode style) {
    DistanceScaledTextInfo info = ImageLabelInfo(video, x, y, z, style);
    // Must follow the image conversion, so that whatever it put in the text fields is overwritten.
    ApplyVideoFields(info);
    return info;
}

} // namespace

VideoLabel::VideoLabel() : LabelBase(DistanceScaledTextInfo(), true, false) {}

VideoLabel::VideoLabel(const _VideoLabelStruct &info, double x, double y, double z, double,
                       HeightStyleCode style, const wchar_t *description)
    : LabelBase(VideoLabelInfo(info, x, y, z, style), true, false, 0, 0, x, y, z, style,
                description, false) {}

long VideoLabel::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(VideoLabel &node) {
    // The cast picks the base class's overload; without it the call would resolve to this same
    // function and recurse without end.
    return apply(static_cast<CRenderable &>(node));
}

_VideoLabelStruct VideoLabel::GetLabelInfo() const {
    _VideoLabelStruct video;
    static_cast<_ImageLabelStruct &>(video) = GetRenderer().GetLabelInfo().ImageDescription();
    return video;
}

void VideoLabel::SetLabelInfo(const _VideoLabelStruct &video) {
    {
        DistanceScaledText &renderer = GetRenderer();
        // Held from reading the info to applying it, so that a change made under this lock by
        // another thread is not overwritten with stale fields. The block ends before SetVolume
        // takes the label's own lock.
        renderer.Lock();
        LockerGuard guard(&renderer);
        DistanceScaledTextInfo info = renderer.GetLabelInfo();
        info.SetImageDescription(video);
        ApplyVideoFields(info);
        ApplyInfo(info);
    }
    // A newly opened video plays at the label's volume.
    SetVolume(GetVolume());
}

bool VideoLabel::CallGraph(const std::function<int(CDXGraph &)> &call) const {
    // This reference keeps the icon alive during the call even if the renderer lets go of it
    // meanwhile.
    RefPtr<TextImage> icon = GetRenderer().GetIcon();
    int result = 0;
    if (!icon || !icon->WithVideoGraph([&](CDXGraph &graph) { result = call(graph); }))
        return false;
    return result != 0;
}

bool VideoLabel::ApplyAttenuation(long attenuation) const {
    return CallGraph([attenuation](CDXGraph &graph) { return graph.SetAudioVolume(attenuation); });
}

bool VideoLabel::SetVolume(int32_t volume) {
    ScopedLock lock(*this);
    return m_audio.SetVolume(volume, [this](long a) { return ApplyAttenuation(a); });
}

int32_t VideoLabel::GetVolume() const {
    ScopedLock lock(*this);
    return m_audio.GetVolume();
}

bool VideoLabel::SetMute(bool mute) {
    ScopedLock lock(*this);
    return m_audio.SetMute(mute, [this](long a) { return ApplyAttenuation(a); });
}

bool VideoLabel::GetMute() const {
    ScopedLock lock(*this);
    return m_audio.GetMute();
}

int32_t VideoLabel::GetPlayStatus() const {
    ScopedLock lock(*this);
    return m_playStatus;
}

bool VideoLabel::PlayVideo(zkPlayStatus command) {
    ScopedLock lock(*this);
    bool done = false;
    switch (command) {
    case zkPause:
        done = CallGraph([](CDXGraph &graph) { return graph.Pause(); });
        break;
    case zkPlay:
        done = CallGraph([](CDXGraph &graph) {
            // The result of the rewind is ignored; Run alone decides success.
            if (graph.IsComplete())
                graph.SetCurrentPosition(0.0);
            return graph.Run();
        });
        break;
    case zkStop:
        done = CallGraph([](CDXGraph &graph) {
            // Rewinds only once Stop has succeeded, and the comma expression then yields 1
            // whatever the seek returned.
            return graph.Stop() != 0 ? (graph.SetCurrentPosition(0.0), 1) : 0;
        });
        break;
    default:
        return false;
    }
    // A refused command leaves the status alone: a failed zkPlay on a stopped video still reports
    // zkStop (2).
    if (done)
        m_playStatus = command;
    return done;
}

bool VideoLabel::SetVideoPosition(double seconds) {
    ScopedLock lock(*this);
    // Written as a negated comparison so that NaN is refused too. With a length of 12.5, 12.5
    // passes and 12.6 does not; without an icon the length is 0.0, so 0.0 gets past here but
    // CallGraph then fails.
    if (!(seconds >= 0.0) || seconds > GetVideoLength())
        return false;
    return CallGraph([seconds](CDXGraph &graph) { return graph.SetCurrentPosition(seconds); });
}

double VideoLabel::GetVideoPosition() const {
    double seconds = 0.0;
    return CallGraph([&seconds](CDXGraph &graph) { return graph.GetCurrentPosition(seconds); })
               ? seconds
               : 0.0;
}

double VideoLabel::GetVideoLength() const {
    RefPtr<TextImage> icon = GetRenderer().GetIcon();
    return icon ? icon->GetVideoLength() : 0.0;
}

bool VideoLabel::GetCanSeek() const {
    RefPtr<TextImage> icon = GetRenderer().GetIcon();
    return icon && icon->GetVideoSeekable() != 0.0;
}

bool VideoLabel::SetPlayVideoOnStartup(bool play) {
    // Needs no graph, unlike the playback commands, because the flag is set on the icon itself.
    if (RefPtr<TextImage> icon = GetRenderer().GetIcon())
        icon->SetPlayFlag(play);
    return true;
}

bool VideoLabel::GetPlayVideoOnStartup() const {
    RefPtr<TextImage> icon = GetRenderer().GetIcon();
    return icon && icon->GetPlayFlag();
}
