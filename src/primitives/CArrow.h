#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRenderablePrimitive.h"

// A flat arrow lying on the globe in its local frame (x east, y north, turned
// by the yaw), pointing along local +y: its tip lies half a length ahead of
// the position, its tail centre half a length behind. Its outline is rows of
// the unit table ArrowVtxPos scaled by the length; the style picks the rows:
// 0 three lines from the tip, 1 a filled head on a line, 2 and 3 a filled
// head on a rectangular shaft (2 with the head's base drawn across it),
// 4 wide barbs, a narrow neck and a flared tail. It can also be placed by
// moving its tip (head) or tail centre in source coordinates.
class ORBELUNE_API CArrow : public CRenderablePrimitive {
public:
    static constexpr uint8_t kType = 14;
    static constexpr int kStyles = 5;
    static constexpr int kTableRows = 15;
    static constexpr double kMinimumLength = 0.1;
    static constexpr double kMaximumLength = 1e8;
    // Rows of the unit outline, by role.
    enum Row {
        Tip,
        LeftBarb,
        RightBarb,
        HeadBase,
        TailCentre,
        ShaftTopLeft,
        ShaftBottomLeft,
        ShaftTopRight,
        ShaftBottomRight,
        NeckLeft,
        WideBarbLeft,
        NeckRight,
        WideBarbRight,
        FootLeft,
        FootRight
    };
    // The unit outline every arrow is built from (read at every rebuild).
    static kmt::Vector3D ArrowVtxPos[kTableRows];

    // What a project file's record fills in: a flat arrow with a wide border.
    CArrow();
    // Holds the source's lock for the whole copy (see CRenderablePrimitive's).
    CArrow(const CArrow &other) : CArrow(other, CopySource(other)) {}
    // Takes the other's shape and look under both locks; keeps its own id,
    // group and links (see AssignShape).
    CArrow &operator=(const CArrow &other) {
        return AssignUnderLocks(*this, other, &CArrow::AssignShape);
    }
    CArrow(const kmt::Vector3D &position, double length, int arrowStyle,
           const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
           HeightStyleCode style, const wchar_t *description);
    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;

    virtual double GetLength() const { return m_length; }
    // |length| brought into [0.1, 1e8]; NaN is ignored.
    virtual void SetLength(double length);
    virtual int GetStyle() const { return m_arrowStyle; }
    // A style outside 0 to 4 is ignored.
    virtual void SetStyle(int arrowStyle);

    // Tip and tail centre in source coordinates (at altitude 0).
    virtual double GetHeadX();
    virtual double GetHeadY();
    virtual double GetTailX();
    virtual double GetTailY();
    // Moves one coordinate of one end; the other end stays. Length, position
    // (over the middle of the two, at the same height above the ground) and
    // yaw (the bearing from tail to head) follow. False, changing nothing,
    // for NaN, ends closer than 0.1 m or a length outside [0.1, 1e8].
    virtual bool SetHeadX(double value);
    virtual bool SetHeadY(double value);
    virtual bool SetTailX(double value);
    virtual bool SetTailY(double value);

    using CRenderablePrimitive::SetPosition;
    bool SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                     uint32_t flags) override;

    void Draw() override;
    // The frame with the position as translation, and from it the tip and
    // the tail centre on the sphere.
    void ComputeRSMatrix() override;
    void UpdateRenderData() override;
    void UpdateRenderLineData() override;
    void UpdateOverlayVertex() override;
    void BakeupOverlayData() override;
    void UpdateTexcoord() override;
    void OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) override;

    // World points on the sphere (altitude 0), as of the last frame update.
    const kmt::Vector3D &GetHeadPoint() const { return m_head; }
    const kmt::Vector3D &GetTailPoint() const { return m_tail; }

protected:
    // Both locked: the base's and this class's parameters.
    void AssignShape(const CArrow &other);
    CArrow(const CArrow &other, const CopySource &source)
        : CRenderablePrimitive(other, source), m_length(other.m_length),
          m_arrowStyle(other.m_arrowStyle), m_head(other.m_head), m_tail(other.m_tail) {}
    // For 3D arrows: placed, dimensioned and bordered by them.
    CArrow(double length, int arrowStyle, const unsigned long &lineColor, double fillAlpha,
           const unsigned long &fillColor, HeightStyleCode style, const wchar_t *description);

    // Object locked: derives the length and the position from two ends
    // for a height h above the ground; false, changing nothing, when the
    // length would be NaN or outside [0.1, 1e8].
    bool UpdateLengthAndPosition(double height, const kmt::Vector3D &head,
                                 const kmt::Vector3D &tail);
    // Object locked: the yaw becomes the bearing from tail to head.
    void UpdateYaw(const kmt::Vector3D &position, const kmt::Vector3D &head,
                   const kmt::Vector3D &tail);
    // length x the table row.
    kmt::Vector3D Scaled(int row, double z = 0.0) const;
    // The local box of the outline of flat style 0 to 3, or of style 4.
    void CombineOutlineBox(bool wideBarbs);

    double m_length = 0.0;
    int m_arrowStyle = 0;
    kmt::Vector3D m_head;
    kmt::Vector3D m_tail;

    // Object locked: whether the frame, head and tail were computed from
    // the present position, angles, length and dimension, so that a rebuild
    // for another height or style may keep them.
    bool FrameIsCurrent() const;

private:
    // What the frame, head and tail are computed from.
    struct FramePose {
        kmt::Vector3D position;
        double yaw = 0.0, pitch = 0.0, roll = 0.0, length = 0.0;
        uint8_t dimension = 0;
        bool valid = false;
        bool operator==(const FramePose &) const = default;
    };
    FramePose PresentPose() const;
    // As of the last frame update; a copy or an assignment starts without.
    FramePose m_framePose;

    bool MoveEnd(bool head, bool xCoordinate, double value);
    double EndCoordinate(bool head, bool xCoordinate);
};
