#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>

#include "core/CLockable.h"
#include "core/Object.h"
#include "scene/MyGUID.h"

class CGroup;
class NodeVisitor;

// Every object that can sit in the information tree: a GUID identity, a
// description, a link to the group holding it and the visitor hooks. The item's
// own lock guards the state of the derived classes; the description, parent
// link and viewing distance are read and written without it.
class ORBELUNE_API CInfoTreeItem : public Object, public CLockable {
public:
    CInfoTreeItem();
    // A null description leaves it empty.
    explicit CInfoTreeItem(const wchar_t *description);
    // Takes the given identity (objects read back from a project file).
    explicit CInfoTreeItem(const MyGUID &guid);
    // A copy carries the same id as its source but a lock of its own.
    CInfoTreeItem(const CInfoTreeItem &other) = default;
    CInfoTreeItem &operator=(const CInfoTreeItem &other) = default;
    ~CInfoTreeItem() override = default;

    std::string GetID() const override;
    // Frees what the item holds beyond its memory; called by the deferred
    // release on every pass until the item is destroyed.
    virtual void Release() {}
    virtual long accept(NodeVisitor &visitor);
    // A leaf is walked by visiting it.
    virtual void traverse(NodeVisitor &visitor) { accept(visitor); }
    // Kept for the host only; no part of the engine culls by it.
    virtual double GetViewingDistance() const { return m_viewingDistance; }
    virtual void SetViewingDistance(double distance) { m_viewingDistance = distance; }
    // Which views show the item, for the kinds that carry a visible mask
    // (renderables and layers); other items have none and ignore a new one.
    virtual bool HasVisibleMask() const { return false; }
    virtual uint8_t GetVisibleMask() const { return 0; }
    virtual void SetVisibleMask(uint8_t) {}
    // A part the item hands out under a key ("layer/key" ids of the factory's
    // lookup). False when the item has no parts or the key names none.
    virtual bool FindPart(const std::string &key, Object *&part);

    const MyGUID &GetGUID() const { return m_guid; }
    void SetGUID(const MyGUID &guid) { m_guid = guid; }

    std::wstring GetDescription() const { return m_description; }
    void SetDescription(const std::wstring &description) { m_description = description; }

    // Plain link; CGroup::AddChild and RemoveChild keep both sides in step.
    CGroup *GetParentGroup() const { return m_parent; }
    void SetParentGroup(CGroup *parent) { m_parent = parent; }
    // The parent group's description, empty without a parent.
    std::wstring GetGroupName() const;
    // False as soon as an ancestor's attribute shares no bit with the mask.
    bool CheckParentAttribute(uint8_t mask) const;

protected:
    // The content of another item (client data, description, viewing
    // distance) while this one keeps its id, its lock and its place in its
    // group: a second object under the source's id would sit in a group that
    // does not hold it.
    void AssignContent(const CInfoTreeItem &other) {
        Object::operator=(other);
        m_description = other.m_description;
        m_viewingDistance = other.m_viewingDistance;
    }

    MyGUID m_guid;
    std::wstring m_description;
    CGroup *m_parent = nullptr;
    double m_viewingDistance = 500.0;
};
