# Run by CPack once it has made its packages: each Debian package's Installed-Size set as Debian
# computes it, from the files it installs, rather than from the sizes of the folders it was
# staged in, which are the file system's own (scripts/debian-installed-size says how).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(NOT CPACK_CONSOLE_BANNER_PYTHON)
  message(FATAL_ERROR "The Debian package's Installed-Size is set by python3, which was not "
                      "found (Debian: python3)")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND "${CPACK_CONSOLE_BANNER_PYTHON}" -B
                          "${CPACK_CONSOLE_BANNER_INSTALLED_SIZE}" "${package}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
