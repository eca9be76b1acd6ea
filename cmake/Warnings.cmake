# project_warnings: an interface target every library and program links,
# so warnings belong to our targets and not to the whole build.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(project_warnings INTERFACE -Wshadow=local)
else()
    target_compile_options(project_warnings INTERFACE -Wshadow)
endif()
if(MEASURE_WERROR)
    target_compile_options(project_warnings INTERFACE -Werror)
endif()
