# The compiler warnings for our own code, as one interface target that each of our targets links
# privately; third-party code never sees them, and Qt, GoogleTest and the other libraries come in
# through imported targets, whose include folders are system folders, so their headers stay quiet.
add_library(torvessa_warnings INTERFACE)
target_compile_options(torvessa_warnings INTERFACE
    -Wall
    -Wextra
    -Wshadow
    -Wold-style-cast
    -Wcast-qual
    -Wnon-virtual-dtor
    -Woverloaded-virtual
    -Wformat=2
    -Wmissing-declarations
    -Wextra-semi
    -Wundef
    # GCC only: each has caught a copy-paste slip in code like ours (a branch repeated, a
    # condition tested twice, && where || was meant).
    $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wduplicated-branches -Wlogical-op>
)
# GCC 12 reports -Wrestrict on ordinary std::string concatenation at -O2 (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(torvessa_warnings INTERFACE -Wno-restrict)
endif()
if(TORVESSA_WERROR)
    target_compile_options(torvessa_warnings INTERFACE -Werror)
endif()

# Fails the configuration when one of our compiled targets under DIR does not link the warnings,
# so a new test program or library cannot slip by with the compiler's defaults.
function(torvessa_require_warnings dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
            get_target_property(links ${target} LINK_LIBRARIES)
            if(NOT "torvessa_warnings" IN_LIST links)
                message(FATAL_ERROR "${target} (${dir}) does not link torvessa_warnings")
            endif()
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        torvessa_require_warnings(${subdir})
    endforeach()
endfunction()
