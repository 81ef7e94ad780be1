/*
 * Makes an overlay text usable as a scene tree object. Property calls go through Locked, which
 * holds this label's lock while the text takes its own, so the order is label first, then text.
 * The visible mask is the label's own state and never reaches the text. Visitors arrive through
 * accept, and Draw then depends on the pass byte: it either marks the text for the text pass or
 * outlines its box. No glyphs are drawn here.
 */
#include "labels/OverlayLabel.h"

#include <GL/glew.h>

#include "scene/NodeVisitor.h"

namespace {

// Compared with GetPass in Draw; with any other pass byte the label only marks its text visible.
constexpr uint8_t kFocusPass = 5;

} // namespace

OverlayLabel::OverlayLabel() : m_text(new OverlayText) {}

// The text pointer is copied, not the text, so both labels edit one object; the visible mask is
// copied by value and can differ afterwards.
OverlayLabel::OverlayLabel(const OverlayLabel &other)
    : IDrawable(other), CInfoTreeItem(other), m_text(other.m_text),
      m_visibleMask(other.m_visibleMask) {}

// Assignment drops this label's reference to its old text and joins the other's; labels that
// shared the old text keep it.
OverlayLabel &OverlayLabel::operator=(const OverlayLabel &other) {
    if (this == &other)
        return *this;
    IDrawable::operator=(other);
    CInfoTreeItem::operator=(other);
    m_text = other.m_text;
    m_visibleMask = other.m_visibleMask;
    return *this;
}

OverlayLabel::~OverlayLabel() = default;

// Inside this class *this is an OverlayLabel, so overload resolution picks the visitor's slot for
// overlay labels; inheriting a base's accept would pick the base's slot.
long OverlayLabel::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(OverlayLabel &node) {
    // The cast selects the base class overload. Without it the call would resolve to this same
    // function and recurse without end.
    return apply(static_cast<CInfoTreeItem &>(node));
}

// The plain auto return type yields a value, so strings are copied out before the lock is
// released. Labels sharing a text hold different label locks, which is why the text still needs
// its own. The definition stands ahead of its callers because they need the deduced return type.
template <class Call> auto OverlayLabel::Locked(Call call) {
    ScopedLock lock(*this);
    return call(*m_text);
}

// Outside the focus pass nothing is drawn at once: the text is marked and submitted, and its
// glyphs come later from the text pass.
void OverlayLabel::Draw() {
    if (GetPass() != kFocusPass) {
        m_text->MarkVisible();
        return;
    }
    kmt::Vector3D frame[4];
    // These corners date from the text's last Prepare, so a setting changed since then moves the
    // frame only after the next one.
    m_text->GetScreenFrame(frame);
    // DrawFocusFrame switches texturing off and changes the current colour. Saving the enable and
    // current groups restores both, together with the four switches cleared below.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    DrawFocusFrame(frame);
    glPopAttrib();
}

void OverlayLabel::Release() {
    releaseGLData();
}

// Settings and text survive; only textures go, including those of images already replaced. Copies
// share the text, so they lose the textures too.
void OverlayLabel::releaseGLData() {
    Locked([](OverlayText &text) { text.releaseGLData(); });
}

// The lock matches the one the cull visitor holds while it reads the mask. Copies sharing the text
// keep their own masks.
void OverlayLabel::setVisibleMask(uint8_t mask) {
    ScopedLock lock(*this);
    m_visibleMask = mask;
}

bool OverlayLabel::setText(const std::wstring &value) {
    return Locked([&value](OverlayText &text) { return text.setText(value); });
}

std::wstring OverlayLabel::getText() {
    return Locked([](OverlayText &text) { return text.getText(); });
}

bool OverlayLabel::setFontName(const std::wstring &value) {
    return Locked([&value](OverlayText &text) { return text.setFontName(value); });
}

std::wstring OverlayLabel::getFontName() {
    return Locked([](OverlayText &text) { return text.getFontName(); });
}

bool OverlayLabel::setFontSize(int32_t value) {
    return Locked([&value](OverlayText &text) { return text.setFontSize(value); });
}

