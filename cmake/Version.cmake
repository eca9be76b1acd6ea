# The version that `measure --version` prints is the project's version.
if(TARGET measure)
    target_compile_definitions(measure PRIVATE MEASURE_VERSION="${PROJECT_VERSION}")
endif()
if(TARGET viewer_qt)
    target_compile_definitions(viewer_qt PRIVATE MEASURE_VERSION="${PROJECT_VERSION}")
endif()
