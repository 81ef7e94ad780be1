#pragma once

#include <string>

#include "core/Export.h"

// Which data names read from a file (a project, a group file, a layer's
// style) may reach the libraries that open them. GDAL and OGR open far more
// than files: "/vsicurl/…", "http://…", driver prefixes such as "WMS:…" and
// XML service descriptions (inline or in a local file) make them send
// requests while a project loads, to wherever the file's author chose; FFmpeg
// opens URLs and protocol names the same way. Such names are refused unless
// the host allows remote sources; plain local paths always pass.
class ORBELUNE_API DataPathPolicy {
public:
    // Off by default. Any thread.
    static void SetRemoteSourcesAllowed(bool allowed);
    static bool RemoteSourcesAllowed();

    // True for a name of the local file system: no URL, no "/vsi…" name, no
    // driver or protocol prefix ("WMS:", "concat:"), no inline XML. The file
    // itself is not read.
    static bool IsLocalName(const std::wstring &name);
    // IsLocalName, and the file is no document that GDAL would follow to
    // other data: its head, read as GDAL's drivers read it (the first 1024
    // bytes as text, up to a NUL), holds no XML element (a VRT, a service
    // description, even after lines of plain text) and names no URL or
    // "/vsi…" file (text headers such as ER Mapper's name their data file).
    // A missing file passes: opening it fails as usual.
    static bool IsLocalFile(const std::wstring &name);
    // IsLocalFile, or anything once remote sources are allowed: for names
    // that GDAL opens with any of its drivers.
    static bool Admits(const std::wstring &name);
    // IsLocalName, or anything once remote sources are allowed: for names
    // opened as plain files or through a reader restricted to local formats.
    static bool AdmitsName(const std::wstring &name);

    // True for a relative path that stays below the folder it is taken
    // against: no ".." step leaves it. Absolute paths answer false.
    static bool StaysBelowFolder(const std::wstring &relative);
    // For a resource name stored in a project, group file or layer style:
    // AdmitsName, and an absolute local path or a relative one that stays
    // below the project's folder (unless remote sources are allowed).
    static bool AdmitsStoredName(const std::wstring &name);
};
