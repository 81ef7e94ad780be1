#pragma once

#include "scene/SceneTestWindow.h"

namespace test {

// A window whose ground rises eastwards by 1 m per microradian of longitude
// from 10 degrees east.
class SlopeWindow : public SceneTestWindow {
public:
    double GetGroundHeight(double longitude, double, GroundHeightAccuracyLevel) override {
        return 1e6 * (longitude - 10.0 * 3.14159265358979323846 / 180.0);
    }
};

} // namespace test