int32_t OverlayLabel::getFontSize() {
    return Locked([](OverlayText &text) { return text.getFontSize(); });
}

bool OverlayLabel::setTextLayout(uint32_t value) {
    return Locked([&value](OverlayText &text) { return text.setTextLayout(value); });
}

uint32_t OverlayLabel::getTextLayout() {
    return Locked([](OverlayText &text) { return text.getTextLayout(); });
}

bool OverlayLabel::setImageFileName(const std::wstring &value) {
    return Locked([&value](OverlayText &text) { return text.setImageFileName(value); });
}

std::wstring OverlayLabel::getImageFileName() {
    return Locked([](OverlayText &text) { return text.getImageFileName(); });
}

bool OverlayLabel::setColor(uint32_t value) {
    return Locked([&value](OverlayText &text) { return text.setColor(value); });
}

uint32_t OverlayLabel::getColor() {
    return Locked([](OverlayText &text) { return text.getColor(); });
}

bool OverlayLabel::setAlpha(float value) {
    return Locked([&value](OverlayText &text) { return text.setAlpha(value); });
}

float OverlayLabel::getAlpha() {
    return Locked([](OverlayText &text) { return text.getAlpha(); });
}

bool OverlayLabel::setSizeMode(uint32_t value) {
    return Locked([&value](OverlayText &text) { return text.setSizeMode(value); });
}

uint32_t OverlayLabel::getSizeMode() {
    return Locked([](OverlayText &text) { return text.getSizeMode(); });
}

bool OverlayLabel::setWidth(float value) {
    return Locked([&value](OverlayText &text) { return text.setWidth(value); });
}

float OverlayLabel::getWidth() {
    return Locked([](OverlayText &text) { return text.getWidth(); });
}

bool OverlayLabel::setHeight(float value) {
    return Locked([&value](OverlayText &text) { return text.setHeight(value); });
}

float OverlayLabel::getHeight() {
    return Locked([](OverlayText &text) { return text.getHeight(); });
}

bool OverlayLabel::setScreenOrgPtX(float value) {
    return Locked([&value](OverlayText &text) { return text.setScreenOrgPtX(value); });
}

float OverlayLabel::getScreenOrgPtX() {
    return Locked([](OverlayText &text) { return text.getScreenOrgPtX(); });
}

bool OverlayLabel::setScreenOrgPtY(float value) {
    return Locked([&value](OverlayText &text) { return text.setScreenOrgPtY(value); });
}

float OverlayLabel::getScreenOrgPtY() {
    return Locked([](OverlayText &text) { return text.getScreenOrgPtY(); });
}

bool OverlayLabel::setX(float value) {
    return Locked([&value](OverlayText &text) { return text.setX(value); });
}

float OverlayLabel::getX() {
    return Locked([](OverlayText &text) { return text.getX(); });
}

bool OverlayLabel::setY(float value) {
    return Locked([&value](OverlayText &text) { return text.setY(value); });
}

float OverlayLabel::getY() {
    return Locked([](OverlayText &text) { return text.getY(); });
}

bool OverlayLabel::setRealDepth(float value) {
    return Locked([&value](OverlayText &text) { return text.setRealDepth(value); });
}

float OverlayLabel::getRealDepth() {
    return Locked([](OverlayText &text) { return text.getRealDepth(); });
}

bool OverlayLabel::setRotation(float value) {
    return Locked([&value](OverlayText &text) { return text.setRotation(value); });
}

float OverlayLabel::getRotation() {
    return Locked([](OverlayText &text) { return text.getRotation(); });
}

bool OverlayLabel::isFocused() {
    return Locked([](OverlayText &text) { return text.isFocused(); });
}

// Focus belongs to the shared text, so focusing one copy focuses the others.
void OverlayLabel::setFocused(bool focused) {
    Locked([focused](OverlayText &text) { text.setFocused(focused); });
}

bool OverlayLabel::intersectScreePt(int x, int y) {
    return Locked([x, y](OverlayText &text) { return text.HitTest(x, y); });
}

bool OverlayLabel::intersectWindowPt(int x, int y) {
    return Locked([x, y](OverlayText &text) { return text.HitTestWindowPoint(x, y); });
}
