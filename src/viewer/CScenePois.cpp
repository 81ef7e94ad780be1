#include "viewer/CScene.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/BoundingSphere.h"
#include "core/CCoordSystem.h"
#include "platform/text/Utf16.h"
#include "render/DDSImage.h"
#include "render/FixedFunctionScope.h"
#include "render/WaterWaves.h"
#include "viewer/RenderView.h"
#include "viewer/ScreenText.h"

using kmt::Vector3D;

namespace {

constexpr double kEarthRadius = CCoordSystem::kEarthRadius;
// Above this camera altitude a POI with a name and no info shows a name tag
// instead of its icon.
constexpr double kNameTagAltitude = 100.0;
// Icon half widths per unit size in pixels: plain and under the mouse.
constexpr float kIconHalfSize = 12.0f;
constexpr float kHoveredIconHalfSize = 14.4f;
// The icon stands this share of the way from the POI towards the eye.
constexpr double kIconLift = 0.05;
// Screen boxes of the info box and the name tag, pixels.
constexpr float kInfoBoxHeight = 64.0f;
constexpr float kInfoBoxRise = 128.0f; // from the anchor to the box's top edge
constexpr float kInfoBoxEnd = 16.0f;   // each end piece
constexpr float kTagEnd = 16.0f;

// Interface images of the "ui" package in poiTextures.
enum PoiUiTexture { kBoxSide, kBoxMiddle, kBoxStem, kTagFarEnd, kTagMiddle, kTagAnchorEnd };

// Lengths of the texts laid out with the window's bitmap font count UTF-16
// code units, as the font's display lists are called per unit.
size_t TextUnits(const std::optional<std::wstring> &text) {
    if (!text)
        return 0;
    size_t units = 0;
    for (wchar_t c : *text)
        units += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
    return units;
}

// The sphere radius the horizon lies on from the eye; NaN inside the
// sphere, so that no POI is dropped by the horizon there.
double HorizonDistance(const Vector3D &eye) {
    return std::sqrt(eye.LengthSquared() - kEarthRadius * kEarthRadius);
}

bool IsNameTagPoi(const PoiRecord &poi, double altitude) {
    return altitude > kNameTagAltitude && poi.name && !poi.info;
}

// Horizontal extent of an info box: its left edge and the stretched
// middle's width X for an anchor column sx.
struct InfoBoxColumns {
    float left = 0.0f;
    float middle = 0.0f;
    bool right = true;
};
InfoBoxColumns PlaceInfoBox(float sx, float middle, float viewportWidth) {
    InfoBoxColumns box;
    box.middle = middle;
    float w = 0.4f * middle - kInfoBoxEnd;
    if (viewportWidth - middle > sx) {
        if (sx < w)
            w = sx; // the left edge stops at column 0
        box.left = sx - w;
    } else {
        box.right = false;
        if (sx + w > viewportWidth)
            w = viewportWidth - sx;
        box.left = sx + w - middle - 2 * kInfoBoxEnd;
    }
    return box;
}

// The top edge of the info box: above the anchor unless that leaves the
// viewport.
float InfoBoxTop(float sy) {
    return sy >= kInfoBoxRise ? sy - kInfoBoxRise : sy + kInfoBoxHeight;
}

void TexturedQuad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y0);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y1);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y0);
}

// An orthographic pixel frame over the viewport, y down, on pushed
// matrices.
class PixelFrame {
public:
    PixelFrame(float width, float height) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0.0, width, height, 0.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
    }
    ~PixelFrame() {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    PixelFrame(const PixelFrame &) = delete;
    PixelFrame &operator=(const PixelFrame &) = delete;
};

// A POI's anchor in the viewport's pixels, y down: false when it does not
// project or lies (nearly) behind the eye.
struct ScreenAnchor {
    int32_t column = 0;
    float x = 0.0f, y = 0.0f;
    float width = 0.0f, height = 0.0f;
};
bool AnchorOnScreen(const RenderView &view, const Vector3D &position, const Vector3D &eye,
                    const Vector3D &viewDirection, ScreenAnchor &anchor) {
    int32_t projectedX = 0, projectedY = 0;
    if (!view.Project(position, projectedX, projectedY))
        return false;
    if ((position - eye).Dot(viewDirection) < 0.1)
        return false;
    anchor.column = projectedX;
    anchor.width = static_cast<float>(view.viewport[2]);
    anchor.height = static_cast<float>(view.viewport[3]);
    anchor.x = static_cast<float>(projectedX);
    anchor.y = anchor.height - static_cast<float>(projectedY);
    return true;
}


