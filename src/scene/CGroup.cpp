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
    ScopedLock lock(*this);
    // Index loop: a visit may not change the list (changes need the scene lock
    // the walk runs under), but the vector must not be iterated past its end.
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->accept(visitor);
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
