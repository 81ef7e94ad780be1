/*
 * Bounds nesting by adding the group's depth to the levels of groups the joining item brings.
 */
#include "scene/GroupNesting.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace GroupNesting {

int DepthOf(const CInfoTreeItem &item) {
    int depth = 0;
    for (const CInfoTreeItem *node = &item; node->GetParentGroup() != nullptr;
         node = node->GetParentGroup())
        ++depth;
    return depth;
}

int LevelsOf(const CInfoTreeItem &item) {
    if (item.GetType() != CGroup::kType)
        return 0;
    int levels = 0;
    std::vector<std::pair<const CGroup *, int>> pending{{static_cast<const CGroup *>(&item), 1}};
    while (!pending.empty()) {
        // Copied out, not referenced: pop_back ends the element's life.
        const auto [group, level] = pending.back();
        pending.pop_back();
        levels = std::max(levels, level);
        for (const CInfoTreeItem *child : group->GetChildren())
            if (child->GetType() == CGroup::kType)
                pending.emplace_back(static_cast<const CGroup *>(child), level + 1);
    }
    return levels;
}

bool FitsBelow(const CGroup &group, const CInfoTreeItem &item) {
    // At depth 254 a group without sub-groups fits (254 + 1 = 255), one holding another does not
    // (256); a plain item adds 0.
    return DepthOf(group) + LevelsOf(item) <= kMaxDepth;
}

} // namespace GroupNesting
