#pragma once

#include "core/RefPtr.h"
#include "core/Vector3D.h"
#include "labels/DistanceScaledText.h"

// The text label of one feature of a block.
struct FeatureAnnotation {
    RefPtr<DistanceScaledText> label;
    // World position the label was made at.
    kmt::Vector3D position;
    // The annotation style's offset above the feature, metres.
    double altitude = 0.0;
    // Eye distances between which the label is drawn.
    double minDistance = 0.0;
    double maxDistance = 1e16;
};
