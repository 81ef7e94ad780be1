#include "scene/CGroup.h"

#include <algorithm>

#include "scene/NodeVisitor.h"
#include "scene/RootId.h"

CGroup::CGroup(const CGroup &other) : CInfoTreeItem(other) {
    ScopedLock lock(other);
    m_children = other.m_children;
    m_attribute = other.m_attribute;
}

CGroup &CGroup::operator=(const CGroup &other) {
    if (this == &other)
        return *this;
    CInfoTreeItem::operator=(other);
    std::vector<CInfoTreeItem *> children;
    uint8_t attribute;
    {
        ScopedLock lock(other);
        children = other.m_children;
        attribute = other.m_attribute;
    }
    ScopedLock lock(*this);
    m_children = std::move(children);
    m_attribute = attribute;
    return *this;
}

std::string CGroup::GetID() const {
    return m_parent ? CInfoTreeItem::GetID() : std::string(kRootId);
}

long CGroup::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

void CGroup::traverse(NodeVisitor &visitor) {
    // The children are visited from a copy, with this group's lock let go:
    // a walk down a deep tree then holds one group lock at a time instead of
    // one per level. The walk runs under the scene lock, which every change
    // of the list and every destruction of a child takes, so the copied
    // children stay alive and in place while they are visited.
    const std::vector<CInfoTreeItem *> children = GetChildren();
    for (CInfoTreeItem *child : children)
        child->accept(visitor);
}

void CGroup::SetAttribute(uint8_t attribute) {
    ScopedLock lock(*this);
    m_attribute = attribute;
}

void CGroup::AddChild(CInfoTreeItem *item) {
    if (!item)
        return;
    ScopedLock lock(*this);
    m_children.push_back(item);
    item->SetParentGroup(this);
}

void CGroup::RemoveChild(CInfoTreeItem *item) {
    ScopedLock lock(*this);
    auto it = std::find(m_children.begin(), m_children.end(), item);
    if (it == m_children.end())
        return;
    m_children.erase(it);
    item->SetParentGroup(nullptr);
}

bool CGroup::HasChild() const {
    ScopedLock lock(*this);
    return !m_children.empty();
}

std::vector<CInfoTreeItem *> CGroup::GetChildren() const {
    ScopedLock lock(*this);
    return m_children;
}

void CGroup::ClearChildren() {
    ScopedLock lock(*this);
    m_children.clear();
}
