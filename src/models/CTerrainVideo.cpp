/*
 * Shows a still image, a GIF animation or an AVI as if cast by a projector onto the terrain.
 * SetVideoFileName picks the source: images and the graph's frames go through TakePicture into
 * m_videoTexture, animations into m_animation, and m_pictureState tells BindProjection whether to
 * create, refresh or just bind the texture. UpdateRenderData turns position, angles and field of
 * view into corner rays, footprint and frustum, and must run again once kRenderDataDirty is
 * raised. The render thread calls BindProjection before a tile and UnbindProjection after it. The
 * object's lock guards the state, while the footprint outline has its own lock for the overlay
 * side.
 */
#include "models/CTerrainVideo.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/BoundingSphere.h"
#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "core/Quaternion.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "primitives/RectPolygonClipper.h"
#include "raster/RasterHost.h"
#include "core/FrameValues.h"
#include "render/AnimateTexture.h"
#include "render/CFileImage.h"
#include "render/CFrameTexture.h"
#include "render/Effect.h"
#include "scene/NodeVisitor.h"
#include "scene/ResPacker.h"
#include "scene/SceneTypes.h"
#include "scene/SceneWindow.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/OverlayDrawItem.h"

using kmt::Vector2D;
using kmt::Vector3D;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadius = CCoordSystem::kEarthRadius;
// A corner ray meeting the ground farther than this passes it by: it ends at
// the horizon instead.
constexpr double kLongestGroundRay = 6377137.0;
// Footprints smaller than this many pixels of a tile are left out of it.
constexpr int kMinimumFootprintPixels = 5;
// The ring is clipped this many pixels beyond the tile.
constexpr double kClipMargin = 4.0;
// The footprint marks the tiles almost invisibly: white at alpha 2.
constexpr uint32_t kFootprintColor = 0x02FFFFFFu;
// Metres the projection lines reach on below the ground when the camera may
// go there.
constexpr double kUndergroundLineReach = 2000.0;

// Works on a copy, so UpdateRenderData can pass a member and assign the result back to it.
Vector3D Unit(const Vector3D &v) {
    Vector3D u = v;
    u.Normalize();
    return u;
}

// Distance along the unit ray from the origin to the sphere about the
// world's centre, or a negative value when the ray misses it.
double RayToSphere(const Vector3D &origin, const Vector3D &direction, double radius) {
    // Solves t*t + 2*b*t + c = 0, which holds because the direction has length 1. From 10 units
    // out, looking at the centre of a sphere of radius 6: b = -10, c = 64, the root is 6 and the
    // near hit lies at 4.
    const double b = origin.Dot(direction);
    const double c = origin.LengthSquared() - radius * radius;
    const double discriminant = b * b - c;
    if (discriminant < 0.0)
        return -1.0;
    const double root = std::sqrt(discriminant);
    const double nearHit = -b - root;
    // An origin inside the sphere has its near hit behind it, so the far one counts. With the
    // sphere wholly behind the ray both are negative, and the caller takes that as a miss too.
    return nearHit >= 0.0 ? nearHit : -b + root;
}

} // namespace

long CTerrainVideo::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CTerrainVideo &node) {
    // The cast selects the CRenderable overload; without it the call would pick this same function
    // again and never end.
    return apply(static_cast<CRenderable &>(node));
}

CTerrainVideo::CTerrainVideo() : CTerrainVideo(nullptr, HeightAbsolute, nullptr) {}

CTerrainVideo::CTerrainVideo(ISceneWindow *window, HeightStyleCode style,
                             const wchar_t *description)
    : CRenderable(0x00FF00u, 0x404040u, description), m_window(window) {
    // The two ground-bound styles are ignored and leave the member's default in place;
    // SetHeightStyle refuses them in the same way.
    if (style != HeightRelativeToGround && style != HeightClampToGround)
        m_heightStyle = style;
    // Draw uses this alpha for the projector's faces; 0.7 becomes 178 of 255 there.
    SetBgAlpha(0.7);
}

CTerrainVideo::~CTerrainVideo() {
    // The graph's thread calls into this object: it ends first.
    CDXGraph::Release();
}

// Even the plain getters lock, because DoRenderSample changes fields such as the picture state and
// the aspect ratio from the graph's thread.
int32_t CTerrainVideo::GetPictureState() const {
    ScopedLock lock(*this);
    return m_pictureState;
}

double CTerrainVideo::GetAspectRatio() const {
    ScopedLock lock(*this);
    return m_aspectRatio;
}

// Settings.

std::wstring CTerrainVideo::GetVideoFileName() const {
    ScopedLock lock(*this);
    return m_videoFileName;
}

bool CTerrainVideo::SetTelemetryFileName(const std::wstring &path) {
    ScopedLock lock(*this);
    m_telemetryFileName = path;
    return true;
}

std::wstring CTerrainVideo::GetTelemetryFileName() const {
    ScopedLock lock(*this);
    return m_telemetryFileName;
}

void CTerrainVideo::SetUseTelemetry(bool value) {
    ScopedLock lock(*this);
    m_useTelemetry = value;
}

bool CTerrainVideo::GetUseTelemetry() const {
    ScopedLock lock(*this);
    return m_useTelemetry;
}

void CTerrainVideo::SetProjectionFieldOfView(double degrees) {
    ScopedLock lock(*this);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well.
    if (!(degrees >= 0.0 && degrees <= 180.0))
        return;
    m_fieldOfView = degrees;
    // The corner rays, footprint and frustum all depend on the angle, so they are left for the
    // next UpdateRenderData.
    m_flags |= LocationFlags::kRenderDataDirty;
}

