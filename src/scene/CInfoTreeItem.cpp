/*
 * Gives a tree item its identity and answers questions about the groups above it by following the
 * parent link.
 */
#include "scene/CInfoTreeItem.h"

#include "scene/CGroup.h"
#include "scene/NodeVisitor.h"

CInfoTreeItem::CInfoTreeItem() : m_guid(MyGUID::Create()) {}

CInfoTreeItem::CInfoTreeItem(const wchar_t *description) : m_guid(MyGUID::Create()) {
    if (description)
        m_description = description;
}

CInfoTreeItem::CInfoTreeItem(const MyGUID &guid) : m_guid(guid) {}

std::string CInfoTreeItem::GetID() const {
    return m_guid.ToString();
}

bool CInfoTreeItem::FindPart(const std::string &, Object *&part) {
    part = nullptr;
    return false;
}

long CInfoTreeItem::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

std::wstring CInfoTreeItem::GetGroupName() const {
    return m_parent ? m_parent->GetDescription() : std::wstring();
}

bool CInfoTreeItem::CheckParentAttribute(uint8_t mask) const {
    // The walk starts at the parent, so a group's own attribute is not asked and an item without a
    // parent passes. With mask 2, an ancestor holding 3 passes and one holding 1 fails.
    for (const CGroup *group = m_parent; group; group = group->GetParentGroup()) {
        if ((group->GetAttribute() & mask) == 0)
            return false;
    }
    return true;
}
