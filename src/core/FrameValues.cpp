#include "core/FrameValues.h"

uint32_t g_frameNumber = 1000;
uint32_t g_frameTime = 0;
kmt::Vector3D g_eyePosition[2];
