/*
 * Copies the image label's fields out of the renderer's description and back into it, one function
 * mirroring the other, so a field mapped in one needs its counterpart in the other to survive a
 * round trip.
 */
#include "labels/LabelStructs.h"

// The image and video labels keep their shorter record inside the
// renderer's: these are the twelve fields it maps onto.

_ImageLabelStruct DistanceScaledTextInfo::ImageDescription() const {
    _ImageLabelStruct image;
    image.leaderMode = leaderMode;
    image.leaderColor = leaderColor;
    image.leaderLength = leaderLength;
    image.alpha = alpha;
    image.imageFileName = iconFileName;
    image.scaleFactor = scaleFactor;
    image.keepScreenSize = keepScreenSize;
    image.minViewAltitude = minViewAltitude;
    image.fadePixelHeight = fadePixelHeight;
    image.anchorHorizontal = anchorHorizontal;
    image.anchorVertical = anchorVertical;
    image.orientationMode = orientationMode;
    return image;
}

// Overwrites only the mapped fields; the rest of the description keeps its values. No change bit
// is set here, so the renderer has to be told separately.
void DistanceScaledTextInfo::SetImageDescription(const _ImageLabelStruct &image) {
    leaderMode = image.leaderMode;
    leaderColor = image.leaderColor;
    leaderLength = image.leaderLength;
    alpha = image.alpha;
    iconFileName = image.imageFileName;
    scaleFactor = image.scaleFactor;
    keepScreenSize = image.keepScreenSize;
    minViewAltitude = image.minViewAltitude;
    fadePixelHeight = image.fadePixelHeight;
    anchorHorizontal = image.anchorHorizontal;
    anchorVertical = image.anchorVertical;
    orientationMode = image.orientationMode;
}
