# Cross build of a row of platforms.txt's Debian package, named by CONSOLE_BANNER_PLATFORM (its
# Debian architecture: the presets set it): the program linked against Debian's C library for
# that architecture, as the machine's own package is against its own, by Debian's cross compiler
# (g++-TRIPLET). The programs it builds run here under the row's qemu-user program, as the row's
# core, with the loader and C library that the cross compiler links with (libc6-ARCH-cross, in
# /usr/TRIPLET): Debian's C library for the architecture, packaged for cross builds.

include(${CMAKE_CURRENT_LIST_DIR}/Platforms.cmake)
if(NOT CONSOLE_BANNER_PLATFORM)
  message(FATAL_ERROR "No CONSOLE_BANNER_PLATFORM: set it to a row of platforms.txt")
endif()
# The test builds of CMake's own checks read this file again, with the same row.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CONSOLE_BANNER_PLATFORM)
console_banner_platform(${CONSOLE_BANNER_PLATFORM})

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CONSOLE_BANNER_PLATFORM_PROCESSOR})
find_program(CONSOLE_BANNER_CROSS_COMPILER ${CONSOLE_BANNER_PLATFORM_TRIPLET}-g++)
if(NOT CONSOLE_BANNER_CROSS_COMPILER)
  list(JOIN CONSOLE_BANNER_PLATFORM_PACKAGES " " row_packages)
  message(FATAL_ERROR "The ${CONSOLE_BANNER_PLATFORM} row of platforms.txt builds with "
                      "${CONSOLE_BANNER_PLATFORM_TRIPLET}-g++, which is not installed here: its "
                      "Debian packages are ${row_packages} (scripts/test --suite "
                      "${CONSOLE_BANNER_PLATFORM_DEB} installs them, where this Debian "
                      "release carries them)")
endif()
set(CMAKE_CXX_COMPILER ${CONSOLE_BANNER_CROSS_COMPILER})

set(CONSOLE_BANNER_EMULATOR_PACKAGES qemu-user)
find_program(CONSOLE_BANNER_QEMU ${CONSOLE_BANNER_PLATFORM_QEMU})
if(EXISTS "${CONSOLE_BANNER_QEMU}")
  # The row's baseline core, as the static program's tree runs it (cmake/linux-musl.cmake).
  list(GET CONSOLE_BANNER_PLATFORM_CPU 0 first_core)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CONSOLE_BANNER_QEMU} -L
                                    /usr/${CONSOLE_BANNER_PLATFORM_TRIPLET} -cpu ${first_core})
endif()
