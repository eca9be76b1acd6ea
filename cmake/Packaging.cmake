# The Debian package: `cpack -G DEB` in the build folder (scripts/package does
# it with Debian's hardening flags and checks the result with lintian).
# Everything that goes in comes from the install rules (cmake/Install.cmake).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME measure)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Measure developers")
set(CPACK_PACKAGE_CONTACT "${MEASURE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link (libc, libstdc++, Qt) become the
# dependencies, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"measurements with the DrDAQ USB data-acquisition unit
Measure streams the ticked channels of a DrDAQ unit and works up every
sample: values, computed channels, moving averages, jumps, over- and
underflows, frequencies and alarms. It writes output files, a raw data file
and a debug file, moves them aside by size and stops itself when a disk runs
short of space. It runs in a window or headless, for example as a systemd
service for week-long measurements.

Kolvex checks the raw data files that Measure writes, or any file of
tab-separated numbers: jumps, over- and underflows, extraction of lines, and
frequencies from zero crossings.

Measure Viewer shows those files, of any size, with every spike, the jumps
and over- and underflows Kolvex reports, and the gaps between blocks; it
exports the view as PNG and the visible samples as CSV.

Measure and Kolvex run on the vendor's driver library, when it is installed, or
on a built-in simulated unit.")

include(CPack)