double CTerrainVideo::GetProjectionFieldOfView() const {
    ScopedLock lock(*this);
    return m_fieldOfView;
}

void CTerrainVideo::SetShowProjectionLines(bool value) {
    ScopedLock lock(*this);
    m_showProjectionLines = value;
}

bool CTerrainVideo::GetShowProjectionLines() const {
    ScopedLock lock(*this);
    return m_showProjectionLines;
}

void CTerrainVideo::SetProjectionLinesLength(double value) {
    ScopedLock lock(*this);
    m_projectionLinesLength = value;
}

double CTerrainVideo::GetProjectionLinesLength() const {
    ScopedLock lock(*this);
    return m_projectionLinesLength;
}

// Values outside 0 to 1, NaN included, change nothing. An animation needs no mark here:
// BindAnimationFrame compares the opacity with the one its faded copies were made for.
void CTerrainVideo::SetVideoOpacity(double value) {
    ScopedLock lock(*this);
    if (!(value >= 0.0 && value <= 1.0))
        return;
    m_opacity = value;
    // The opacity lives in the uploaded alpha: the picture goes up again.
    if (m_videoTexture && m_pictureState == PictureCurrent)
        m_pictureState = PictureRefresh;
}

double CTerrainVideo::GetVideoOpacity() const {
    ScopedLock lock(*this);
    return m_opacity;
}

void CTerrainVideo::SetShowProjector(bool value) {
    ScopedLock lock(*this);
    m_showProjector = value;
}

bool CTerrainVideo::GetShowProjector() const {
    ScopedLock lock(*this);
    return m_showProjector;
}

void CTerrainVideo::SetProjectorLength(double value) {
    ScopedLock lock(*this);
    if (value >= 0.0)
        m_projectorLength = value;
}

double CTerrainVideo::GetProjectorLength() const {
    ScopedLock lock(*this);
    return m_projectorLength;
}

bool CTerrainVideo::SetVolume(int32_t volume) {
    ScopedLock lock(*this);
    // The callback carries the attenuation to the graph, and a non-zero result from there counts
    // as success.
    return m_audio.SetVolume(volume, [this](long attenuation) {
        return SetAudioVolume(attenuation) != 0;
    });
}

int32_t CTerrainVideo::GetVolume() const {
    ScopedLock lock(*this);
    return m_audio.GetVolume();
}

bool CTerrainVideo::SetMute(bool mute) {
    ScopedLock lock(*this);
    return m_audio.SetMute(mute, [this](long attenuation) {
        return SetAudioVolume(attenuation) != 0;
    });
}

bool CTerrainVideo::GetMute() const {
    ScopedLock lock(*this);
    return m_audio.GetMute();
}

bool CTerrainVideo::SetPlayVideoOnStartup(bool value) {
    ScopedLock lock(*this);
    m_playOnStartup = value;
    return true;
}

bool CTerrainVideo::GetPlayVideoOnStartup() const {
    ScopedLock lock(*this);
    return m_playOnStartup;
}

void CTerrainVideo::SetHeightStyle(HeightStyleCode style) {
    if (style == HeightRelativeToGround || style == HeightClampToGround)
        return;
    ScopedLock lock(*this);
    m_heightStyle = style;
}

void CTerrainVideo::SetSelectState(bool selected) {
    ScopedLock lock(*this);
    m_selected = selected;
}

// Playing.

bool CTerrainVideo::SetVideoPosition(double seconds) {
    ScopedLock lock(*this);
    // The graph must accept the seek before the position is stored. A still image has length 0, so
    // the range test lets nothing but 0 through for it.
    if (!(seconds >= 0.0 && seconds <= m_videoLength) || !SetCurrentPosition(seconds))
        return false;
    m_videoPosition = seconds;
    return true;
}

double CTerrainVideo::GetVideoPosition() {
    // The graph is asked first, before the object's lock is taken; the stored position answers
    // when the graph can't tell.
    double seconds = 0.0;
    if (GetCurrentPosition(seconds))
        return seconds;
    ScopedLock lock(*this);
    return m_videoPosition;
}

double CTerrainVideo::GetVideoLength() const {
    ScopedLock lock(*this);
    return m_videoLength;
}

bool CTerrainVideo::GetCanSeek() const {
    ScopedLock lock(*this);
    return m_canSeek;
}

zkPlayStatus CTerrainVideo::GetPlayStatus() const {
    ScopedLock lock(*this);
    return m_playStatus;
}

// Carries out the status on the graph and records it only on success, so m_playStatus keeps the
// last state that was really reached. An unknown status does nothing and returns false.
bool CTerrainVideo::PlayVideo(zkPlayStatus status) {
    ScopedLock lock(*this);
    bool done = false;
    if (status == zkPause) {
        done = Pause() != 0;
    } else if (status == zkPlay) {
        // A video that has run to its end is rewound first, otherwise it would go on from the end.
        if (IsComplete())
            SetCurrentPosition(0.0);
        done = Run() != 0;
    } else if (status == zkStop) {
        done = Stop() != 0;
        // Stopping also rewinds, so the next play starts from the beginning; the stored position
        // follows for GetVideoPosition.
        if (done) {
            SetCurrentPosition(0.0);
            m_videoPosition = 0.0;
        }
    }
    if (done)
        m_playStatus = status;
    return done;
}

