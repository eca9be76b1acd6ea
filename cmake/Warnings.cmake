# project_warnings: an interface target every library and program links,
# so warnings belong to our targets and not to the whole build.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(project_warnings INTERFACE -Wshadow=local)
else()
    target_compile_options(project_warnings INTERFACE -Wshadow)
endif()
# GCC 12's flow analysis gives false maybe-uninitialized reports inside the
# standard library once sanitizers instrument the code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT MEASURE_SANITIZE STREQUAL "")
    target_compile_options(project_warnings INTERFACE -Wno-maybe-uninitialized)
endif()
if(MEASURE_WERROR)
    target_compile_options(project_warnings INTERFACE -Werror)
endif()
