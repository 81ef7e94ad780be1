#pragma once

#include <cstdint>
#include <string>

#include "scene/ProjectFile.h"

class IProjectHost;

// What a project save writes besides the tree.
struct ProjectSaveInput {
    std::wstring password;
    std::wstring xmlInfo;
    // Empty when the window has no terrain open.
    std::wstring terrainPath;
    std::wstring terrainPassword;
    bool showDem = false;
    uint8_t domLayer = 0;
};

// Saving and loading whole projects: the bodies of the configuration
// facade's Save and Load. The facade checks the window and keeps the file
// name, password and XML information; this class does the file.
class ProjectDocument {
public:
    // Writes the project to fileName, or to the package's project file while
    // packing; writes nothing while package information is collected. The
    // file is replaced only once it was written whole: 0, 1 for an empty name,
    // 0x800403EF when it cannot be written (the old file stays as it was).
    static long Save(const std::wstring &fileName, const ProjectSaveInput &input);

    // Loads a project (or, for a name without the project extension, opens it
    // as a terrain through the host). Nothing of the current tree changes
    // unless the file was accepted and read whole. With the packer in probe
    // status, only reports whether the file has a password and whether the
    // given one matches (ResPacker::GetHasPassword, GetPasswordMatches).
    // Returns 0, the terrain's code when the project's terrain failed, or
    // 0x800403E8 (no file, or a damaged one), 0x800403EA (password),
    // 0x800403EB (version), 0x800403EF (too large).
    static long Load(const std::wstring &name, const std::wstring &password, IProjectHost *host);
};
