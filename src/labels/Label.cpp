/*
 * Puts a text at a point of the scene, turning its description and placement into the info record
 * of the label's renderer. Later reads and edits of the description go through that renderer.
 */
#include "labels/Label.h"

#include "scene/NodeVisitor.h"

namespace {

DistanceScaledTextInfo InfoOf(const _LabelStruct &description, double x, double y, double z,
                              HeightStyleCode style) {
    DistanceScaledTextInfo info;
    info.SetDescription(description);
    info.placementPosition = {x, y, z};
    info.placementHeightStyle = style;
    return info;
}

} // namespace

Label::Label() : LabelBase(DistanceScaledTextInfo(), false, true) {}

// The text colours travel twice: inside the info for the renderer, and as the foreground and
// background of the renderable base.
Label::Label(const _LabelStruct &info, double x, double y, double z, double, HeightStyleCode style,
             const wchar_t *description)
    : LabelBase(InfoOf(info, x, y, z, style), false, true, info.textColor, info.outlineColor, x,
                y, z, style, description, true) {}

long Label::accept(NodeVisitor &visitor) {
    // The overload is chosen by the static type of *this, so a class that inherited this accept
    // would be visited as a Label.
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(Label &node) {
    return apply(static_cast<CRenderable &>(node));
}

_LabelStruct Label::GetLabelInfo() const {
    return GetRenderer().GetLabelInfo().Description();
}

void Label::SetLabelInfo(const _LabelStruct &description) {
    DistanceScaledText &renderer = GetRenderer();
    renderer.Lock();
    LockerGuard guard(&renderer);
    // The lock is held from this read to ApplyInfo, so that a change made under it by another
    // thread is not overwritten with stale values.
    DistanceScaledTextInfo info = renderer.GetLabelInfo();
    info.SetDescription(description);
    ApplyInfo(info);
}
