/*
 * Numbers that tell a static model from an animated one.
 */
#pragma once

#include <cstdint>

enum ModelTypeCode : int32_t {
    ModelTypeStatic = 0,
    ModelTypeAnimated = 1,
};
