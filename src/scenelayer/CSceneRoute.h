#pragma once

#include <cstdint>

#include "core/CLockable.h"

class CMemoryStream;

// A camera fly-through stored with a scene: while it plays, the viewer
// window's navigation steps it once per frame and hands it the user's orbit
// requests. Playback itself (keypoints, Play, Pause, the camera path) joins
// with the scene layers' routes; until then no route ever plays.
class CSceneRoute : public CLockable {
public:
    enum PlayStatus : int32_t { kStopped = 0, kPlaying = 1, kPaused = 2 };

    CSceneRoute() = default;
    virtual ~CSceneRoute() = default;

    PlayStatus GetPlayStatus() const { return m_playStatus; }
    bool GetUserOrbit() const { return m_userOrbit; }

    // Declared: the per-frame step of the playing route, called by
    // navigation while the route drives the camera; it moves nothing yet.
    virtual void UpdateCamera() {}
    // Declared: ends playback; with no playback there is nothing to stop,
    // so it changes nothing and answers false.
    virtual bool Stop() { return false; }
    // Keeps the flag: while it is set the user turns the camera and the route
    // moves only the eye. Declared: the glide back to the route's direction
    // when it is switched off joins with playback.
    virtual void SetUserOrbit(bool on) { m_userOrbit = on; }

    // Declared: the route record (fetched from the data engine when a scene
    // layer plays the route) is not read yet; reads nothing and answers 0
    // bytes, so only an empty payload is taken whole.
    int32_t Read(CMemoryStream &, uint32_t) { return 0; }

protected:
    PlayStatus m_playStatus = kStopped;
    bool m_userOrbit = false;
};
