#pragma once

#include <string>

namespace platform {

// Environment variable naming the engine library's folder, for hosts and
// tests that link the engine statically.
inline constexpr const char *kEngineModuleDirEnv = "ORBELUNE_ENGINE_MODULE_DIR";

// The folder of the file that holds the engine's code (the shared library,
// or the executable it is linked into), where the engine's own data files
// lie; the environment variable overrides it. Never ends with a separator;
// empty when it cannot be found.
std::wstring GetEngineModuleDirectory();

} // namespace platform
