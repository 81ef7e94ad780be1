#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>
#include <vector>

#include "models/DynamicCodes.h"
#include "scene/CRenderable.h"

// A moving object following waypoints, shown as a model, a text label or an image label.
// One waypoint of a moving object's route: what the project file carries.
struct DynamicWaypoint {
    kmt::Vector3D position; // world coordinates
    double speed = 0.0;
};

class ORBELUNE_API CDynamicObject : public CRenderable {
public:
    static constexpr uint8_t kType = 23;
    CDynamicObject() = default;
    CDynamicObject(const kmt::Vector3D &position, double scale, HeightStyleCode style,
                   const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    double GetScaleFactor() const { return m_scale; }
    void SetScaleFactor(double scale) { m_scale = scale; }
    void SetMotionStyle(DynamicMotionStyle style) { m_motionStyle = style; }
    DynamicMotionStyle GetMotionStyle() const { return m_motionStyle; }
    void SetDynamicType(DynamicObjectType type) { m_dynamicType = type; }
    DynamicObjectType GetDynamicType() const { return m_dynamicType; }
    // Keeps the path and answers 0. Declared: the file is not loaded yet.
    virtual long SetFileName(const std::wstring& path);
    std::wstring GetFileName() const { return m_fileName; }
    void SetText(const std::wstring& text) { m_text = text; }
    std::wstring GetText() const { return m_text; }
    void SetFontName(const std::wstring& name) { m_fontName = name; }
    std::wstring GetFontName() const { return m_fontName; }
    void SetFontSize(int32_t size) { m_fontSize = size; }
    int32_t GetFontSize() const { return m_fontSize; }
    void SetFontStyle(int32_t style) { m_fontStyle = style; }
    int32_t GetFontStyle() const { return m_fontStyle; }
    void SetFlipTexture(bool flip) { m_flipTexture = flip; }
    bool GetFlipTexture() const { return m_flipTexture; }
    // Degrees; the object keeps radians.
    double GetTurnSpeed() const;
    void SetTurnSpeedRadians(double radians) { m_turnSpeed = radians; }
    void SetCircularRout(bool circular) { m_circularRoute = circular; }
    bool GetCircularRout() const { return m_circularRoute; }
    int32_t GetNumberOfWaypoint() const { return static_cast<int32_t>(m_waypoints.size()); }
    const std::vector<DynamicWaypoint>& GetWaypoints() const { return m_waypoints; }
    // Appends a stored waypoint as it is.
    void AppendWaypoint(const DynamicWaypoint& waypoint);
    // The route continues from that waypoint.
    void RestartRoute(int32_t index);
    int32_t GetCurrentWaypoint() const { return m_currentWaypoint; }

protected:
    double m_scale = 1.0;
    DynamicMotionStyle m_motionStyle{};
    DynamicObjectType m_dynamicType = DynamicShowsModel;
    std::wstring m_fileName;
    std::wstring m_text;
    std::wstring m_fontName;
    int32_t m_fontSize = 0;
    int32_t m_fontStyle = 0;
    bool m_flipTexture = false;
    double m_turnSpeed = 0.0; // radians
    bool m_circularRoute = false;
    std::vector<DynamicWaypoint> m_waypoints;
    int32_t m_currentWaypoint = 0;
};
