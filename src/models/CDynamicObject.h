#pragma once

#include "core/Export.h"
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "labels/ImageLabel.h"
#include "labels/Label.h"
#include "models/CModel.h"
#include "models/DynamicCodes.h"
#include "scene/CRenderable.h"

// One waypoint of a moving object's route: the position (world) and the
// speed the object has when it gets there, with the ground under it worked
// out once per change.
struct DynamicWaypoint {
    kmt::Vector3D position; // world coordinates
    double speed = 45.0;    // m/s on arrival
    bool needsGround = true;
    double altitude = 0.0;     // above the sphere
    double groundHeight = 0.0; // terrain under the waypoint
    // The position, raised to the ground when it lies below it.
    kmt::Vector3D groundPosition;

    static constexpr double kReadGround = -std::numeric_limits<double>::max();
    // Reads the ground under the waypoint unless it is given.
    void ResolveGround(double ground = kReadGround);
};

// A moving object: travels its waypoints on the globe, the speed changing
// linearly from one waypoint's to the next, the heading turning at a limited
// rate, following the ground or banking into turns, once or in circles. It
// shows an embedded model, text label or image label by its type; each
// change of place or orientation is pushed into the three. The render
// thread steps it once per frame (Update).
class ORBELUNE_API CDynamicObject : public CRenderable {
public:
    static constexpr uint8_t kType = 23;
    enum MotionState : int32_t { kMoving = 1, kStopped = 2 };
    // Degrees per second a new object turns at.
    static constexpr double kDefaultTurnSpeed = 50.0;

    CDynamicObject();
    CDynamicObject(const kmt::Vector3D &position, double scale, HeightStyleCode style,
                   const wchar_t *description);
    ~CDynamicObject() override;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    void Init() override;
    void Update() override;
    void Release() override;
    void Draw() override;
    float GetBSRadius() override;
    // The object's own colours and alphas, and the text label's.
    void SetFgColor(uint32_t color) override;
    void SetFgAlpha(double alpha) override;
    void SetBgColor(uint32_t color) override;
    void SetBgAlpha(double alpha) override;
    bool SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                     uint32_t flags) override;
    using CRenderable::SetPosition;
    // Only 0 (relative to the ground) and 3 are taken.
    void SetHeightStyle(HeightStyleCode style) override;

    // The route. Positions in source coordinates; heights relative to the
    // ground for HeightStyleCode 0. Invalid indices are ignored.
    virtual void AddWaypoint(double x, double y, double z, double speed, int32_t index);
    virtual void GetWaypoint(int32_t index, double &x, double &y, double &z, double &speed);
    virtual void ModifyWaypoint(int32_t index, double x, double y, double z, double speed);
    virtual void DeleteWaypoint(int32_t index);
    // The route continues from that waypoint, moving.
    virtual void RestartRoute(int32_t index);
    virtual void SetMotionStyle(DynamicMotionStyle style);
    DynamicMotionStyle GetMotionStyle() const { return m_motionStyle; }
    // Degrees per second; 0 or less is ignored.
    virtual void SetTurnSpeed(double degreesPerSecond);
    double GetTurnSpeed() const;
    void SetTurnSpeedRadians(double radians) { m_turnSpeed = radians; }
    void SetCircularRout(bool circular) { m_circularRoute = circular; }
    bool GetCircularRout() const { return m_circularRoute; }
    int32_t GetNumberOfWaypoint() const { return static_cast<int32_t>(m_waypoints.size()); }
    int32_t GetCurrentWaypoint() const { return m_currentWaypoint; }
    void SetCurrentWaypoint(int32_t index) { m_currentWaypoint = index; }
    const std::vector<DynamicWaypoint>& GetWaypoints() const { return m_waypoints; }
    // Appends a stored waypoint as it is.
    void AppendWaypoint(const DynamicWaypoint& waypoint);
    MotionState GetMotionState() const { return m_motionState; }
    double GetCurrentSpeed() const { return m_currentSpeed; }

    void SetDynamicType(DynamicObjectType type) { m_dynamicType = type; }
    DynamicObjectType GetDynamicType() const { return m_dynamicType; }
    // A model object loads the model (its result code; on failure the model
    // shows nothing from the end of the frame); an image-label object gives
    // the label its image; other kinds change nothing.
    virtual long SetFileName(const std::wstring& path);
    virtual std::wstring GetFileName() const;
    // The text label's description, whatever the type.
    void SetText(const std::wstring& text);
    std::wstring GetText() const;
    void SetFontName(const std::wstring& name);
    std::wstring GetFontName() const;
    void SetFontSize(int32_t size);
    int32_t GetFontSize() const;
    void SetFontStyle(int32_t style);
    int32_t GetFontStyle() const;
    virtual double GetScaleFactor() const;
    virtual void SetScaleFactor(double scale);
    void SetFlipTexture(bool flip) { m_flipTexture = flip; }
    bool GetFlipTexture() const { return m_flipTexture; }
    void SetUpdateRate(float rate);
    float GetUpdateRate() const { return m_updateRate; }
    CModel &GetModel() { return m_model; }
    Label &GetTextLabel() { return m_label; }
    ImageLabel &GetImageLabel() { return m_imageLabel; }
    // The renderers of the two labels, for the picks.
    DistanceScaledText &GetTextLabelRenderer() { return m_label.GetRenderer(); }
    DistanceScaledText &GetImageLabelRenderer() { return m_imageLabel.GetRenderer(); }

    // Moves to the world point; false for a step below 0.00001 m.
    virtual bool UpdatePosition(const kmt::Vector3D &point);
    // The same, with the yaw turned straight to the step's bearing.
    virtual bool UpdatePositionByControl(const kmt::Vector3D &point);

