# Run by CPack once it has staged a cross build's Debian package, before it packs it: the
# package's Depends as dpkg-shlibdeps computes it for the staged program, for the package's
# architecture (DEB_HOST_ARCH), finding the C library and its symbols file in the unpacked
# libc6:ARCH package (-S: a package's build folder, whose DEBIAN/symbols it reads).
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
          dpkg-shlibdeps -O -S${CPACK_CONSOLE_BANNER_LIBC_ROOT} ${programs}
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE computed
  ERROR_VARIABLE said)
file(REMOVE_RECURSE "${work}")
if(NOT status EQUAL 0 OR NOT computed MATCHES "^shlibs:Depends=([^\n]+)\n")
  message(FATAL_ERROR "dpkg-shlibdeps did not compute the Depends of ${programs} "
                      "(status ${status}):\n${said}${computed}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
