/*
 * Puts an image at a point of the scene by packing the icon's description, position and height
 * style into the one info record that the label's renderer works from. Reads and replacements of
 * the description go to that renderer, so the label keeps no copy of its own.
 */
#include "labels/ImageLabel.h"

#include "scene/NodeVisitor.h"

DistanceScaledTextInfo ImageLabelInfo(const _ImageLabelStruct &image, double x, double y, double z,
                                      HeightStyleCode style) {
    DistanceScaledTextInfo info;
    info.SetImageDescription(image);
    info.placementPosition = {x, y, z};
    info.placementHeightStyle = style;
    return info;
}

ImageLabel::ImageLabel() : LabelBase(DistanceScaledTextInfo(), true, true) {}

// The unnamed double is ignored, since the base constructor samples the ground itself. Both
// colours are 0 because the image record brings none.
ImageLabel::ImageLabel(const _ImageLabelStruct &info, double x, double y, double z, double,
                       HeightStyleCode style, const wchar_t *description)
    : LabelBase(ImageLabelInfo(info, x, y, z, style), true, true, 0, 0, x, y, z, style,
                description, true) {}

long ImageLabel::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(ImageLabel &node) {
    // The cast selects the base overload; without it the call would resolve to this function again
    // and never end.
    return apply(static_cast<CRenderable &>(node));
}

_ImageLabelStruct ImageLabel::GetLabelInfo() const {
    return GetRenderer().GetLabelInfo().ImageDescription();
}

void ImageLabel::SetLabelInfo(const _ImageLabelStruct &image) {
    DistanceScaledText &renderer = GetRenderer();
    renderer.Lock();
    LockerGuard guard(&renderer);
    // Starting from the current info keeps whatever the image description does not set.
    DistanceScaledTextInfo info = renderer.GetLabelInfo();
    info.SetImageDescription(image);
    ApplyInfo(info);
}
