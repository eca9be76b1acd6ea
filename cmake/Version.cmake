# One version everywhere: `measure --version`, the about box and the package
# (cmake/Packaging.cmake) all take the project's version.
if(TARGET measure)
    target_compile_definitions(measure PRIVATE MEASURE_VERSION="${PROJECT_VERSION}")
endif()
if(TARGET viewer_qt)
    target_compile_definitions(viewer_qt PRIVATE MEASURE_VERSION="${PROJECT_VERSION}")
endif()
if(TARGET measure_window_qt)
    target_compile_definitions(measure_window_qt PRIVATE MEASURE_VERSION="${PROJECT_VERSION}")
endif()
if(TARGET measure_session)
    # The description file beside the raw data file names the version that wrote it.
    target_compile_definitions(measure_session PRIVATE MEASURE_VERSION="${PROJECT_VERSION}")
endif()