// Has to be called repeatedly while the video plays. Reaching the end doesn't change m_playStatus,
// so playing and complete together mean the video should start over.
void CTerrainVideo::LoopIfComplete() {
    ScopedLock lock(*this);
    if (m_playStatus == zkPlay && IsComplete()) {
        SetCurrentPosition(0.0);
        Run();
    }
}

// Media.

void CTerrainVideo::QueueTextureDeletion() {
    // The name may be given up on a thread without the GL context, so it is only parked until
    // DeleteOldTextures runs. The caller holds the lock. Zeroing the name makes TakePicture ask
    // for a new texture and keeps this one from being queued twice.
    if (m_videoTexture && m_videoTexture->texture != 0) {
        m_oldTextures.insert(m_videoTexture->texture);
        m_videoTexture->texture = 0;
    }
    QueueFadedFrameDeletion();
}

void CTerrainVideo::QueueFadedFrameDeletion() {
    // An opacity of 1.0 with an empty list stands for "no faded copies", which makes
    // FadeAnimationFrames build them anew when they are needed.
    m_oldTextures.insert(m_fadedFrames.begin(), m_fadedFrames.end());
    m_fadedFrames.clear();
    m_fadedOpacity = 1.0;
}

void CTerrainVideo::TakePicture(int32_t width, int32_t height, uint32_t format) {
    // Prepares m_videoTexture for a new picture; the caller holds the lock and fills in the pixels
    // afterwards. A second 640x480 BGR frame refreshes the existing texture, while a 1280x720 one
    // retires it and asks for a new one. Frames arriving before the first upload stay at
    // PictureCreate, since the name is still 0, and the latest pixels win.
    const bool sameSize = m_videoTexture && m_videoTexture->texture != 0 &&
                          m_videoTexture->width == width && m_videoTexture->height == height &&
                          m_videoTexture->format == format;
    if (sameSize) {
        m_pictureState = PictureRefresh;
    } else {
        // Compared before the new size is stored below. A change of format alone needs a new
        // texture but leaves the geometry as it is.
        const bool resized =
            !m_videoTexture || m_videoTexture->width != width || m_videoTexture->height != height;
        QueueTextureDeletion();
        // The width of the projection follows the aspect ratio, so the corner rays have to be
        // worked out again.
        if (resized)
            m_flags |= LocationFlags::kRenderDataDirty;
        m_pictureState = PictureCreate;
    }
    if (!m_videoTexture)
        m_videoTexture = std::make_unique<CVideoTexture>();
    m_videoTexture->width = width;
    m_videoTexture->height = height;
    m_videoTexture->format = format;
    m_aspectRatio = double(width) / double(height);
}

bool CTerrainVideo::OpenStillImage(const std::wstring &resolved) {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    // The upload reads four bytes for each pixel, so a shorter buffer is refused here. Decoding
    // happens before the lock is taken and doesn't hold up the render thread.
    if (LoadImageFileRGBA(resolved, pixels, width, height) == 0 || width <= 0 || height <= 0 ||
        pixels.size() < size_t(width) * size_t(height) * 4)
        return false;
    ScopedLock lock(*this);
    m_videoLength = 0.0;
    m_canSeek = false;
    TakePicture(width, height, GL_RGBA);
    m_videoTexture->pixels = std::move(pixels);
    return true;
}

bool CTerrainVideo::OpenAnimation(const std::wstring &resolved) {
    std::unique_ptr<AnimateTexture> animation = LoadGifAnimation(resolved);
    if (!animation)
        return false;
    CFrameTexture *first = animation->GetFrame(0);
    const int width = first->GetWidth(), height = first->GetHeight();
    if (width <= 0 || height <= 0)
        return false;
    ScopedLock lock(*this);
    QueueTextureDeletion();
    // BindProjection takes its orientation from the format of this picture; a leftover BGR frame
    // would turn the animation the wrong way up.
    m_videoTexture.reset();
    m_animation = std::move(animation);
    // Milliseconds to seconds: 2500 becomes 2.5.
    m_videoLength = double(m_animation->GetDuration()) / 1000.0;
    m_canSeek = false;
    m_aspectRatio = double(width) / double(height);
    m_flags |= LocationFlags::kRenderDataDirty;
    m_pictureState = PictureCreate;
    return true;
}

// Replaces the source: the old animation and graph go first, then the extension decides how the
// file is opened. A failure ends with PictureNone and the textures queued for deletion. An empty
// path takes that way too and so clears the picture.
bool CTerrainVideo::SetVideoFileName(const std::wstring &path) {
    std::unique_ptr<AnimateTexture> previous;
    {
        ScopedLock lock(*this);
        m_videoFileName = path;
        // Moved out under the lock and destroyed after it is left, so the render thread needn't
        // wait for the animation's teardown.
        previous = std::move(m_animation);
        QueueFadedFrameDeletion();
    }
    previous.reset();
    // Outside the object's lock: the graph's thread may be waiting for it
    // inside DoRenderSample, and Release joins that thread.
    CDXGraph::Stop();
    CDXGraph::Release();
    ResPacker &packer = ResPacker::instance();
    const ResPacker::Location where = path.empty() ? ResPacker::Location{} : packer.Locate(path);
    // PictureNone also makes DoRenderSample turn away frames that still arrive from the graph.
    auto fail = [this] {
        ScopedLock lock(*this);
        m_pictureState = PictureNone;
        QueueTextureDeletion();
        return false;
    };
    if (where.resolved.empty())
        return fail();
    const std::wstring &file = where.located;
    const std::wstring extension = LowerCaseExtension(file);
    try {
        SetLanguage(m_window, RasterHost::Language());
        // A GIF that makes no animation (one frame, or frames too large
        // together) still shows its first frame.
        if (extension == L"gif" && OpenAnimation(file))
            return true;
        // Whatever isn't an AVI is tried as an image, including a GIF that OpenAnimation turned
        // down.
        if (extension != L"avi")
            return OpenStillImage(file) ? true : fail();
        // Zero means success here, unlike Run, Pause and GetDuration, where non-zero does.
        if (OpenVideoFile(file, 0) != 0)
            return fail();
        double seconds = 0.0;
        const bool timed = GetDuration(seconds) != 0;
        zkPlayStatus status;
        {
            ScopedLock lock(*this);
            m_videoLength = seconds;
            // Without a known duration there is no range to seek in.
            m_canSeek = timed;
            m_videoPosition = 0.0;
            // Leaves PictureNone so that DoRenderSample accepts frames; the first one then moves
            // the state to create or refresh.
            m_pictureState = PictureCurrent;
            // With play on startup the new file takes over the last recorded status, so a paused
            // video is followed by a paused one; otherwise it starts out stopped.
            status = m_playOnStartup ? m_playStatus : zkStop;
        }
        if (!PlayVideo(status))
            return fail();
        // Hands the kept volume to the newly opened graph.
        SetVolume(GetVolume());
        return true;
    } catch (...) {
        return fail();
    }
}

