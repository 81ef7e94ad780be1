#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>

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
    // Declared: the cull pass and the altitude update call it; does nothing yet.
    virtual void UpdateRenderData() {}
    // Declared: overlay hooks; no tile takes the video (false), nothing is drawn.
    bool Cull(GeoRect *) override { return false; }
    void OnDrawOverlay(COverlayRender &, COverlayBufferObject &) override {}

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
};
