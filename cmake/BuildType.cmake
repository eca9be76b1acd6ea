# The build type when none is given: optimised, and with debug information
# for sanitizer builds, whose reports then name files and lines.
if(NOT CMAKE_BUILD_TYPE)
    if(MEASURE_SANITIZE STREQUAL "")
        set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
    else()
        set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
    endif()
endif()
