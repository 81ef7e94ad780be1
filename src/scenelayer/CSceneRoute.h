#pragma once

#include <cstdint>
#include <vector>

#include "core/CLockable.h"
#include "core/Vector3D.h"

// One camera keypoint of a route: where the eye is, where it looks (both
// world coordinates) and when, in seconds from the route's start.
struct CRouteKeypoint {
    kmt::Vector3D position;
    kmt::Vector3D direction;
    double time = 0.0;
};

class CMemoryStream;

// A camera fly-through stored with a scene: while it plays, the viewer
// window's navigation steps it once per frame and hands it the user's orbit
// requests. Its keypoints are read from the data engine's route blob;
// playback along them (Play, Pause, the camera path) needs the window's
// camera, which routes do not reach yet: no route ever plays.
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

    // Reads the route blob's data (a reserved byte, the keypoint count, then
    // time, position and direction per keypoint in the scene's coordinates)
    // and answers the bytes read; a count past the data's end stops there.
    int32_t Read(CMemoryStream &stream, uint32_t sceneId);
    // Appends a keypoint (the direction made unit length when it has one).
    bool AddKeypoint(const kmt::Vector3D &position, const kmt::Vector3D &direction, double time);
    std::vector<CRouteKeypoint> GetKeypoints() const;

protected:
    std::vector<CRouteKeypoint> m_keypoints;
    PlayStatus m_playStatus = kStopped;
    bool m_userOrbit = false;
};
