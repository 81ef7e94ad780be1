# Run by `cmake --install`: copies the public headers of the engine into
# <prefix>/include/orbelune, keeping their folders. Public are the headers
# that declare what src/ExportedInterface.txt lists, the model importer
# plug-in interface, and every engine header they include, followed
# transitively; nothing else of the source tree is installed.
# Expects ORBELUNE_SOURCE_DIR (the src folder) and ORBELUNE_INCLUDE_DESTINATION.

cmake_policy(VERSION 3.25)

file(STRINGS "${ORBELUNE_SOURCE_DIR}/ExportedInterface.txt" lines REGEX "^(class|function) ")
set(names "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^(class|function) ([A-Za-z_0-9]+).*" "\\2" name "${line}")
    list(APPEND names "${name}")
endforeach()

file(GLOB_RECURSE candidates RELATIVE "${ORBELUNE_SOURCE_DIR}" "${ORBELUNE_SOURCE_DIR}/*.h")
set(pending "models/IFileImporter.h")
foreach(header IN LISTS candidates)
    file(READ "${ORBELUNE_SOURCE_DIR}/${header}" text)
    if(NOT text MATCHES "ORBELUNE_API")
        continue()
    endif()
    foreach(name IN LISTS names)
        # A listed namespace (Raster) makes public every exported class in it.
        if(text MATCHES "(class|struct) ORBELUNE_API ${name}[^A-Za-z_0-9]"
           OR text MATCHES "ORBELUNE_API[^;{]*[ *&]${name}\\("
           OR (text MATCHES "namespace ${name} {" AND text MATCHES "(class|struct) ORBELUNE_API "))
            list(APPEND pending "${header}")
            break()
        endif()
    endforeach()
endforeach()

set(public "")
while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST public OR NOT EXISTS "${ORBELUNE_SOURCE_DIR}/${header}")
        continue()
    endif()
    list(APPEND public "${header}")
    file(STRINGS "${ORBELUNE_SOURCE_DIR}/${header}" includes REGEX "^#include \"")
    foreach(include IN LISTS includes)
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${include}")
        list(APPEND pending "${included}")
    endforeach()
endwhile()

list(SORT public)
foreach(header IN LISTS public)
    get_filename_component(folder "${header}" DIRECTORY)
    file(INSTALL "${ORBELUNE_SOURCE_DIR}/${header}"
         DESTINATION "${ORBELUNE_INCLUDE_DESTINATION}/${folder}")
endforeach()
