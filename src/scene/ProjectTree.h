#pragma once

#include <cstdint>

#include "scene/CGroup.h"

class CMemoryStream;
class ObjectRegistry;
class RecordReader;

// Writes and reads the tree section of project and group files.
//
// Reading goes into a staging group outside the tree: only when the whole
// section was read without damage are the items moved into their target
// group and entered in the window's id map. A damaged or hostile file thus
// leaves the tree exactly as it was.
class ProjectTree {
public:
    // Appends the record of the item with that id and its subtree: 0, 1 when
    // no such item exists, 0x800403EF (nothing appended) when its groups nest
    // deeper than a file may hold.
    static long Write(CMemoryStream &stream, const std::string &itemId);

    // registry: the window's id map, whose ids stored ids must not take
    // unless the load replaces the whole tree (a project); null in tools that
    // read without a window.
    ProjectTree(uint32_t version, const ObjectRegistry *registry, bool replacesTree);
    // Frees whatever was read and not committed.
    ~ProjectTree();
    ProjectTree(const ProjectTree &) = delete;
    ProjectTree &operator=(const ProjectTree &) = delete;

    // Reads one record (a stored root record brings its children). False when
    // the file is damaged; nothing read is kept then.
    bool Read(RecordReader &reader);
    // Moves the items into target and registers them (under the scene lock).
    // A stored root record's item part goes to rootPartTarget when given.
    void Commit(CGroup &target, ObjectRegistry &registry, CInfoTreeItem *rootPartTarget);
    // Number of items read, groups and layers included.
    size_t GetItemCount() const;
    // Levels of groups among the items read (0 when none is a group).
    int GetGroupLevels() const;

private:
    CGroup m_staging;
    CInfoTreeItem m_rootPart;
    bool m_hasRootPart = false;
    uint32_t m_version;
    const ObjectRegistry *m_registry;
    bool m_replacesTree;
};
