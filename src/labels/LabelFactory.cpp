/*
 * Creates the labels of a window and group by passing ObjectFactory::Produce a closure that builds
 * the object once it is given the window. The text, image and video labels share one template, as
 * their constructors take the same arguments. The overlay label is built by hand, since it is
 * placed in window pixels instead of on the ground.
 */
#include "scene/ObjectManager.h"

#include "core/MathConstants.h"
#include "labels/ImageLabel.h"
#include "labels/Label.h"
#include "labels/OverlayLabel.h"
#include "labels/VideoLabel.h"
#include "scene/ObjectFactory.h"

// The factories of the labels.

using kmt::math::kDegToRad;

namespace {

// The build of a label at a source point: the label is handed the ground
// height under the point (longitude and latitude in degrees).
template <class LabelClass, class Record>
auto LabelAt(const Record &info, double x, double y, double z, HeightStyleCode style,
             const wchar_t *description) {
    // The record is captured by reference and the description as a bare pointer, so the closure
    // must run while the caller's arguments are still alive.
    return [&info, x, y, z, style, description](ISceneWindow &window) {
        // GetGroundHeight takes radians, so a longitude of 180 goes in as pi.
        const double ground = window.GetGroundHeight(x * kDegToRad, y * kDegToRad,
                                                     GroundHeightFinest);
        return new LabelClass(info, x, y, z, ground, style, description);
    };
}

} // namespace

Label *ObjectManager::CreateLabel(const HWND &hWnd, const _LabelStruct &info, double x, double y,
                                  double z, HeightStyleCode style, const std::string &groupId,
                                  const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId,
                                  LabelAt<Label>(info, x, y, z, style, description));
}

ImageLabel *ObjectManager::CreateImageLabel(const HWND &hWnd, const _ImageLabelStruct &info,
                                            double x, double y, double z, HeightStyleCode style,
                                            const std::string &groupId,
                                            const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId,
                                  LabelAt<ImageLabel>(info, x, y, z, style, description));
}

VideoLabel *ObjectManager::CreateVideoLabel(const HWND &hWnd, const _VideoLabelStruct &info,
                                            double x, double y, double z, HeightStyleCode style,
                                            const std::string &groupId,
                                            const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId,
                                  LabelAt<VideoLabel>(info, x, y, z, style, description));
}

OverlayLabel *ObjectManager::CreateOverlayLabel(const HWND &hWnd, int x, int y,
                                                const std::string &groupId, const wchar_t *) {
    return ObjectFactory::Produce(hWnd, groupId, [x, y](ISceneWindow &window) {
        auto *label = new OverlayLabel;
        label->setScreenOrgPtX(0.0f);
        label->setScreenOrgPtY(0.0f);
        label->setX(float(x));
        // Flips y to count from the opposite edge of the client area: in a window 600 high, 100
        // becomes 500. This is why the closure needs the window.
        label->setY(float(window.GetClientHeight() - y));
        // A new overlay label has mask 0, with which no pass would show it.
        label->setVisibleMask(OverlayLabel::kShownMask);
        return label;
    });
}
