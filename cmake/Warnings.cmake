# project_warnings: an interface target every library and program links,
# so warnings belong to our targets and not to the whole build.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local)
if(MEASURE_WERROR)
    target_compile_options(project_warnings INTERFACE -Werror)
endif()
