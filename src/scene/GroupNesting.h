#pragma once

#include "scene/CGroup.h"

// How deep groups may nest below the root. Creating, moving, loading, saving
// and reading all keep to the same bound, so that every tree the engine
// builds can be saved and read back, and every walk over the tree recurses
// no deeper than this however the file or the host tried to nest it.
namespace GroupNesting {

// Groups below the root, at most.
inline constexpr int kMaxDepth = 255;

// Levels from the top of the group's tree down to the group: 0 for the root
// (or any group without a parent), 1 for a group directly below it.
int DepthOf(const CInfoTreeItem &item);

// Levels of groups in the item's sub-tree, the item itself included when it
// is a group: 0 for a plain item, 1 for a group without sub-groups. Walks
// with a list of its own, never by recursion.
int LevelsOf(const CInfoTreeItem &item);

// True when the item (with its sub-tree) may become a child of the group.
bool FitsBelow(const CGroup &group, const CInfoTreeItem &item);

} // namespace GroupNesting
