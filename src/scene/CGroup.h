#pragma once

#include "core/Export.h"
#include <cstdint>
#include <vector>

#include "scene/CInfoTreeItem.h"
#include "scene/SceneTypes.h"

// The tree's inner node: an ordered list of items it does not own, and an
// attribute byte (GroupAttribute bits). A group without a parent answers the
// root id. The group's own lock guards the list and the attribute.
class ORBELUNE_API CGroup : public CInfoTreeItem {
public:
    static constexpr uint8_t kType = 255;

    CGroup() = default;
    explicit CGroup(const MyGUID &guid) : CInfoTreeItem(guid) {}
    // Copies the list of child pointers and the attribute, never the children.
    CGroup(const CGroup &other);
    CGroup &operator=(const CGroup &other);

    uint8_t GetType() const override { return kType; }
    std::string GetID() const override;
    long accept(NodeVisitor &visitor) override;
    // Visits every child in list order under the group's lock; a child's
    // result never stops the walk.
    void traverse(NodeVisitor &visitor) override;

    virtual uint8_t GetAttribute() const { return m_attribute; }
    virtual void SetAttribute(uint8_t attribute);

    // Appends without a duplicate check and without leaving a previous parent;
    // callers move an item by removing it first.
    void AddChild(CInfoTreeItem *item);
    // Removes the first entry equal to the item and clears its parent link.
    void RemoveChild(CInfoTreeItem *item);
    bool HasChild() const;

    // A snapshot of the list taken under the group's lock.
    std::vector<CInfoTreeItem *> GetChildren() const;
    // Empties the list; the former children keep their parent links.
    void ClearChildren();

private:
    std::vector<CInfoTreeItem *> m_children;
    uint8_t m_attribute = GroupAllAttributes;
};
