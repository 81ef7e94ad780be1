# Run at build time: writes the version script of the platform library. It
# exports what a host calls (what the headers installed for hosts declare:
# each symbol whose class, namespace or function name those headers name)
# and what the engine library calls of it (the platform symbols the engine's
# objects leave undefined); everything else (the store's SQLite and zip
# code, the crash handler, the EGL platforms...) stays inside the library.
# Both sets come from the headers and objects themselves, so the list cannot
# drift from the code.
# Expects NM, PLATFORM_OBJECTS and ENGINE_OBJECTS (files listing objects, one
# a line), SOURCE_DIR, HOST_HEADERS (the host's platform headers below it)
# and OUTPUT.

cmake_policy(VERSION 3.25)

file(STRINGS "${PLATFORM_OBJECTS}" platform_objects)
file(STRINGS "${ENGINE_OBJECTS}" engine_objects)

# The names the host's headers use, as variables for a quick look-up.
foreach(header IN LISTS HOST_HEADERS)
    file(READ "${SOURCE_DIR}/${header}" text)
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" words "${text}")
    foreach(word IN LISTS words)
        set("named_${word}" 1)
    endforeach()
endforeach()

# The engine's undefined symbols (each once), as variables for a quick look-up.
execute_process(
    COMMAND "${NM}" --undefined-only --extern-only --format=just-symbols ${engine_objects}
    COMMAND sort -u
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on the engine's objects")
endif()
string(REPLACE "\n" ";" undefined "${text}")
foreach(symbol IN LISTS undefined)
    set("wanted_${symbol}" 1)
endforeach()

# One nm for all the platform's objects (one per object costs seconds),
# once as written and once demangled, in the same (symbol table) order:
# lines "<object>:<address> <kind> <symbol>" (GNU nm) or "<object>: <address>
# <kind> <symbol>" (llvm-nm, which CMake picks for clang builds).
foreach(form IN ITEMS mangled demangled)
    set(demangle "")
    if(form STREQUAL "demangled")
        set(demangle "--demangle")
    endif()
    execute_process(COMMAND "${NM}" --print-file-name --defined-only --extern-only --no-sort
        ${demangle} ${platform_objects} OUTPUT_VARIABLE text RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "nm failed on the platform's objects")
    endif()
    # Demangled names hold ";": a list of lines needs them out of the way.
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "\n" ";" ${form} "${text}")
endforeach()
list(LENGTH mangled count)
set(exported "")
foreach(index RANGE ${count})
    if(index EQUAL count)
        break()
    endif()
    list(GET mangled ${index} line)
    if(NOT line MATCHES "^.+: ?[0-9a-f]+ ([A-Za-z]) (.+)$")
        continue()
    endif()
    set(kind "${CMAKE_MATCH_1}")
    set(symbol "${CMAKE_MATCH_2}")
    if(DEFINED "wanted_${symbol}")
        list(APPEND exported "${symbol}")
        continue()
    endif()
    # A host's own copy of an inline function or a standard library
    # template serves it: for the host only what is defined out of line
    # (code, data, type information, virtual tables), of a name its headers
    # declare (the first name below the platform namespace).
    if(NOT kind MATCHES "^[TDBR]$" AND NOT symbol MATCHES "^_ZT[ISV]N?[0-9]+")
        continue()
    endif()
    list(GET demangled ${index} line)
    string(REGEX REPLACE "^.+: ?[0-9a-f]+ [A-Za-z] " "" name "${line}")
    string(REGEX REPLACE "^(vtable for |typeinfo for |typeinfo name for )" "" name "${name}")
    string(REGEX REPLACE "^platform::" "" name "${name}")
    string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" first "${name}")
    if(first AND DEFINED "named_${first}")
        list(APPEND exported "${symbol}")
    endif()
endforeach()
if(NOT exported)
    # An empty list would leave the linker an empty "global:" block, and a
    # library that exports nothing: say why instead.
    message(FATAL_ERROR "no platform symbol to export: ${NM}'s output was not understood")
endif()
list(REMOVE_DUPLICATES exported)
list(SORT exported)

list(JOIN exported ";\n    " body)
file(WRITE "${OUTPUT}.new" "{\n  global:\n    ${body};\n  local:\n    *;\n};\n")
# Rewritten only when it changes: the library relinks only then.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
