# orbelune_header_closure(<out> <source dir> <header>...): the given headers
# (paths below the source dir) and every header of the tree they include,
# followed transitively, sorted. Includes of system and library headers
# (<...>, or a quoted path not in the tree) are left out.
function(orbelune_header_closure out source_dir)
    set(pending ${ARGN})
    set(closure "")
    while(pending)
        list(POP_FRONT pending header)
        if(header IN_LIST closure OR NOT EXISTS "${source_dir}/${header}")
            continue()
        endif()
        list(APPEND closure "${header}")
        file(STRINGS "${source_dir}/${header}" includes REGEX "^#include \"")
        foreach(include IN LISTS includes)
            string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${include}")
            list(APPEND pending "${included}")
        endforeach()
    endwhile()
    list(SORT closure)
    set(${out} ${closure} PARENT_SCOPE)
endfunction()
