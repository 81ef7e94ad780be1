#pragma once

#include <string>

#include "core/Export.h"

// Which data names read from a file (a project, a group file) may reach the
// data libraries. GDAL and OGR open far more than files: "/vsicurl/…",
// "http://…", driver prefixes such as "WMS:…" and XML service descriptions
// (inline or in a local file) make them send requests while a project loads,
// to wherever the file's author chose. Such names are refused unless the host
// allows remote sources; plain local paths always pass.
class ORBELUNE_API DataPathPolicy {
public:
    // Off by default. Any thread.
    static void SetRemoteSourcesAllowed(bool allowed);
    static bool RemoteSourcesAllowed();

    // True for a path of the local file system that is not a GDAL XML
    // document. A missing file passes: opening it fails as usual.
    static bool IsLocalFile(const std::wstring &name);
    // IsLocalFile, or anything once remote sources are allowed.
    static bool Admits(const std::wstring &name);
};
