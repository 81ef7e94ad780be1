#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sync/CriticalSection.h"
#include "primitives/OverlayWindowSet.h"
#include "scene/CRenderable.h"
#include "scene/IOverlayDrawable.h"

// A video projected onto the terrain.
class ORBELUNE_API CTerrainVideo : public CRenderable, public IOverlayDrawable {
public:
    static constexpr uint8_t kType = 27;
    CTerrainVideo() = default;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // 3 while no media is loaded.
    int32_t GetMediaKind() const { return m_mediaKind; }
    double GetVideoOpacity() const { return m_opacity; }
    // Object locked (cull pass, altitude update): the projector's frame from
    // the position and the angles, the four corner rays and where they meet
    // the ground (the terrain altitude under the projector) or end at the
    // horizon, the bounding sphere and the ground footprint the overlays
    // draw; asks the cull pass to register the footprint again.
    virtual void UpdateRenderData();
    // Marks the projector for the recomputation.
    using CRenderable::SetPosition;
    bool SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                     uint32_t flags) override;
    // The footprint follows the mask: the cull pass registers it again.
    void SetVisibleMask(uint8_t mask) override;
    // Leaves the tree: leaves the terrain overlays of every window it joined.
    void Release() override;

    // Terrain loader side, under the overlay lock only: whether the
    // footprint circle touches the tile, and the footprint ring.
    bool Cull(GeoRect *rect) override;
    void OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) override;
    // The windows whose overlays hold the footprint, with the look each holds.
    OverlayWindowSet &OverlayWindows() { return m_overlayWindows; }

    // Results of UpdateRenderData (tests, picks): world points, radians.
    const kmt::Vector3D &GetGroundPoint(int corner) const { return m_groundPoints[corner]; }
    double GetFootprintLongitude() const { return m_footprintLongitude; }
    double GetFootprintLatitude() const { return m_footprintLatitude; }
    float GetFootprintRadius() const { return m_footprintRadius; }
    double GetFarDistance() const { return m_far; }

    // Keeps the path and answers true. Declared: the file is not opened yet.
    virtual bool SetVideoFileName(const std::wstring& path) {
        m_videoFileName = path;
        return true;
    }
    std::wstring GetVideoFileName() const { return m_videoFileName; }
    // Keeps the path and answers true. Declared: the file is not opened yet.
    virtual bool SetTelemetryFileName(const std::wstring& path) {
        m_telemetryFileName = path;
        return true;
    }
    std::wstring GetTelemetryFileName() const { return m_telemetryFileName; }
    void SetUseTelemetry(bool value) { m_useTelemetry = value; }
    bool GetUseTelemetry() const { return m_useTelemetry; }
    void SetProjectionFieldOfView(double value) { m_fieldOfView = value; }
    double GetProjectionFieldOfView() const { return m_fieldOfView; }
    void SetShowProjectionLines(bool value) { m_showProjectionLines = value; }
    bool GetShowProjectionLines() const { return m_showProjectionLines; }
    void SetVideoOpacity(double value) { m_opacity = value; }
    void SetShowProjector(bool value) { m_showProjector = value; }
    bool GetShowProjector() const { return m_showProjector; }
    void SetProjectorLength(double value) { m_projectorLength = value; }
    double GetProjectorLength() const { return m_projectorLength; }
    void SetVolume(int32_t value) { m_volume = value; }
    int32_t GetVolume() const { return m_volume; }
    void SetMute(bool value) { m_mute = value; }
    bool GetMute() const { return m_mute; }
    void SetPlayVideoOnStartup(bool value) { m_playOnStartup = value; }
    bool GetPlayVideoOnStartup() const { return m_playOnStartup; }

protected:
    std::wstring m_videoFileName{};
    std::wstring m_telemetryFileName{};
    bool m_useTelemetry = false;
    double m_fieldOfView = 53.0;
    bool m_showProjectionLines = false;
    int32_t m_mediaKind = 3;
    double m_opacity = 1.0;
    bool m_showProjector = false;
    double m_projectorLength = 0.0;
    int32_t m_volume = 100;
    bool m_mute = false;
    bool m_playOnStartup = false;

    // Projector frame and corner rays (world directions).
    kmt::Vector3D m_up, m_right, m_forward;
    kmt::Vector3D m_cornerDirections[4];
    kmt::Vector3D m_groundPoints[4];
    float m_lineLengths[4] = {};
    // Picture width / height (1 until a picture sets it).
    double m_aspectRatio = 1.0;
    double m_near = 0.001, m_far = 0.001;
    double m_footprintLongitude = 0.0, m_footprintLatitude = 0.0;
    float m_footprintRadius = 0.0f;

private:
    // What the terrain loader reads: the closed footprint ring as (longitude,
    // latitude) offsets from the circle's centre, under its own lock.
    struct OverlayOutline {
        std::vector<float> ring;
        double longitude = 0.0, latitude = 0.0;
        float radius = 0.0f;
        uint8_t visibleMask = 255;
        std::string ownerId;
        double minVisibilityDistance = 0.0, maxVisibilityDistance = 0.0;
        mutable platform::CriticalSection lock;
    };
    OverlayOutline m_outline;
    OverlayWindowSet m_overlayWindows;
};