// Every pixel a name tag may cover in the view's pixel frame: its three
// pieces and its text, taken as up to twice its advance-based width (the
// bitmap font's glyphs may be wider than the advance).
PoiIconBatch::PixelBox NameTagBox(const ScreenAnchor &anchor, float tw) {
    const float x = anchor.x, y = anchor.y;
    const bool right = anchor.width - tw - kTagEnd > x;
    const float left = right ? x : x - 2 * kTagEnd - tw;
    const float rightEdge = right ? x + 2 * kTagEnd + 1.0f + 2 * tw : x + tw + 1.0f;
    return {left, y - 24.0f, rightEdge, y + 12.0f};
}

} // namespace

PoiRecord *CScene::FindPoi(uint32_t id) {
    for (PoiRecord &poi : m_pois)
        if (poi.id == id)
            return &poi;
    return nullptr;
}

void CScene::AddPoi(const uint32_t &id, const uint8_t &type, const float &visibleDistance,
                    const Vector3D &position, const wchar_t *name, const wchar_t *info) {
    ScopedLock lock(&m_poiLock);
    if (PoiRecord *poi = FindPoi(id)) {
        poi->type = type;
        poi->position = position;
        return;
    }
    m_pois.emplace_back(id, type, visibleDistance, position, name, info);
}

void CScene::AddPoiEx(const uint32_t &id, const uint8_t &type, const float &visibleDistance,
                      const Vector3D &position, const wchar_t *name, const wchar_t *info,
                      const float &size, HBITMAP bitmap) {
    ScopedLock lock(&m_poiLock);
    if (PoiRecord *poi = FindPoi(id)) {
        poi->type = type;
        poi->position = position;
        return;
    }
    m_pois.emplace_back(id, type, visibleDistance, position, name, info, size, bitmap);
}

void CScene::SetPoiSize(const uint32_t &id, const float &size) {
    ScopedLock lock(&m_poiLock);
    if (PoiRecord *poi = FindPoi(id))
        poi->size = size;
}

void CScene::SetPoiVisibleDistance(const uint32_t &id, const float &distance) {
    ScopedLock lock(&m_poiLock);
    if (PoiRecord *poi = FindPoi(id))
        poi->visibleDistance = distance;
}

void CScene::SetPoiName(const uint32_t &id, const wchar_t *name) {
    ScopedLock lock(&m_poiLock);
    if (PoiRecord *poi = FindPoi(id))
        poi->SetName(name);
}

void CScene::SetPoiInfo(const uint32_t &id, const wchar_t *info) {
    ScopedLock lock(&m_poiLock);
    if (PoiRecord *poi = FindPoi(id))
        poi->SetInfo(info);
}

void CScene::RemovePoi(const uint32_t &id) {
    ScopedLock lock(&m_poiLock);
    const auto found =
        std::find_if(m_pois.begin(), m_pois.end(), [&](const PoiRecord &p) { return p.id == id; });
    if (found == m_pois.end())
        return;
    // The host has no GL context: the texture goes at the end of the next
    // frame, on the render thread.
    if (const uint32_t texture = found->Release())
        m_releasedPoiTextures.push_back(texture);
    m_pois.erase(found);
}

std::vector<PoiRecord> CScene::Pois() const {
    ScopedLock lock(&m_poiLock);
    return m_pois;
}

size_t CScene::PoiIconDrawCount() const {
    ScopedLock lock(&m_poiLock);
    return m_poiIcons.IconDrawCount();
}

size_t CScene::PoiTagDrawCount() const {
    ScopedLock lock(&m_poiLock);
    return m_poiIcons.ScreenQuadDrawCount();
}

size_t CScene::PoiTagCount() const {
    ScopedLock lock(&m_poiLock);
    return m_poiTagTexts.size();
}

size_t CScene::PoiCount() const {
    ScopedLock lock(&m_poiLock);
    return m_pois.size();
}

