#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Matrix4D.h"
#include "core/RefPtr.h"
#include "core/Vector3D.h"
#include "labels/GlyphLayout.h"
#include "labels/LabelStructs.h"
#include "labels/TextBase.h"
#include "labels/TextImage.h"

// The renderer of a label of the scene: a text of one font, an optional icon
// and a leader line from the anchor down to a foot point, laid out in a box
// of label pixels (x right, y up; the box spans x 0..W and y -H..0) and
// placed in the world at `scaleFactor` metres per label pixel. It shrinks on
// screen with distance; nearer than its natural-size distance it may keep
// its screen size, beyond it it fades out.
//
// Two words of change bits drive the work: the refresh bits (what changed in
// the description, re-derived without a view) and the build bits (what must
// be rebuilt for the view). Each step runs only for the bits it depends on
// and sets the bit of its result, so a moving camera rebuilds fade, matrices
// and positions but never the layout, the glyph cells or the font.
//
// Host threads change the description (SetLabelInfo refreshes at once); the
// render thread builds and draws inside the text pass. Lock order: the
// owner's lock, this renderer, then the glyph atlas.
class DistanceScaledText : public SceneText {
public:
    enum ChangeBits : uint32_t {
        kDescriptionChanged = 0x1,
        kIconChanged = 0x2,
        kFontChanged = 0x4,
        kAnchorComputed = 0x8,
        kFootComputed = 0x10,
        kFadeRangeComputed = 0x20,
        kScaleComputed = 0x40,
        kFadeComputed = 0x80,
        kTextLaidOut = 0x100,
        kBoxLaidOut = 0x200,
        kTextMatrixBuilt = 0x400,
        kIconMatrixBuilt = 0x800,
        kViewMoved = 0x1000,
        kPixelRatioChanged = 0x2000,
        kGlyphsEvicted = 0x4000,
        kLabelMatricesBuilt = 0x8000,
        kTextOriginMoved = 0x10000,
        kEverything = 0xFFFFFFFFu,
    };

    // Label pixels; text and icon positions are their top-left corners.
    struct Box {
        float width = 0.0f, height = 0.0f;
        float iconX = 0.0f, iconY = 0.0f;
        float textX = 0.0f, textY = 0.0f;
        float anchorX = 0.0f, anchorY = 0.0f; // offset of the box from the anchor
    };

    // The view the geometry was last built for.
    struct ViewCache {
        bool valid = false;
        int32_t viewportHeight = 0;
        float pixelRatio = 0.0f; // (top - bottom) / near of the frustum
        kmt::Vector3D eye, up, right, forward, textOrigin, renderOffset;
    };

    // The anchor's local frame and the leader's foot (world).
    struct LocalFrame {
        kmt::Vector3D anchor, foot, north, east, up;
    };

    DistanceScaledText();
    ~DistanceScaledText() override;

    // Before the renderer is shared: takes the description, marks everything
    // changed and refreshes. `iconSized`: measured in icon pixels (image and
    // video labels); `sharedIcons`: icons come from the shared registry.
    bool InitLabel(const DistanceScaledTextInfo &info, bool iconSized, bool sharedIcons);
    DistanceScaledTextInfo GetLabelInfo();
    // Replaces the description and refreshes on the calling thread.
    void SetLabelInfo(const DistanceScaledTextInfo &info);
    // Flags the description changed; the render thread refreshes.
    void MarkChanged();
    // Changes the description in place under the lock and flags it changed
    // (no refresh on the calling thread).
    template <class Edit> void EditInfo(Edit edit) {
        Lock();
        LockerGuard guard(this);
        edit(m_info);
        m_refreshFlags |= kDescriptionChanged;
    }
    void SetSampleGround(bool sample);
    kmt::Vector3D GetPosition();
    float GetBSRadius();
    // The icon image (null without one); video labels reach its video graph.
    RefPtr<TextImage> GetIcon();

    // False while the geometry has changes pending for the view.
    bool GetLabelMatrix(kmt::Matrix4D &matrix);
    bool GetNoScaleLabelMatrix(kmt::Matrix4D &matrix);
    // The box corners in label space: top-left, bottom-left, bottom-right,
    // top-right.
    bool GetPoints(std::vector<kmt::Vector3D> &points);

    // Text pass.
    void Update(const TextViewRecord &view) override;
    void Prepare(const TextViewRecord &view) override;
    void AppendGeometry(TextVertexArrays &batch) override;
    double GetSortDepth() override;
    void RequestGlyphs() override;
    void OnGlyphsEvicted(const GlyphKeySet &keys) override;
    void Draw(double frameTimeMs) override;
    void MarkVisible() override;