// Takes one frame from the graph, on the graph's thread. Returns 0 when the frame was taken and 1
// when it was refused.
long CTerrainVideo::DoRenderSample(IMediaSample *sample, long width, long height) {
    if (!sample || width <= 0 || height <= 0)
        return 1;
    uint8_t *data = nullptr;
    if (sample->GetPointer(&data) != 0 || !data)
        return 1;
    // Three bytes a pixel for BGR, rows packed without padding: 640x480 needs 921600 bytes. A
    // shorter sample is refused, as the upload would read past its end.
    const size_t bytes = size_t(width) * size_t(height) * 3;
    if (sample->GetActualDataLength() < bytes)
        return 1;
    ScopedLock lock(*this);
    // Frames that arrive after a failed load or after Release must not bring the picture back.
    if (m_pictureState == PictureNone)
        return 1;
    // Has to come before the buffer is handed over, because it creates m_videoTexture when there
    // is none.
    TakePicture(int32_t(width), int32_t(height), GL_BGR);
    // The picture takes the graph's buffer where the graph can give it and
    // hands its previous one back for a later frame: nothing reads that one
    // once the lock is left, so the graph may write into it.
    if (sample->ExchangeBuffer(m_videoTexture->pixels))
        m_videoTexture->pixels.resize(bytes);
    else
        m_videoTexture->pixels.assign(data, data + bytes);
    return 0;
}

int CTerrainVideo::OnSample(IMediaSample *sample, int width, int height) {
    return int(DoRenderSample(sample, width, height));
}

void CTerrainVideo::DeleteOldTextures() {
    // Needs the GL context current. BindProjection calls it for each tile, so names queued by
    // other threads go at the next tile drawn.
    ScopedLock lock(*this);
    for (uint32_t texture : m_oldTextures) {
        const GLuint name = texture;
        glDeleteTextures(1, &name);
    }
    m_oldTextures.clear();
}

bool CTerrainVideo::SetPosition(double x, double y, double z, double yaw, double pitch,
                                double roll, uint32_t flags) {
    ScopedLock lock(*this);
    CRenderable::SetPosition(x, y, z, yaw, pitch, roll, flags);
    // The rays and the footprint follow the position and the angles, so they are stale from here
    // on.
    m_flags |= LocationFlags::kRenderDataDirty;
    return true;
}

void CTerrainVideo::SetVisibleMask(uint8_t mask) {
    ScopedLock lock(*this);
    m_visibleMask = mask;
    m_flags |= LocationFlags::kOverlayDirty;
    // The mask is kept a second time in the outline, so that Cull gets by with the outline's lock
    // alone. Where both locks are held, the object's is taken first.
    platform::CriticalSectionGuard guard(m_outline.lock);
    m_outline.visibleMask = mask;
}

void CTerrainVideo::Release() {
    PlayVideo(zkStop);
    // The qualified name reaches the graph's Release instead of this method. It runs without the
    // object's lock, because it joins a thread that may be waiting for that lock.
    CDXGraph::Release();
    // Outside the object's lock: the overlay manager takes its own.
    m_overlayWindows.LeaveAll(*this);
    // Declared outside the block so that the animation is destroyed after the lock is left.
    std::unique_ptr<AnimateTexture> animation;
    {
        ScopedLock lock(*this);
        // The deferred release runs on a render thread: the textures go now,
        // as a released video is never bound again to delete them later.
        QueueTextureDeletion();
        DeleteOldTextures();
        m_videoTexture.reset();
        animation = std::move(m_animation);
        m_pictureState = PictureNone;
    }
}

