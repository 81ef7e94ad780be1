#pragma once

#include <string>

// The viewer's own focus call on the current window, for objects below the
// viewer that put themselves into the focus set by id (a feature layer whose
// feature is focused). The viewer installs it with its window rule.
namespace WindowFocus {
// (id) -> whether an object has the id; the object joins the current
// window's focus set and is selected.
using AddCall = bool (*)(const std::string &id);
void Install(AddCall call);
// False when nothing is installed, no window is current or no object has the
// id. Takes the window registry's and the scene's locks: call it holding no
// lock further down the order (SceneLock.h).
bool AddToCurrent(const std::string &id);
} // namespace WindowFocus
