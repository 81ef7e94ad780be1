#pragma once

#include <string>

namespace platform {

// Environment variable that names the host control module's folder.
inline constexpr const char *kHostModuleDirEnv = "ORBELUNE_HOST_MODULE_DIR";

// The folder of the host control module, where "log.ini", the "logs" folder
// and the "plugin" folder live. In order: the folder set by the host with
// SetHostModuleDirectory, the environment variable, the folder of the running
// executable. Never ends with a separator.
std::wstring GetHostModuleDirectory();
// An empty folder clears the setting.
void SetHostModuleDirectory(const std::wstring &folder);

// Full path of the running executable; empty when it cannot be had.
std::wstring GetExecutablePath();

} // namespace platform