// Derives all geometry from position, angles, field of view, aspect ratio and terrain altitude,
// then publishes the footprint to the outline. The steps build on each other: view axes, corner
// rays, ground points, bounds, near and far, frustum.
void CTerrainVideo::UpdateRenderData() {
    ScopedLock lock(*this);
    // The frame: north turned by the yaw about the vertical (towards east),
    // tilted by the pitch (up positive) and rolled about the view.
    const Vector3D up0 = Unit(m_position);
    // The z axis runs through the poles, so its cross product with up points east. At latitude 0,
    // longitude 0: up (1,0,0), east (0,1,0), north (0,0,1).
    const Vector3D right0 = Unit(Vector3D(0.0, 0.0, 1.0) ^ up0);
    const Vector3D north = up0 ^ right0;
    // The yaw is negated because a positive turn about up goes from north towards west.
    m_forward = Unit(Quaternion::FromAngleAxis(-m_yaw, up0).Rotate(north));
    m_right = Unit(m_forward ^ up0);
    m_forward = Unit(Quaternion::FromAngleAxis(m_pitch, m_right).Rotate(m_forward));
    m_up = m_right ^ m_forward;
    m_up = Unit(Quaternion::FromAngleAxis(m_roll, m_forward).Rotate(m_up));
    // Worked out again after the roll, so that the three axes stay at right angles.
    m_right = m_forward ^ m_up;

    // Degrees times pi / 360 is half the vertical angle in radians. A field of 90 degrees at an
    // aspect ratio of 4:3 gives h = 1 and w = 1.333.
    const double h = std::tan(m_fieldOfView * kPi / 360.0);
    const double w = h * m_aspectRatio;
    // Goes round the picture: upper left, lower left, lower right, upper right. Draw and the
    // outline ring join neighbours by index and depend on this order.
    m_cornerDirections[0] = Unit(m_forward + m_up * h - m_right * w);
    m_cornerDirections[1] = Unit(m_forward - m_up * h - m_right * w);
    m_cornerDirections[2] = Unit(m_forward - m_up * h + m_right * w);
    m_cornerDirections[3] = Unit(m_forward + m_up * h + m_right * w);

    // The local frame: east of the projector's view, the horizontal view
    // direction and the vertical, as rows; the box is kept in it.
    const Vector3D u = Unit(m_position);
    Vector3D e = m_forward ^ u;
    // Looking straight up or down the view has no horizontal direction: the
    // horizontal part of the right vector stands in for east of it.
    if (e.Length() < 1e-9)
        e = m_right - u * m_right.Dot(u);
    e = Unit(e);
    const Vector3D n = u ^ e;
    m_localFrame.Set(float(e.x), float(e.y), float(e.z), 0.0f, float(n.x), float(n.y), float(n.z),
                     0.0f, float(u.x), float(u.y), float(u.z), 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);

    const double altitude = m_position.Length() - kEarthRadius;
    // The ground under the projector, as the altitude update last found it.
    const double ground = m_terrainAltitude;
    m_boundingBox.MakeInvalid();
    m_far = 0.001;
    BoundingSphere world, geographic;
    for (int k = 0; k < 4; ++k) {
        const Vector3D &direction = m_cornerDirections[k];
        double length = RayToSphere(m_position, direction, kEarthRadius + ground);
        if (length < 0.0 || length >= kLongestGroundRay) {
            // The length of the tangent to the sphere, that is, the distance to the horizon: 5
            // units from the centre of a sphere of radius 3 it is 4. The absolute value keeps the
            // root real for a projector inside the sphere.
            const double r = ground >= 0.0 ? kEarthRadius : kEarthRadius - 1000.0;
            length = std::sqrt(std::fabs(m_position.LengthSquared() - r * r));
        }
        m_lineLengths[k] = float(length);
        m_far = std::max(m_far, length);
        m_groundPoints[k] = m_position + direction * length;
        world.ExpandBy(m_groundPoints[k]);
        // Just short of the ground, so the box stays above what it covers.
        m_boundingBox.Combine(m_localFrame.TransformPoint(direction * (0.99 * length)));
        Vector3D g = m_groundPoints[k];
        WorldToGeodetic(g);
        // The height is replaced by 0, so the radius measures the spread in longitude and latitude
        // alone.
        geographic.ExpandBy(Vector3D(0.0, g.y, g.z));
    }
    // The projector itself is drawn too, so the bounding sphere has to take in the apex along with
    // the ground points.
    world.ExpandBy(m_position);
    m_bsCenter = world.center;
    m_bsRadius = world.radius;
    m_footprintLongitude = geographic.center.z;
    m_footprintLatitude = geographic.center.y;
    m_footprintRadius = geographic.radius;
    // Ground between the corner rays must not fall behind the far plane. At an altitude of 500 m
    // with corner rays of 700 m, the far distance becomes 2500 m.
    m_far = std::max(m_far, altitude + 2000.0);
    m_near = 0.001;
    // Reads the axes and the near and far distances set above, so it can't come earlier.
    UpdateFrustum();
    m_flags &= ~LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kOverlayDirty;

    platform::CriticalSectionGuard guard(m_outline.lock);
    m_outline.longitude = m_footprintLongitude;
    m_outline.latitude = m_footprintLatitude;
    m_outline.radius = m_footprintRadius;
    m_outline.ownerId = GetID();
    m_outline.minVisibilityDistance = m_minVisibilityDistance;
    m_outline.maxVisibilityDistance = m_maxVisibilityDistance;
    // Emptied before the early return below, since an empty ring is what tells OnDrawOverlay to
    // draw nothing.
    m_outline.ring.clear();
    // A projector under the ground leaves no footprint.
    if (m_terrainAltitude >= altitude)
        return;
    // Index 4 wraps to 0 and closes the ring: five points, ten floats.
    for (int k = 0; k <= 4; ++k) {
        Vector3D g = m_groundPoints[k % 4];
        WorldToGeodetic(g);
        // Kept as offsets from the centre, because small numbers lose far less in a float than
        // whole coordinates would.
        m_outline.ring.push_back(float(g.z - m_footprintLongitude));
        m_outline.ring.push_back(float(g.y - m_footprintLatitude));
    }
}

