# Run by `cmake --install`: copies the public headers of the engine into
# <prefix>/include/orbelune, keeping their folders. Public are the headers
# that declare what src/ExportedInterface.txt lists, the model importer
# plug-in interface, and every engine header they include, followed
# transitively; nothing else of the source tree is installed.
# Expects ORBELUNE_SOURCE_DIR (the src folder) and ORBELUNE_INCLUDE_DESTINATION.
# With ORBELUNE_HEADER_SEEDS set (the platform headers a host calls), copies
# those and what they include instead.

cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/HeaderClosure.cmake)

if(ORBELUNE_HEADER_SEEDS)
    orbelune_header_closure(public "${ORBELUNE_SOURCE_DIR}" ${ORBELUNE_HEADER_SEEDS})
    foreach(header IN LISTS public)
        get_filename_component(folder "${header}" DIRECTORY)
        file(INSTALL "${ORBELUNE_SOURCE_DIR}/${header}"
             DESTINATION "${ORBELUNE_INCLUDE_DESTINATION}/${folder}")
    endforeach()
    return()
endif()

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

orbelune_header_closure(public "${ORBELUNE_SOURCE_DIR}" ${pending})
foreach(header IN LISTS public)
    get_filename_component(folder "${header}" DIRECTORY)
    file(INSTALL "${ORBELUNE_SOURCE_DIR}/${header}"
         DESTINATION "${ORBELUNE_INCLUDE_DESTINATION}/${folder}")
endforeach()
