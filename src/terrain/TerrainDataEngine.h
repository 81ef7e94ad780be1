#pragma once

#include "platform/window/WindowTypes.h"

class Kelvoran;

// The data engine of a viewer window as the terrain reaches it: the viewer,
// which the terrain does not see, installs the lookup (tests install their
// own).
namespace TerrainDataEngine {
using Lookup = Kelvoran *(*)(HWND window);
void SetLookup(Lookup lookup);
// Null without a lookup or when the window has no engine.
Kelvoran *For(HWND window);
} // namespace TerrainDataEngine
