#include "viewer/CScene.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/CCoordSystem.h"
#include "labels/CharTextureManager.h"
#include "labels/SceneTextStyle.h"
#include "labels/TextRenderActive.h"
#include "viewer/RenderView.h"

namespace {

// Screen texts are white, 20 pixels high, hanging below their point.
constexpr uint32_t kScreenTextColour = 0xFFFFFFFF;
constexpr float kScreenTextSize = 20.0f;
constexpr int32_t kScreenTextAnchorMode = 2;

size_t Utf16Units(const wchar_t *text) {
    size_t units = 0;
    for (; *text; ++text)
        units += static_cast<uint32_t>(*text) > 0xFFFF ? 2 : 1;
    return units;
}

} // namespace

void CScene::AddText(const kmt::Vector3D &position, const wchar_t *text, const float &maxDistance) {
    if (!text || Utf16Units(text) > ScreenTextRecord::kMaxLength)
        return;
    ScopedLock lock(&m_poiLock);
    m_screenTexts.push_back({position, text, maxDistance, {}});
}

void CScene::RemoveAllText() {
    std::vector<ScreenTextRecord> released;
    {
        ScopedLock lock(&m_poiLock);
        released.swap(m_screenTexts);
    }
    // The text objects drop their references outside the lock.
}

std::vector<ScreenTextRecord> CScene::ScreenTexts() const {
    ScopedLock lock(&m_poiLock);
    return m_screenTexts;
}

void CScene::DrawTexts(RenderView &view) {
    // Without a text pass (layout mode 6, profile and panorama captures)
    // there is nothing to lay the texts out in.
    const TextRender *pass = TextRenderActive::instance().Get();
    if (!pass)
        return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glMatrixMode(GL_PROJECTION);

    // The view's own camera: the host moves the scene's camera meanwhile.
    const kmt::Vector3D eyePosition = view.pose.eye;
    const kmt::Vector3D viewDirection = view.pose.forward;
    // NaN inside the sphere: then no text passes.
    const double horizon = std::sqrt(eyePosition.LengthSquared() -
                                     CCoordSystem::kEarthRadius * CCoordSystem::kEarthRadius);
    const int32_t clientWidth = m_width.Load(), clientHeight = m_height.Load();
    std::vector<RefPtr<ScreenSizedText>> shown;
    {
        ScopedLock lock(&m_poiLock);
        for (ScreenTextRecord &record : m_screenTexts) {
            kmt::Vector3D d = record.position - eyePosition;
            const double a = d.Length();
            if (a > 0.0)
                d = d * (1.0 / a);
            if (!(a < horizon && a < record.maxDistance && d.Dot(viewDirection) > 0.0))
                continue;
            int32_t x = 0, y = 0;
            view.Project(record.position, x, y);
            if (!(x > 0 && x < clientWidth && y > 0 && y < clientHeight))
                continue;
            auto own = std::find_if(
                record.textObjects.begin(), record.textObjects.end(),
                [pass](const ScreenTextRecord::PassText &entry) { return entry.pass == pass; });
            if (own != record.textObjects.end()) {
                shown.push_back(own->text);
                continue;
            }
            // Shown from the next frame on.
            RefPtr<ScreenSizedText> made(new ScreenSizedText());
            record.textObjects.push_back({pass, made});
            SceneTextStyle style;
            style.text = record.text;
            style.fontId = CharTextureManager::instance().GetFallbackFontId(0);
            style.colour = kScreenTextColour;
            style.size = kScreenTextSize;
            style.anchor = record.position;
            style.anchorMode = kScreenTextAnchorMode;
            made->SetStyle(style);
        }
    }
    // The text pass's own locks are never taken under the POI lock.
    for (RefPtr<ScreenSizedText> &text : shown)
        text->MarkVisible();
}
