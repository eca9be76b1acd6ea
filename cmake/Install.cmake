# Where `cmake --install` and the Debian package put everything, following
# the Debian layout: programs in bin, the desktop entry and the icons for the
# menus, the manual pages gzipped, and the guides, examples, copyright and
# changelog under share/doc/measure.
#
# The programs themselves are installed by the top-level CMakeLists.txt.

set(MEASURE_PACKAGE_MAINTAINER "Measure developers <measure@example.org>" CACHE STRING
    "Maintainer of the Debian package, as 'Name <address>' (also in its changelog)")

set(MEASURE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/measure)
set(MEASURE_EXAMPLES_DIR ${MEASURE_DOC_DIR}/examples)

# Manual pages: Debian wants them compressed with gzip -9n (no name, no time
# stamp, so the package is reproducible).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(measure_man_pages measure.1 kolvex.1)
if(TARGET measure-viewer)
    list(APPEND measure_man_pages measure-viewer.1)
endif()
set(measure_man_outputs)
foreach(page IN LISTS measure_man_pages)
    set(source ${PROJECT_SOURCE_DIR}/man/${page})
    set(output ${PROJECT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${output}
        DEPENDS ${source}
        COMMENT "Compressing the manual page ${page}"
        VERBATIM)
    list(APPEND measure_man_outputs ${output})
endforeach()

# The changelog of a native Debian package is share/doc/<package>/changelog.gz
# in the Debian changelog format.
string(TIMESTAMP measure_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_BINARY_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)

add_custom_target(install_files ALL DEPENDS ${measure_man_outputs} ${PROJECT_BINARY_DIR}/packaging/changelog.gz)

install(FILES ${measure_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The menu entries and the icon only exist when the windows are built.
if(TARGET measure_window_qt)
    set(measure_icon_dir ${PROJECT_SOURCE_DIR}/measure/window/qt/icons)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/measure.desktop
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
    if(TARGET measure-viewer)
        install(FILES ${PROJECT_SOURCE_DIR}/packaging/measure-viewer.desktop
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
    endif()
    install(FILES ${measure_icon_dir}/measure_48.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/48x48/apps
            RENAME measure.png)
    install(FILES ${measure_icon_dir}/measure.svg
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
endif()

install(FILES
        ${PROJECT_SOURCE_DIR}/docs/user-guide.md
        ${PROJECT_SOURCE_DIR}/docs/measure-window.png
        ${PROJECT_SOURCE_DIR}/docs/measure-viewer.png
        ${PROJECT_SOURCE_DIR}/docs/configuration.md
        ${PROJECT_SOURCE_DIR}/docs/simulator.md
        ${PROJECT_SOURCE_DIR}/docs/file-errors.md
        ${PROJECT_SOURCE_DIR}/docs/monitoring.md
        ${PROJECT_SOURCE_DIR}/packaging/copyright
        ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${MEASURE_DOC_DIR})

file(GLOB measure_example_configurations CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.cfg)
install(FILES ${measure_example_configurations} ${PROJECT_SOURCE_DIR}/examples/measure.service
        ${PROJECT_SOURCE_DIR}/examples/measure@.service
        DESTINATION ${MEASURE_EXAMPLES_DIR})
