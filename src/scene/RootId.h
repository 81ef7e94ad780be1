#pragma once

// The id of the information tree's root group; a parentless group answers it
// too, and every walk over the whole tree starts from it.
inline constexpr char kRootId[] = "__ROOT__";
