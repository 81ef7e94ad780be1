#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Matrix4D.h"
#include "core/RefPtr.h"
#include "core/Vector3D.h"
#include "labels/CharTextureManager.h"
#include "labels/TextBase.h"
#include "labels/TextImage.h"
#include "labels/TextVertexArrays.h"

// A text in screen space, in front of the whole scene: a box placed relative
// to the viewport (a fraction of it plus a pixel offset of its centre, the
// pivot), optionally filled with an image, holding a text in one of nine
// places inside the box, turned about the pivot, with an opacity, a depth
// that orders it among other overlay texts and a focus frame.
//
// Pixels have x to the right and y upwards from the viewport's lower-left
// corner. Setters only record (under the text's lock); the render thread's
// Prepare rebuilds what changed, also when the viewport changed size.
class OverlayText : public HUDText {
public:
    static constexpr uint32_t kLayoutCodeLimit = 8;
    enum SizeMode : uint32_t { kAbsoluteSize = 0, kViewportRelativeSize = 1 };

    OverlayText();
    // Gives back the font reference and the images (their textures are the
    // render thread's to release first: releaseGLData).
    ~OverlayText() override;
    OverlayText(const OverlayText &) = delete;
    OverlayText &operator=(const OverlayText &) = delete;

    void Update(const TextViewRecord &view) override;
    void Prepare(const TextViewRecord &view) override;
    // The glyphs are drawn by Draw, outside the pass's batches.
    void AppendGeometry(TextVertexArrays &) override {}
    double GetSortDepth() override;
    void RequestGlyphs() override;
    void OnGlyphsEvicted(const GlyphKeySet &keys) override;
    // Draws the background, the glyphs and the focus frame (with a batch of
    // its own; the overlay pass shares one through DrawInOverlay).
    void Draw(double frameTimeMs) override;
    void MarkVisible() override;
    // The glyphs join the batch; a background first, and a focus frame
    // after the glyphs, flush it.
    void DrawInOverlay(OverlayGlyphBatch &batch, double frameTimeMs) override;

    // Setters answer false, changing nothing, when their check fails.
    bool setText(const std::wstring &text);
    std::wstring getText();
    bool setFontName(const std::wstring &name);
    std::wstring getFontName();
    bool setFontSize(int32_t pixelsPerEm); // at least 1
    int32_t getFontSize();
    // 3 x horizontal (left, centre, right) + vertical (top, middle, bottom).
    bool setTextLayout(uint32_t code); // at most 8
    uint32_t getTextLayout();
    // Takes the image at once (a replaced image is retired, see LoadImage).
    bool setImageFileName(const std::wstring &fileName);
    std::wstring getImageFileName();
    // Red in the lowest byte, then green and blue; the top byte is ignored.
    bool setColor(uint32_t colour);
    uint32_t getColor();
    bool setAlpha(float alpha); // 0 to 1
    float getAlpha();
    bool setSizeMode(uint32_t mode);
    uint32_t getSizeMode();
    // Pixels (size mode 0) or fractions of the viewport (size mode 1).
    bool setWidth(float width);
    float getWidth();
    bool setHeight(float height);
    float getHeight();
    // The screen origin point, in fractions of the viewport.
    bool setScreenOrgPtX(float x);
    float getScreenOrgPtX();
    bool setScreenOrgPtY(float y);
    float getScreenOrgPtY();
    // The pivot's pixel offset from the screen origin point.
    bool setX(float x);
    float getX();
    bool setY(float y);
    float getY();
    // Larger depths are drawn first (further back).
    bool setRealDepth(float depth);
    float getRealDepth();
    bool setRotation(float degrees); // 0 to 360, counter-clockwise
    float getRotation();
    bool isFocused();
    void setFocused(bool focused);

    // Whether the pixel (x, y) lies in the box as placed and turned now
    // (whatever the text's own extent).
    bool HitTest(int32_t x, int32_t y);
    // The same for a point of the host's window (y downwards from the top
    // of the viewport the text was last shown in).
    bool HitTestWindowPoint(int32_t x, int32_t y);
    // The box's corners in pixels: top-left, bottom-left, bottom-right,
    // top-right before the rotation.
    bool GetScreenFrame(kmt::Vector3D corners[4]);
    // Render thread: deletes the images' textures and lets the retired
    // images go (the current image stays, to be uploaded again when shown).
    void releaseGLData();

    // For tests and diagnostics.
    TextVertexArrays GetGeometry();
    bool TexCoordsPending();
    float GetEffectiveWidth();
    float GetEffectiveHeight();
    std::wstring GetLaidOutText();
    int32_t GetFontId();
    TextImage *GetBackgroundImage();
    size_t RetiredImageCount();

private:
    template <class T> bool Set(T &field, const T &value);
    template <class T> T Read(const T &field);
    void ResolveFont();
    void ComputeEffectiveSize();
    // Effective size, placement, rotation and local frame from the
    // settings and the cached viewport.
    void BuildBoxTransform();
    void BuildRotation();
    void BuildLocalFrame();
    void LoadImage();
    void LayoutText();
    void ComputePivotOffset();
    void BuildPositions();
    void BuildScreenFrame();
    bool BuildTexCoords();
    void ReleaseRetiredImages();
    void DrawBackground(double frameTimeMs);

    std::wstring m_text;
    std::wstring m_fontName;
    int32_t m_fontSize = 20;
    uint32_t m_textLayout = 5;
    std::wstring m_imageFileName;
    uint32_t m_colour = 0xFFFFFFFFu;
    float m_alpha = 1.0f;
    uint32_t m_sizeMode = kAbsoluteSize;
    float m_width = 100.0f;
    float m_height = 100.0f;
    float m_screenOrgPtX = 0.5f;
    float m_screenOrgPtY = 0.5f;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_realDepth = 0.0f;
    float m_rotation = 0.0f;
    bool m_changed = true;
    float m_effectiveWidth = 1.0f;
    float m_effectiveHeight = 1.0f;
    int32_t m_cachedViewport[4] = {0, 0, 0, 0};
    bool m_viewportChanged = false;
    kmt::Vector3D m_localFrame[4];
    float m_pivotOffsetX = 0.0f;
    float m_pivotOffsetY = 0.0f;
    kmt::Matrix4D m_rotationMatrix;
    kmt::Matrix4D m_placementMatrix;
    TextVertexArrays m_geometry;
    kmt::Vector3D m_screenFrame[4];
    int32_t m_fontId = 0;
    std::vector<kmt::Vector3D> m_glyphCorners; // em, four per laid-out character
    float m_textWidth = 0.0f;                  // em
    float m_textHeight = 0.0f;                 // em
    std::wstring m_laidOut;
    bool m_relayoutNeeded = true;
    RefPtr<TextImage> m_backgroundImage;
    std::vector<RefPtr<TextImage>> m_retiredImages;
    bool m_texCoordsPending = false;
    bool m_visibleThisFrame = false;
    bool m_focused = false;
    // The atlas cells the texture coordinates were read from.
    HeldGlyphCells m_texCoordCells;
};

// Draws the closed outline through four pixel corners in yellow, untextured
// (the focus frame of overlay texts and labels).
void DrawFocusFrame(const kmt::Vector3D corners[4]);
