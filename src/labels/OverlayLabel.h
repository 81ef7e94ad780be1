#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>

#include "core/RefPtr.h"
#include "labels/OverlayText.h"
#include "scene/CInfoTreeItem.h"
#include "scene/IDrawable.h"

// A label in screen space, in front of the whole scene: the tree object of
// an OverlayText, to which every property goes (under this label's lock,
// then the text's). Copies share one text: a change through one shows in
// all. The window's overlay pass draws the labels whose visible mask has bit
// 0x80; positions are pixels with y upwards from the lower-left corner.
class ORBELUNE_API OverlayLabel : public IDrawable, public CInfoTreeItem {
public:
    static constexpr uint8_t kType = 28;
    // The mask a label gets from the factory, and back from a project file,
    // whose record does not hold it: the window's overlay pass and every
    // view show it.
    static constexpr uint8_t kShownMask = 0xF0;

    OverlayLabel();
    OverlayLabel(const OverlayLabel &other);
    OverlayLabel &operator=(const OverlayLabel &other);
    ~OverlayLabel() override;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // In the focus pass (pass byte 5) the yellow frame of the box; in any
    // other the text is shown in the active text pass.
    void Draw() override;
    // Render thread: the images' textures.
    void Release() override;
    void releaseGLData();

    void setVisibleMask(uint8_t mask);
    uint8_t getVisibleMask() const { return m_visibleMask; }

    // Setters answer false, changing nothing, when the value is refused.
    bool setText(const std::wstring &value);
    std::wstring getText();
    bool setFontName(const std::wstring &value);
    std::wstring getFontName();
    bool setFontSize(int32_t value);
    int32_t getFontSize();
    bool setTextLayout(uint32_t value);
    uint32_t getTextLayout();
    bool setImageFileName(const std::wstring &value);
    std::wstring getImageFileName();
    bool setColor(uint32_t value);
    uint32_t getColor();
    bool setAlpha(float value);
    float getAlpha();
    bool setSizeMode(uint32_t value);
    uint32_t getSizeMode();
    bool setWidth(float value);
    float getWidth();
    bool setHeight(float value);
    float getHeight();
    bool setScreenOrgPtX(float value);
    float getScreenOrgPtX();
    bool setScreenOrgPtY(float value);
    float getScreenOrgPtY();
    bool setX(float value);
    float getX();
    bool setY(float value);
    float getY();
    bool setRealDepth(float value);
    float getRealDepth();
    bool setRotation(float value);
    float getRotation();
    bool isFocused();
    void setFocused(bool focused);

    // Whether the box covers the pixel (x, y upwards from the lower-left).
    bool intersectScreePt(int x, int y);
    // The same for a point of the host's window (y downwards).
    bool intersectWindowPt(int x, int y);

    OverlayText &GetOverlayText() { return *m_text; }

protected:
    // Runs `call` on the text under this label's lock.
    template <class Call> auto Locked(Call call);

    RefPtr<OverlayText> m_text;
    uint8_t m_visibleMask = 0;
};