float CScene::ComputePoiView(Vector3D &centre) {
    BoundingSphere sphere;
    {
        ScopedLock lock(&m_poiLock);
        if (m_pois.empty())
            return 0.0f;
        if (m_pois.size() == 1) {
            centre = m_pois.front().position;
            WorldToGeodetic(centre);
            return 3000.0f;
        }
        for (const PoiRecord &poi : m_pois)
            sphere.ExpandBy(poi.position);
    }
    const Vector3D &c = sphere.center;
    const double r = c.Length();
    centre = Vector3D(r - kEarthRadius, std::asin(c.z / r), std::atan2(c.y, c.x));
    const RenderView *view = g_currentView();
    if (!view)
        return 1.0f;
    const float angle = 0.3f * static_cast<float>(view->fovY) * static_cast<float>(M_PI / 180.0);
    return sphere.radius / std::tan(angle);
}

bool CScene::PickPoi(int32_t x, int32_t y, PoiHit *hit) {
    const RenderView *view = g_currentView();
    if (!view)
        return false;
    ScopedLock lock(&m_poiLock);
    return PickPoiLocked(*view, x, y, hit);
}

bool CScene::LastPickedPoi(PoiHit &hit) const {
    ScopedLock lock(&m_poiLock);
    if (m_poiPicked)
        hit = m_pickedPoi;
    return m_poiPicked;
}

// Held under the POI lock for the whole walk: the host may remove POIs at
// any time, and the pick is kept by id, never as a pointer into the list.
bool CScene::PickPoiLocked(const RenderView &view, int32_t x, int32_t y, PoiHit *hit) {
    m_poiPicked = false;
    if (m_pois.empty())
        return false;
    // The view's own camera: the host moves the scene's camera meanwhile.
    const Vector3D eyePosition = view.pose.eye;
    const Vector3D origin = view.RenderOrigin();
    for (PoiRecord &poi : m_pois) {
        poi.distance = kmt::DistanceF(poi.position, eyePosition);
        poi.drawPosition = poi.position * (1.0 - kIconLift) + eyePosition * kIconLift - origin;
    }
    std::sort(m_pois.begin(), m_pois.end(), [](const PoiRecord &a, const PoiRecord &b) {
        return a.distance > b.distance || (a.distance == b.distance && a.type > b.type);
    });

    const double horizon = HorizonDistance(eyePosition);
    const float viewportWidth = static_cast<float>(view.viewport[2]);
    const float viewportHeight = static_cast<float>(view.viewport[3]);
    const float advance = PoiTextAdvance();
    const int32_t current = currentPoiId.load();
    const float px = static_cast<float>(x), py = static_cast<float>(y);
    for (auto it = m_pois.rbegin(); it != m_pois.rend(); ++it) {
        const PoiRecord &poi = *it;
        if (poi.type > PoiRecord::kAlwaysVisibleType && poi.visibleDistance < poi.distance)
            continue;
        if (poi.distance > horizon)
            continue;
        int32_t projectedX = 0, projectedY = 0;
        view.Project(poi.position, projectedX, projectedY);
        const float sx = static_cast<float>(projectedX);
        const float sy = viewportHeight - static_cast<float>(projectedY);
        bool found = false;
        if (current >= 0 && poi.id == static_cast<uint32_t>(current) && poi.name) {
            const float tw =
                static_cast<float>(std::max(TextUnits(poi.name), TextUnits(poi.info))) * advance;
            const InfoBoxColumns box = PlaceInfoBox(sx, tw + 20.0f, viewportWidth);
            const float top = InfoBoxTop(sy);
            found = px > box.left && px < box.left + box.middle + 2 * kInfoBoxEnd && py > top &&
                    py < top + kInfoBoxHeight;
        }
        if (!found && altitude > kNameTagAltitude && poi.name && !poi.info) {
            const float tw = static_cast<float>(TextUnits(poi.name)) * advance;
            const bool right = viewportWidth - tw - kTagEnd > sx;
            const float left = right ? sx + 17.0f : sx - 15.0f - tw;
            const float rightEdge = right ? sx + 19.0f + tw : sx - 13.0f;
            if (!(px > left && px < rightEdge && py > sy - 16.0f && py < sy - 1.0f))
                continue; // a name tag has no icon to hit
            found = true;
        }
        if (!found) {
            const float h = 9.6f * poi.size;
            found = px > sx - h && px < sx + h && py > sy - 24.0f * poi.size && py < sy;
        }
        if (found) {
            m_poiPicked = true;
            m_pickedPoi = {poi.id, poi.type, poi.position};
            if (hit)
                *hit = m_pickedPoi;
            return true;
        }
    }
    return false;
}