    virtual bool BuildGeometry(const TextViewRecord &view);
    virtual bool AreGlyphsReady();
    virtual bool Refresh();
    // Position in world coordinates, angles in degrees; the flag word is
    // not used.
    virtual bool SetPlacement(double x, double y, double z, double yaw, double pitch, double roll,
                              uint32_t flags);
    virtual bool GetPlacement(double &x, double &y, double &z, double &yaw, double &pitch,
                              double &roll);

    // GL data of the icons; render thread (the owner's Release).
    void ReleaseGL();

    // Placement geometry, shared with the feature layers' labels.
    static LocalFrame ComputeFrame(const DistanceScaledTextInfo &info, bool sampleGround);
    // unitHeight: pixels of a text line (or the icon) at natural size.
    static void ComputeFadeRange(const ViewCache &view, const DistanceScaledTextInfo &info,
                                 float unitHeight, double &nearDistance, double &farDistance);
    static bool ComputeFade(const ViewCache &view, const kmt::Vector3D &anchor,
                            double nearDistance, double farDistance,
                            const DistanceScaledTextInfo &info, float &scale, float &fade);
    static kmt::Matrix4D BuildTextMatrix(float textX, float textY, float textPixelSize);
    static kmt::Matrix4D BuildIconMatrix(float iconX, float iconY, float iconWidth,
                                         float iconHeight, bool rowsTopDown);
    static void BuildLabelMatrices(float scale, const kmt::Vector3D &anchor, const Box &box,
                                   const ViewCache &view, const DistanceScaledTextInfo &info,
                                   const LocalFrame &frame, kmt::Matrix4D &labelMatrix,
                                   kmt::Matrix4D &unscaledMatrix);
    // The box of a text (text units times unitHeight pixels) and an icon.
    static Box LayoutBox(const DistanceScaledTextInfo &info, float iconWidth, float iconHeight,
                         float textWidthPixels, float textHeightPixels);

    // For tests and diagnostics.
    uint32_t GetBuildFlags();
    uint32_t GetRefreshFlags();
    int32_t GetFontId();
    int32_t GetTextPixelSize();
    float GetTextWidth();
    float GetTextHeight();
    std::wstring GetLaidOutText();
    Box GetBox();
    float GetScale();
    float GetFade();
    void GetFadeRange(double &nearDistance, double &farDistance);
    LocalFrame GetLocalFrame();
    TextVertexArrays GetGeometry();
    // How many times the layout and the glyph cells were computed.
    uint32_t GetLayoutCount();
    uint32_t GetTexCoordBuildCount();

private:
    void ResolveFont();
    void ReleaseFont();
    void ReplaceIcon();
    void DropIcon();
    void ReleaseReplacedIcons();
    void DrawIcon(double frameTimeMs);
    bool LayoutText();
    void CompareView(const TextViewRecord &view);
    void BuildPositions();
    bool BuildTexCoords();
    void BuildColours();
    void BuildIconCorners();
    float UnitHeight() const;

    DistanceScaledTextInfo m_info;
    uint32_t m_buildFlags = kEverything;
    uint32_t m_refreshFlags = kEverything;
    bool m_visibleThisFrame = false;
    float m_sortDepth = 0.0f;
    RefPtr<TextImage> m_icon;
    // Replaced icons whose textures the render thread has still to release.
    std::vector<RefPtr<TextImage>> m_replacedIcons;
    // Icon size as last seen (0 x 0 without an icon).
    int32_t m_iconWidth = 0;
    int32_t m_iconHeight = 0;
    bool m_iconRowsTopDown = false;
    bool m_sharedIcons = true;
    int32_t m_fontId = 0;
    int32_t m_textPixelSize = 10;
    LocalFrame m_frame;
    float m_boundingRadius = 0.0f;
    ViewCache m_view;
    double m_near = 0.0;
    double m_far = 0.0;
    float m_scale = 1.0f;
    float m_fade = 0.0f;
    GlyphRun m_glyphs; // text units
    Box m_box;
    kmt::Matrix4D m_textMatrix, m_iconMatrix, m_labelMatrix, m_unscaledLabelMatrix;
    TextVertexArrays m_geometry;
    std::vector<kmt::Vector3D> m_iconCorners; // relative to the text origin
    bool m_iconSized = false;
    bool m_sampleGround = false;
    uint32_t m_layoutCount = 0;
    uint32_t m_texCoordBuildCount = 0;
};

// The yaw in degrees (clockwise seen from above, 0 along local east) that
// turns a label's text direction onto `direction` at `point`.
float ComputeHeadingDegrees(const kmt::Vector3D &point, const kmt::Vector3D &direction);

// Metres covered by one screen pixel at the depth of `point`; `viewport` is
// x, y, width, height and `projection` a perspective matrix in GL order.
double WorldSizePerPixel(const kmt::Vector3D &eye, const kmt::Vector3D &point,
                         const kmt::Vector3D &viewDirection, const int32_t viewport[4],
                         const double projection[16]);