protected:
    // Style 0 keeps the object at or above the ground.
    virtual void UpdateByTerrain();
    // Told when motion starts (1) and stops (0).
    virtual void Action(DynamicAction action) { (void)action; }
    void Stop();
    void ResetOrientation();
    void IncreaseCurrentWaypoint();
    // Pushes the place and orientation into the shown object.
    void PushIntoShown();
    // Edits the text label's description.
    template <class Edit> void EditTextLabel(Edit edit);
    // A look at the route for whoever debugs a motion (nothing in the engine
    // calls it): the waypoints as a yellow strip, and red lines from the
    // object to its current and next waypoints and one metre along the
    // route plane's normal, in world coordinates relative to the view
    // origin. Draws nothing under two waypoints. Render thread.
    void DrawRoute();
    // The leg's end point for the motion style.
    const kmt::Vector3D &LegPoint(DynamicWaypoint &waypoint);
    // The waypoint's world point from a source position.
    void PlaceWaypoint(DynamicWaypoint &waypoint, double x, double y, double z) const;
    // One frame's travel of E milliseconds.
    void Travel(double elapsedMs);
    void MovePosition(const kmt::Vector3D &point);
    bool MovesNoticeably(const kmt::Vector3D &point) const;

    CModel m_model;
    ImageLabel m_imageLabel;
    Label m_label;
    double m_currentSpeed = 0.0;
    kmt::Vector3D m_heading;
    uint32_t m_lastUpdateTime = 0;
    bool m_legStart = true;
    kmt::Vector3D m_routeNormal{1.0, 0.0, 0.0};
    bool m_turnDone = false;
    DynamicMotionStyle m_motionStyle = DynamicPlain;
    DynamicObjectType m_dynamicType = DynamicShowsModel;
    MotionState m_motionState = kStopped;
    std::vector<DynamicWaypoint> m_waypoints;
    int32_t m_currentWaypoint = 0;
    bool m_circularRoute = false;
    double m_turnSpeed = 0.0; // radians per second
    bool m_flipTexture = false;
    int32_t m_bankSign = 1;
    double m_headingTarget = 0.0;
    // The model's animation rate until the host sets one.
    float m_updateRate = 1.0f;
};