void CScene::MakeTagTexture(uint8_t type) {
    std::vector<uint8_t> &image = tagImages[type];
    if (image.empty())
        return;
    GLuint name = 0;
    glGenTextures(1, &name);
    tagTextures[type] = name;
    if (name) {
        glBindTexture(GL_TEXTURE_2D, name);
        LoadDDSFromMemory(image.data(), image.size());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    image.clear();
    image.shrink_to_fit();
}

void CScene::DrawPoiInfoBox(const RenderView &view, PoiRecord &poi, bool hovered) {
    if (tagTextures[poi.type] == 0 || !poi.name || !poi.info)
        return;
    ScreenAnchor anchor;
    if (!AnchorOnScreen(view, poi.position, view.pose.eye, view.pose.forward,
                        anchor))
        return;
    const float width = anchor.width, height = anchor.height, x = anchor.x, y = anchor.y;
    PixelFrame frame(width, height);

    if (poi.iconBitmap && poi.iconTexture == 0) {
        platform::BITMAP bitmap;
        if (platform::GetObject(poi.iconBitmap, sizeof bitmap, &bitmap) == 0)
            return;
        GLuint name = 0;
        glGenTextures(1, &name);
        if (name == 0)
            return;
        poi.iconTexture = name;
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        // Bitmap rows are padded to four bytes.
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, bitmap.bmWidth, bitmap.bmHeight, 0, GL_BGR,
                     GL_UNSIGNED_BYTE, bitmap.bmBits);
        glPopClientAttrib();
        platform::DeleteObject(poi.iconBitmap);
        poi.iconBitmap = nullptr;
    }
    const bool ownIcon = poi.iconTexture != 0;
    const float tw =
        static_cast<float>(std::max(TextUnits(poi.name), TextUnits(poi.info))) * PoiTextAdvance();
    const float middle = tw + (ownIcon ? 28.0f : 20.0f);
    const InfoBoxColumns box = PlaceInfoBox(x, middle, width);
    const float top = InfoBoxTop(y);
    const bool above = top < y;
    const float left = box.left;

    glEnable(GL_TEXTURE_2D);
    const bool current = poi.id == static_cast<uint32_t>(currentPoiId.load());
    glColor4f(1.0f, 1.0f, 0.9f, current && hovered ? 1.0f : 0.8f);
    // Stem: s = 0 on the anchor column, t = 1 on the anchor row.
    glBindTexture(GL_TEXTURE_2D, poiTextures[kBoxStem]);
    glBegin(GL_QUADS);
    {
        const float farColumn = box.right ? x + 32.0f : x - 32.0f;
        const float boxRow = above ? y - kInfoBoxHeight : y + kInfoBoxHeight;
        TexturedQuad(x, y, farColumn, boxRow, 0.0f, 1.0f, 1.0f, 0.0f);
    }
    glEnd();
    const float bottom = top + kInfoBoxHeight;
    glBindTexture(GL_TEXTURE_2D, poiTextures[kBoxSide]);
    glBegin(GL_QUADS);
    TexturedQuad(left, top, left + kInfoBoxEnd, bottom, 0.0f, 0.0f, 1.0f, 1.0f);
    TexturedQuad(left + kInfoBoxEnd + middle, top, left + 2 * kInfoBoxEnd + middle, bottom, 1.0f,
                 0.0f, 0.0f, 1.0f);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, poiTextures[kBoxMiddle]);
    glBegin(GL_QUADS);
    TexturedQuad(left + kInfoBoxEnd, top, left + kInfoBoxEnd + middle, bottom, 0.0f, 0.0f, 1.0f,
                 1.0f);
    glEnd();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (ownIcon) {
        // Bitmap rows run bottom-up: t = 0 on the bottom row.
        glBindTexture(GL_TEXTURE_2D, poi.iconTexture);
        glBegin(GL_QUADS);
        TexturedQuad(left + 10.0f, top + 13.0f, left + 46.0f, top + 49.0f, 0.0f, 1.0f, 1.0f, 0.0f);
        glEnd();
    } else {
        glBindTexture(GL_TEXTURE_2D, tagTextures[poi.type]);
        glBegin(GL_QUADS);
        TexturedQuad(left + 5.0f, top + 7.0f, left + 37.0f, top + 39.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        glEnd();
    }
    glDisable(GL_TEXTURE_2D);
    const int32_t column = static_cast<int32_t>(left) + (ownIcon ? 52 : 38);
    const int32_t row = static_cast<int32_t>(top);
    glColor4ub(83, 124, 188, 255);
    DrawWideText(column, row + (!box.right && !above ? 19 : 23), *poi.name);
    glColor4ub(80, 80, 80, 255);
    DrawWideText(column, row + 47, *poi.info);
}

