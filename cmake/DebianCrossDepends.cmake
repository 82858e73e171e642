# Run by CPack once it has staged a cross build's Debian package, before it packs it: the
# package's Depends as dpkg-shlibdeps computes it for the staged program, for the package's
# architecture (DEB_HOST_ARCH), from the C library it is linked with, in
# CPACK_CONSOLE_BANNER_LIBRARIES (/usr/TRIPLET/lib). That library's package is Debian's C library
# for the architecture packaged for cross builds (libc6-ARCH-cross), whose shlibs file names the
# architecture's own package as libc6:ARCH (the one of that architecture, from a machine of
# another): in a package of that architecture, libc6.
#
# Not from libc6:ARCH itself: dpkg installs the C library of every architecture at one version,
# which a mirror may not hold for each at once, and a mirror may hold no libc6:ARCH at all.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(work "${CPACK_TEMPORARY_DIRECTORY}/../shlibdeps")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control"
     "Source: console-banner\n\nPackage: console-banner\nArchitecture: any\n")
# Staged in a folder of the package's components (ALL_COMPONENTS_IN_ONE).
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER programs INCLUDE REGEX "/usr/bin/[^/]+$")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${CPACK_CONSOLE_BANNER_ARCH} LC_ALL=C
          dpkg-shlibdeps -O -l${CPACK_CONSOLE_BANNER_LIBRARIES} -e ${programs}
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE computed
  ERROR_VARIABLE said)
file(REMOVE_RECURSE "${work}")
if(NOT status EQUAL 0 OR NOT computed MATCHES "^shlibs:Depends=([^\n]+)\n")
  message(FATAL_ERROR "dpkg-shlibdeps did not compute the Depends of ${programs} "
                      "(status ${status}):\n${said}${computed}")
endif()
string(REPLACE ":${CPACK_CONSOLE_BANNER_ARCH} (" " (" CPACK_DEBIAN_PACKAGE_DEPENDS
               "${CMAKE_MATCH_1}")
