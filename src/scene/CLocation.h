#pragma once

#include "core/Export.h"
#include <cstdint>

#include "core/ClonePtr.h"
#include "core/Matrix4D.h"
#include "core/Vector3D.h"
#include "scene/CInfoTreeItem.h"
#include "scene/LocationFlagWord.h"
#include "scene/SceneTypes.h"

// A tree item with a place on the globe: a geocentric world position, yaw,
// pitch and roll, a height style relating altitudes to the terrain, the
// terrain altitude under it and a smooth move that glides it to a new pose
// over several frames. The host speaks source coordinates and degrees; the
// object stores world coordinates and radians.
class ORBELUNE_API CLocation : public CInfoTreeItem {
public:
    static constexpr uint8_t kType = 19;

    CLocation();
    explicit CLocation(const wchar_t *description);
    // Angles in radians, stored unchanged.
    CLocation(const kmt::Vector3D &position, double yaw, double pitch, HeightStyleCode style,
              const wchar_t *description);
    CLocation(const CLocation &other) = default;
    CLocation &operator=(const CLocation &other) = default;
    ~CLocation() override = default;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;

    // Resets the position, angles, height style and the smooth move.
    virtual void Init();
    // The per-frame step of the smooth move (render thread).
    virtual void Update();
    // Stores a world position as it is: no lock, no terrain sampling, no flags.
    virtual void SetPosition(const kmt::Vector3D &position);
    // The main setter: source coordinates, degrees and a PositionFlags word.
    // False on a NaN in a value the flags put to use.
    virtual bool SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                             uint32_t flags);
    virtual kmt::Vector3D GetPosition();
    // Source coordinates and degrees; z is a height above the ground unless
    // the height style is absolute.
    virtual bool GetPosition(double &x, double &y, double &z, double &yaw, double &pitch,
                             double &roll);
    // As GetPosition, with the altitude chosen by (and reported in) flags.
    virtual bool GetPositionEx(double &x, double &y, double &z, double &yaw, double &pitch,
                               double &roll, uint32_t &flags);
    virtual void SetHeightStyle(HeightStyleCode style);
    virtual HeightStyleCode GetHeightStyle() const { return m_heightStyle; }
    // Yaw, pitch and roll in radians as x, y, z.
    virtual kmt::Vector3D GetOritation() const { return {m_yaw, m_pitch, m_roll}; }
    virtual void SetOritation(const kmt::Vector3D &angles);
    // Samples the ground under the position through the current viewer window.
    virtual void UpdateTerrainAltitude(GroundHeightAccuracyLevel level);
    virtual void terrainAltitudeChanged() {}
    virtual kmt::Vector3D GetViewingPosition();

    double GetTerrainAltitude() const { return m_terrainAltitude; }
    void SetTerrainAltitude(double altitude);
    // The local frame: rows east, north and up (elements 0-2, 4-6, 8-10).
    void GetRSMatrix(kmt::Matrix4D &matrix);

    kmt::Vector3D GetRenderPosition() const { return m_renderPosition; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    // Set or clear bits without touching the others: the host and the render
    // thread change the same word at once.
    void AddFlags(uint32_t bits) { m_flags |= bits; }
    void ClearFlags(uint32_t bits) { m_flags &= ~bits; }
    bool IsMoving() const { return m_moving; }
    uint32_t GetMoveDuration() const { return m_moveDuration; }

protected:
    // The place, pose, height style, flags and smooth move of another
    // location, with the item's content; the id and group link stay.
    void AssignPlace(const CLocation &other);
    // Position x, y, z then yaw, pitch, roll.
    struct Pose {
        double values[6] = {};
    };
    Pose CurrentPose() const;
    void ApplyPose(const Pose &pose);
    // Places the object on a pose with absolute source coordinates.
    void JumpTo(const Pose &pose);
    void ZeroState();

    double m_yaw = 0.0;
    double m_pitch = 0.0;
    double m_roll = 0.0;
    kmt::Vector3D m_position;
    // The draw code reads this copy, taken when a frame starts moving the object.
    kmt::Vector3D m_renderPosition;
    double m_terrainAltitude = 0.0;
    HeightStyleCode m_heightStyle = HeightAbsolute;
    LocationFlagWord m_flags;
    bool m_moving = false;
    uint32_t m_moveDuration = 10000;
    uint32_t m_lastUpdateTime = 0;
    uint32_t m_moveStartTime = 0;

private:
    // The two ends of a smooth move, kept apart from the object: few objects
    // ever glide, and a project load makes every object without them.
    struct Glide {
        Pose start;
        Pose target;
    };
    // Object locked: the glide's ends, made by the first smooth move.
    Glide &GlideEnds();
    ClonePtr<Glide> m_glide;
};
