#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>

#include "scene/CInfoTreeItem.h"
#include "scene/IDrawable.h"

// A screen-space label; mask bit 0x80 selects it for the text pass.
class ORBELUNE_API OverlayLabel : public IDrawable, public CInfoTreeItem {
public:
    static constexpr uint8_t kType = 28;
    OverlayLabel() = default;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // Declared: draws nothing yet.
    void Draw() override {}
    void setVisibleMask(uint8_t mask) { m_visibleMask = mask; }
    uint8_t getVisibleMask() const { return m_visibleMask; }
    // Text, image and screen placement the project file carries.
    void setText(const std::wstring& value) { m_text = value; }
    std::wstring getText() const { return m_text; }
    void setFontName(const std::wstring& value) { m_fontName = value; }
    std::wstring getFontName() const { return m_fontName; }
    void setFontSize(int32_t value) { m_fontSize = value; }
    int32_t getFontSize() const { return m_fontSize; }
    void setTextLayout(int32_t value) { m_textLayout = value; }
    int32_t getTextLayout() const { return m_textLayout; }
    void setImageFileName(const std::wstring& value) { m_imageFileName = value; }
    std::wstring getImageFileName() const { return m_imageFileName; }
    void setColor(uint32_t value) { m_color = value; }
    uint32_t getColor() const { return m_color; }
    void setAlpha(float value) { m_alpha = value; }
    float getAlpha() const { return m_alpha; }
    void setSizeMode(int32_t value) { m_sizeMode = value; }
    int32_t getSizeMode() const { return m_sizeMode; }
    void setWidth(float value) { m_width = value; }
    float getWidth() const { return m_width; }
    void setHeight(float value) { m_height = value; }
    float getHeight() const { return m_height; }
    void setScreenOrgPtX(float value) { m_screenOrgPtX = value; }
    float getScreenOrgPtX() const { return m_screenOrgPtX; }
    void setScreenOrgPtY(float value) { m_screenOrgPtY = value; }
    float getScreenOrgPtY() const { return m_screenOrgPtY; }
    void setX(float value) { m_x = value; }
    float getX() const { return m_x; }
    void setY(float value) { m_y = value; }
    float getY() const { return m_y; }
    void setRealDepth(float value) { m_realDepth = value; }
    float getRealDepth() const { return m_realDepth; }
    void setRotation(float value) { m_rotation = value; }
    float getRotation() const { return m_rotation; }

protected:
    uint8_t m_visibleMask = 0;
    std::wstring m_text{};
    std::wstring m_fontName{};
    int32_t m_fontSize = 0;
    int32_t m_textLayout = 0;
    std::wstring m_imageFileName{};
    uint32_t m_color = 0;
    float m_alpha = 1.0f;
    int32_t m_sizeMode = 0;
    float m_width = 0.0f;
    float m_height = 0.0f;
    float m_screenOrgPtX = 0.0f;
    float m_screenOrgPtY = 0.0f;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_realDepth = 0.0f;
    float m_rotation = 0.0f;
};