// Returns true when the square around the footprint's circle meets the rectangle, touching edges
// included. A null rectangle or a hidden video gives false.
bool CTerrainVideo::Cull(GeoRect *rect) {
    platform::CriticalSectionGuard guard(m_outline.lock);
    if (!rect || m_outline.visibleMask == 0)
        return false;
    const double lon = m_outline.longitude, lat = m_outline.latitude, r = m_outline.radius;
    return !(lon - r > rect->east || lon + r < rect->west || lat - r > rect->north ||
             lat + r < rect->south);
}

void CTerrainVideo::OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) {
    platform::CriticalSectionGuard guard(m_outline.lock);
    const OverlayOutline &o = m_outline;
    if (o.ring.empty() || !canvas.IntersectsCircle(o.longitude, o.latitude, o.radius))
        return;
    if (!OverlayLevelInRange(canvas.GetTileLevel(), o.maxVisibilityDistance,
                             o.minVisibilityDistance))
        return;
    const int side = canvas.GetSide();
    const double tileSize = canvas.GetTileSize();
    // On a tile of size 1 with 256 pixels, a radius of 0.01 comes to 2 pixels and is left out,
    // while 0.02 comes to 5 and is drawn.
    if (tileSize <= 0.0 || int(double(o.radius) / tileSize * side) < kMinimumFootprintPixels)
        return;
    std::vector<Vector2D> ring;
    for (size_t i = 0; i + 1 < o.ring.size(); i += 2) {
        Vector2D p;
        canvas.WorldToPixel(o.longitude + o.ring[i], o.latitude + o.ring[i + 1], p.x, p.y);
        ring.push_back(p);
    }
    OverlayDrawItem item(OverlayDrawItem::kFill, o.ownerId);
    item.firstColor = 0;
    item.secondColor = kFootprintColor;
    item.width = 0.0;
    // Origin and extent: a 256 pixel tile is clipped from -4 over 264 pixels, which ends at 260.
    RectPolygonClipper clipper(-kClipMargin, -kClipMargin, side + 2 * kClipMargin,
                               side + 2 * kClipMargin);
    clipper.ClipPolygon(ring, item.points);
    if (item.points.size() >= 2)
        container.AddItem(std::move(item));
}

// Projection.

void CTerrainVideo::UpdateFrustum() {
    // Builds the perspective matrix that BindProjection loads, and from it the six planes that
    // IsSphereInProjector tests. Both are relative to the apex.
    ScopedLock lock(*this);
    const double a = 1.0 / std::tan(m_fieldOfView * kPi / 360.0);
    std::fill(std::begin(m_projection), std::end(m_projection), 0.0);
    // Column order as OpenGL expects it. The -1 at index 11 makes w the depth ahead of the
    // projector, which the divide needs.
    m_projection[0] = a / m_aspectRatio;
    m_projection[5] = a;
    m_projection[10] = (m_far + m_near) / (m_near - m_far);
    m_projection[11] = -1.0;
    m_projection[14] = 2.0 * m_far * m_near / (m_near - m_far);
    // Projection x view (rows right, up, -forward at the apex), column order.
    const Vector3D rows[3] = {m_right, m_up, -m_forward};
    double view[16] = {};
    for (int r = 0; r < 3; ++r) {
        // Only the rotation is filled in. The position stays out, so callers must subtract it
        // first, and large world coordinates never enter the planes.
        view[0 * 4 + r] = rows[r].x;
        view[1 * 4 + r] = rows[r].y;
        view[2 * 4 + r] = rows[r].z;
    }
    view[15] = 1.0;
    double m[16] = {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                m[c * 4 + r] += m_projection[k * 4 + r] * view[c * 4 + k];
    auto row = [&m](int r, int i) { return m[i * 4 + r]; };
    // The fourth row plus or minus one of the others gives the planes in pairs: left and right,
    // bottom and top, near and far.
    for (int p = 0; p < 6; ++p) {
        const int axis = p / 2;
        const double sign = (p % 2 == 0) ? 1.0 : -1.0;
        double plane[4];
        for (int i = 0; i < 4; ++i)
            plane[i] = row(3, i) + sign * row(axis, i);
        // Scaled to unit normals, so that a plane's value is a distance in metres and can be
        // compared with a radius.
        const double length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] +
                                        plane[2] * plane[2]);
        for (int i = 0; i < 4; ++i)
            m_frustumPlanes[p][i] = length > 0.0 ? plane[i] / length : 0.0;
    }
}

bool CTerrainVideo::IsSphereInProjector(const Vector3D &centre, const double &radius) {
    ScopedLock lock(*this);
    // With an angle of 0 the 1 / tan in UpdateFrustum is infinite and the planes mean nothing, so
    // this has to be tested first.
    if (m_fieldOfView == 0.0)
        return false;
    const Vector3D d = centre - m_position;
    // The planes point inwards. A sphere of radius 100 is out at a distance of -150 and still in
    // at -50. One near an edge may pass without touching the frustum, which costs a needless bind
    // but loses no tile.
    for (const double *plane : m_frustumPlanes)
        if (plane[0] * d.x + plane[1] * d.y + plane[2] * d.z + plane[3] <= -radius)
            return false;
    return true;
}

