#pragma once

#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

// Where a call was made from, taken as a defaulted argument:
//   void Log(SourceLocation where = SourceLocation::current());
// This is std::source_location where the standard library offers it (g++).
// clang 14, which builds the fuzz targets, has no std::source_location over
// libstdc++; there a stand-in with the same members fills the gap from the
// compiler's builtins. Its function_name() is the bare function name
// ("IsGroup"), not the full signature the standard one gives.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
public:
    static constexpr SourceLocation current(const char *file = __builtin_FILE(),
                                            const char *function = __builtin_FUNCTION(),
                                            unsigned line = __builtin_LINE()) noexcept {
        SourceLocation where;
        where.m_file = file;
        where.m_function = function;
        where.m_line = line;
        return where;
    }

    constexpr SourceLocation() noexcept = default;
    constexpr unsigned line() const noexcept { return m_line; }
    constexpr unsigned column() const noexcept { return 0; }
    constexpr const char *file_name() const noexcept { return m_file; }
    constexpr const char *function_name() const noexcept { return m_function; }

private:
    const char *m_file = "";
    const char *m_function = "";
    unsigned m_line = 0;
};
#endif
