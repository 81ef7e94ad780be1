#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/NodeVisitor.h"

class CInfoTreeItem;

// Base of every spatial query and pick over the information tree. A query
// lives on its caller's stack for one walk (CInformationTree::AcceptVisitor,
// under the scene lock) and is read afterwards; it is never shared between
// threads.
//
// Volume queries collect the ids they find in hitIds; mode 1 keeps objects
// lying wholly within the volume, 0 those reaching into it (the ray family
// reads 0 as nearest hit, anything else as every hit). Groups whose attribute
// lacks GroupPickable hide their whole subtree from every query.
class IntersectVisitor : public NodeVisitor {
public:
    using NodeVisitor::apply;
    long apply(CGroup &node) override;

    // Whether the visible-mask filter lets an item through: a mask of 0
    // switches the filter off.
    bool PassesMask(uint8_t objectMask) const {
        return visibleMask == 0 || (visibleMask & objectMask) != 0;
    }
    // Appends the item's id (volume queries).
    void Record(const CInfoTreeItem &item);

    std::vector<std::string> hitIds;
    uint8_t visibleMask = 255;
    uint8_t mode = 0;

protected:
    explicit IntersectVisitor(uint8_t queryMode) : mode(queryMode) {}
    IntersectVisitor(const IntersectVisitor &) = delete;
    IntersectVisitor &operator=(const IntersectVisitor &) = delete;
};