void CScene::MakeMissingTagTextures(const RenderView &view) {
    m_tagsMadeAt.clear();
    const double horizon = HorizonDistance(view.pose.eye);
    for (size_t i = 0; i < m_pois.size(); ++i) {
        const PoiRecord &poi = m_pois[i];
        if (poi.distance > horizon || tagTextures[poi.type] != 0)
            continue;
        if (std::any_of(m_tagsMadeAt.begin(), m_tagsMadeAt.end(),
                        [&](const std::pair<uint8_t, size_t> &made) { return made.first == poi.type; }))
            continue;
        MakeTagTexture(poi.type);
        m_tagsMadeAt.emplace_back(poi.type, i);
    }
}

void CScene::LayOutPois() {
    const RenderView *view = g_currentView();
    if (!view)
        return;
    ScopedLock lock(&m_poiLock);
    PoiHit hovered;
    const bool anyHovered = PickPoiLocked(*view, poiMouseX.load(), poiMouseY.load(), &hovered);
    m_tagsMadeAt.clear();
    LayOutPoisLocked(*view, anyHovered ? &hovered : nullptr);
}

void CScene::LayOutPoisLocked(const RenderView &view, const PoiHit *hovered) {
    auto isHovered = [&](const PoiRecord &poi) { return hovered && poi.id == hovered->id; };
    const double *m = view.modelview;
    const Vector3D right(m[0], m[4], m[8]);
    const Vector3D up(m[1], m[5], m[9]);
    const float halfAngle = std::fabs(static_cast<float>(view.fovY)) * 0.5f *
                            static_cast<float>(M_PI / 180.0);
    const float pixelSize =
        1.0f / ((0.5f / std::tan(halfAngle)) * static_cast<float>(view.viewport[3]));
    const double horizon = HorizonDistance(view.pose.eye);
    const int32_t current = currentPoiId.load();
    auto isCurrent = [&](const PoiRecord &poi) {
        return current >= 0 && poi.id == static_cast<uint32_t>(current);
    };
    // A texture made in this frame misses the icon of the POI it was made
    // for behind the scene.
    auto madeNow = [&](uint8_t type, size_t at) {
        return std::any_of(m_tagsMadeAt.begin(), m_tagsMadeAt.end(),
                           [&](const std::pair<uint8_t, size_t> &made) {
                               return made.first == type && made.second == at;
                           });
    };

    // Both passes draw the same icons in list order, the second with the
    // name tags between them: laid out once, drawn as few batches.
    m_poiIcons.Begin(view);
    m_poiTagTexts.clear();
    for (size_t i = 0; i < m_pois.size(); ++i) {
        const PoiRecord &poi = m_pois[i];
        if (poi.distance > horizon)
            continue;
        if (isCurrent(poi) || tagTextures[poi.type] == 0 || poi.HiddenByDistance())
            continue;
        if (IsNameTagPoi(poi, altitude)) {
            LayOutPoiNameTag(view, i, isHovered(poi));
            continue;
        }
        const float f = isHovered(poi) ? kHoveredIconHalfSize : kIconHalfSize;
        const double h = poi.distance * f * poi.size * pixelSize;
        m_poiIcons.AddIcon(tagTextures[poi.type], poi.drawPosition, right, up, h,
                           madeNow(poi.type, i));
    }
    m_poiIcons.End();
}