// Sets up a texture unit to cast the picture onto one tile. Runs on the render thread and leaves
// the unit active with its generators, texture matrix and combiner set until UnbindProjection
// resets them.
void CTerrainVideo::BindProjection(int unit, const Vector3D &tileCentre,
                                   const BoundingSphere &tileBounds) {
    // The lock is entered again by DeleteOldTextures and IsSphereInProjector below, so it has to
    // be recursive.
    ScopedLock lock(*this);
    DeleteOldTextures();
    if (!m_videoTexture && !m_animation)
        return;
    glActiveTexture(GL_TEXTURE0 + unit);
    glClientActiveTexture(GL_TEXTURE0 + unit);
    // The second test drops tiles whose centre lies behind the projector, where a projected
    // texture would appear again, mirrored.
    const bool inFrustum = IsSphereInProjector(tileBounds.center, double(tileBounds.radius)) &&
                           (tileCentre - m_position).Dot(m_forward) > -0.1;
    // Until every frame of an animation is uploaded nothing is projected.
    if (!inFrustum || (m_animation && !BindAnimationFrame())) {
        // Switched off explicitly, or the unit would go on casting with the state left from an
        // earlier tile.
        glDisable(GL_TEXTURE_2D);
        for (GLenum coordinate : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R,
                                  GL_TEXTURE_GEN_Q})
            glDisable(coordinate);
        glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    const GLenum coordinates[4] = {GL_S, GL_T, GL_R, GL_Q};
    const GLenum generators[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R,
                                  GL_TEXTURE_GEN_Q};
    // Each plane picks out one component, so the texture coordinate equals the vertex position and
    // the texture matrix does the whole projection.
    for (int i = 0; i < 4; ++i) {
        GLdouble plane[4] = {0, 0, 0, 0};
        plane[i] = 1.0;
        glTexGeni(coordinates[i], GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGendv(coordinates[i], GL_OBJECT_PLANE, plane);
        glEnable(generators[i]);
    }
    // Video frames come bottom-up, images top-down: the image's view turns
    // half round (its depth then counts backwards, which flips both axes in
    // the divide) so both show the right way up.
    const bool bottomUp = m_videoTexture && m_videoTexture->format == GL_BGR;
    // Trace a point 1 right, 1 up and 2 ahead at 90 degrees and aspect ratio 1. A video frame
    // gives (0.75, 0.75). An image gives x = -1 / -2 and y = 1 / -2, hence (0.75, 0.25), which is
    // near its first row, the top.
    const Vector3D rows[3] = {bottomUp ? m_right : -m_right, m_up,
                              bottomUp ? -m_forward : m_forward};
    // The tile's vertices are relative to its centre.
    const Vector3D shift = tileCentre - m_position;
    GLdouble view[16] = {};
    for (int r = 0; r < 3; ++r) {
        view[0 * 4 + r] = rows[r].x;
        view[1 * 4 + r] = rows[r].y;
        view[2 * 4 + r] = rows[r].z;
        // Moves the vertex from the tile's centre to the apex. The difference is taken in doubles,
        // so the large world coordinates cancel before OpenGL sees them.
        view[3 * 4 + r] = rows[r].Dot(shift);
    }
    view[15] = 1.0;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // The vertex meets the matrices in reverse order of these calls: view, projection, then half
    // scale and shift, which take -1..1 to 0..1.
    glTranslated(0.5, 0.5, 0.0);
    glScaled(0.5, 0.5, 1.0);
    glMultMatrixd(m_projection);
    glMultMatrixd(view);

    if (m_animation) {
        // The frame is bound: only its sampling is set.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        m_pictureState = PictureCurrent;
    } else if (m_pictureState == PictureCreate || m_pictureState == PictureRefresh) {
        CVideoTexture &picture = *m_videoTexture;
        // A refresh without a texture name has nothing to update, so it creates one as well.
        const bool create = m_pictureState == PictureCreate || picture.texture == 0;
        if (create) {
            GLuint name = 0;
            glGenTextures(1, &name);
            picture.texture = name;
        }
        glBindTexture(GL_TEXTURE_2D, picture.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Multiplies the alpha during the upload. BGR frames carry none and count as opaque, so
        // their alpha becomes the opacity itself. The scale is global GL state and is put back to
        // 1 below.
        glPixelTransferf(GL_ALPHA_SCALE, float(m_opacity));
        GLint alignment = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        // Rows are packed: 5 BGR pixels take 15 bytes, and the usual alignment of 4 would read 16.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (create)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture.width, picture.height, 0,
                         picture.format, GL_UNSIGNED_BYTE, picture.pixels.data());
        else
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height,
                            picture.format, GL_UNSIGNED_BYTE, picture.pixels.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        glPixelTransferf(GL_ALPHA_SCALE, 1.0f);
        // Further tiles just bind the texture until a new frame or opacity arrives.
        m_pictureState = PictureCurrent;
    } else {
        glBindTexture(GL_TEXTURE_2D, m_videoTexture->texture);
    }
    const GLfloat border[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    // The picture lies over the terrain by its alpha (the opacity, and 0 in
    // the border outside the footprint); the terrain keeps its own alpha. A
    // modulation would take the border's alpha 0 into the terrain, and the
    // terrain's alpha test would drop every tile's ground outside the
    // footprint.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    // Result = picture * alpha + previous * (1 - alpha). An opacity of 0.25 shows a quarter
    // picture over three quarters terrain.
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glMatrixMode(GL_MODELVIEW);
}

// Binds the frame due at the current frame time, as a faded copy when the opacity is below 1.
// False means there is nothing to project yet.
bool CTerrainVideo::BindAnimationFrame() {
    if (!m_animation->IsReady())
        return false;
    const size_t index = m_animation->GetFrameIndex(g_frameTime().load());
    // Leftover copies count as well: once the opacity is back at 1, this call deletes them and the
    // original frames show again.
    if (m_opacity < 1.0 || !m_fadedFrames.empty())
        FadeAnimationFrames();
    if (index < m_fadedFrames.size()) {
        glBindTexture(GL_TEXTURE_2D, m_fadedFrames[index]);
        return true;
    }
    CFrameTexture *frame = m_animation->GetFrame(index);
    if (!frame)
        return false;
    frame->Bind();
    return true;
}

// Makes a copy of each frame with the opacity in its alpha. The work is done only when the opacity
// or the number of frames differs from the last time, as reading textures back is slow.
void CTerrainVideo::FadeAnimationFrames() {
    const size_t count = m_animation->GetFrameCount();
    if (m_opacity == m_fadedOpacity && m_fadedFrames.size() == count)
        return;
    // Deleted at once: this is the render thread, and nothing binds them now.
    for (uint32_t name : m_fadedFrames) {
        const GLuint texture = name;
        glDeleteTextures(1, &texture);
    }
    m_fadedFrames.clear();
    m_fadedOpacity = 1.0;
    if (m_opacity >= 1.0)
        return;
    // The pixels come back from the uploaded frames, and go up again with
    // the opacity scaling their alpha.
    std::vector<uint8_t> pixels;
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // The buffer holds exactly width * height * 4 bytes. With an alignment of 8, a row of 3 pixels
    // would take 16 bytes instead of 12 and overrun it.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (size_t i = 0; i < count; ++i) {
        CFrameTexture *frame = m_animation->GetFrame(i);
        frame->Bind();
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        GLuint name = 0;
        glGenTextures(1, &name);
        // Stored even when the frame turns out empty, so that an index means the same frame in
        // both lists.
        m_fadedFrames.push_back(name);
        if (width <= 0 || height <= 0)
            continue;
        pixels.resize(size_t(width) * size_t(height) * 4);
        // Reads the frame bound above, so it has to happen before the new name is bound.
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelTransferf(GL_ALPHA_SCALE, float(m_opacity));
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
        glPixelTransferf(GL_ALPHA_SCALE, 1.0f);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    m_fadedOpacity = m_opacity;
}

// Returns the unit to modulation, an identity texture matrix and no generated coordinates, so that
// later drawing isn't projected on. The unit stays the active one.
void CTerrainVideo::UnbindProjection(int unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glClientActiveTexture(GL_TEXTURE0 + unit);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_TEXTURE_2D);
    for (GLenum coordinate : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R,
                              GL_TEXTURE_GEN_Q})
        glDisable(coordinate);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Draws the projector as a pyramid with its apex at the position: edge lines reaching to the
// ground and see-through faces as long as the projector length.
void CTerrainVideo::Draw() {
    ScopedLock lock(*this);
    constexpr uint8_t kOutlinePass = 5;
    if (GetPass() == kOutlinePass || (!m_showProjector && !m_showProjectionLines))
        return;
    // A see-through terrain would show the projector's foot inside it.
    if (m_window && m_window->GetTerrainOpacity() < 1.0)
        return;
    // An underground camera looks at the lines from below: they reach on
    // through the ground.
    const double underground =
        m_window && m_window->AllowsCameraUnderground() ? kUndergroundLineReach : 0.0;
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glLineWidth(1.0f);
    glPushMatrix();
    // Vertices are given relative to the apex, and the apex relative to the render origin, which
    // keeps the numbers small enough for single precision.
    const Vector3D apex = m_position - CurrentRenderOrigin();
    glTranslated(apex.x, apex.y, apex.z);
    Vector3D corners[5];
    for (int k = 0; k < 4; ++k) {
        const Vector3D c = m_cornerDirections[k] * m_projectorLength;
        corners[k] = Vector3D(float(c.x), float(c.y), float(c.z));
    }
    // Repeats the first corner, so that k + 1 closes the loop without a special case.
    corners[4] = corners[0];
    // A selected video is drawn white in place of its own colour. Otherwise 0x00FF00 splits into
    // red 0, green 255, blue 0.
    auto colour = [this](uint32_t rgb, double alpha) {
        if (m_selected)
            glColor4d(1.0, 1.0, 1.0, alpha);
        else
            glColor4ub(GLubyte(rgb >> 16), GLubyte(rgb >> 8), GLubyte(rgb), GLubyte(alpha * 255));
    };
    if (m_showProjectionLines) {
        colour(GetFgColor(), GetFgAlpha());
        glBegin(GL_LINES);
        for (int k = 0; k < 4; ++k) {
            // Two lines for each corner: one side of the pyramid's base, then the ray from the
            // apex to the ground.
            glVertex3d(corners[k].x, corners[k].y, corners[k].z);
            glVertex3d(corners[k + 1].x, corners[k + 1].y, corners[k + 1].z);
            const Vector3D end = m_cornerDirections[k] * (double(m_lineLengths[k]) + underground);
            glVertex3d(0.0, 0.0, 0.0);
            glVertex3d(end.x, end.y, end.z);
        }
        glEnd();
    }
    if (m_showProjector) {
        colour(GetBgColor(), GetBgAlpha());
        // The faces can be seen from inside and outside. The enable bit pushed above brings
        // culling back afterwards.
        glDisable(GL_CULL_FACE);
        glBegin(GL_TRIANGLES);
        for (int k = 0; k < 4; ++k) {
            glVertex3d(0.0, 0.0, 0.0);
            glVertex3d(corners[k].x, corners[k].y, corners[k].z);
            glVertex3d(corners[k + 1].x, corners[k + 1].y, corners[k + 1].z);
        }
        glEnd();
    }
    glPopMatrix();
    glPopAttrib();
}