// A name tag: the anchor end, the middle stretched under the text and the
// far end, to the anchor's right unless that leaves the viewport, then the
// name over them.
void CScene::LayOutPoiNameTag(const RenderView &view, size_t poiIndex, bool hovered) {
    const PoiRecord &poi = m_pois[poiIndex];
    ScreenAnchor anchor;
    if (!AnchorOnScreen(view, poi.position, view.pose.eye, view.pose.forward, anchor))
        return;
    const float width = anchor.width, x = anchor.x, y = anchor.y;
    const float tw = static_cast<float>(TextUnits(poi.name)) * PoiTextAdvance();
    const bool right = width - tw - kTagEnd > x;
    const float top = y - 20.0f, bottom = y + 12.0f;
    auto quad = [&](PoiUiTexture texture, float x0, float x1, float s0, float s1) {
        return PoiIconBatch::ScreenQuad{poiTextures[texture], x0, top, x1, bottom,
                                        s0, 0.0f, s1, 1.0f};
    };
    PoiIconBatch::ScreenQuad quads[3];
    if (right) {
        quads[0] = quad(kTagAnchorEnd, x, x + kTagEnd, 1.0f, 0.0f);
        quads[1] = quad(kTagMiddle, x + kTagEnd, x + kTagEnd + tw, 1.0f, 0.0f);
        quads[2] = quad(kTagFarEnd, x + kTagEnd + tw, x + 2 * kTagEnd + tw, 1.0f, 0.0f);
    } else {
        quads[0] = quad(kTagAnchorEnd, x - kTagEnd, x, 0.0f, 1.0f);
        quads[1] = quad(kTagMiddle, x - kTagEnd - tw, x - kTagEnd, 1.0f, 0.0f);
        quads[2] = quad(kTagFarEnd, x - 2 * kTagEnd - tw, x - kTagEnd - tw, 0.0f, 1.0f);
    }
    // The name: red one pixel up and left under the mouse, else black.
    const int32_t ix = anchor.column, iy = static_cast<int32_t>(y);
    const int32_t textWidth = static_cast<int32_t>(tw);
    PoiTagText text;
    text.poi = poiIndex;
    text.hovered = hovered;
    if (hovered) {
        text.x = right ? ix + 17 : ix - 15 - textWidth;
        text.y = iy - 7;
    } else {
        text.x = right ? ix + 18 : ix - 14 - textWidth;
        text.y = iy - 6;
    }
    if (m_poiIcons.AddScreenPiece(NameTagBox(anchor, tw), m_poiTagTexts.size(), quads, 3))
        m_poiTagTexts.push_back(text);
}

void CScene::DrawPois() {
    RenderView *view = g_currentView();
    if (!view)
        return;
    ScopedLock lock(&m_poiLock);
    PoiHit hovered;
    const bool anyHovered = PickPoiLocked(*view, poiMouseX.load(), poiMouseY.load(), &hovered);
    MakeMissingTagTextures(*view);
    LayOutPoisLocked(*view, anyHovered ? &hovered : nullptr);
    auto isHovered = [&](const PoiRecord &poi) { return anyHovered && poi.id == hovered.id; };

    FixedFunctionScope fixedFunction;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Icons hidden behind the scene show faintly.
    glDepthFunc(GL_GREATER);
    const float tagColor[4] = {1.0f, 1.0f, 1.0f, 0.8f};
    glColor4f(1.0f, 1.0f, 1.0f, 0.2f);
    m_poiIcons.Draw(true, tagColor, {});
    glDepthFunc(GL_LESS);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    m_poiIcons.Draw(false, tagColor, [&](size_t piece) {
        const PoiTagText &text = m_poiTagTexts[piece];
        if (text.hovered)
            glColor4ub(255, 0, 0, 255);
        else
            glColor4ub(0, 0, 0, 255);
        DrawWideText(text.x, text.y, *m_pois[text.poi].name);
    });
    // The info box comes last, over everything.
    const int32_t current = currentPoiId.load();
    PoiRecord *subject = nullptr;
    if (current < 0) {
        if (anyHovered)
            subject = FindPoi(hovered.id);
    } else {
        subject = FindPoi(static_cast<uint32_t>(current));
    }
    if (subject)
        DrawPoiInfoBox(*view, *subject, isHovered(*subject));
    glPopAttrib();
}
