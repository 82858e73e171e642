# Cross build of the static program on musl for one processor, a row of platforms.txt, named by
# CONSOLE_BANNER_PLATFORM (its Debian architecture: the presets set it): with Debian's cross
# compiler (g++-TRIPLET) and Debian's musl for that architecture (musl-dev:ARCH). The programs it
# builds run here under the row's qemu-user program, as the row's core, so that CTest can start
# them like native ones.

include(${CMAKE_CURRENT_LIST_DIR}/Platforms.cmake)
if(NOT CONSOLE_BANNER_PLATFORM)
  message(FATAL_ERROR "No CONSOLE_BANNER_PLATFORM: set it to a row of platforms.txt")
endif()
# The test builds of CMake's own checks read this file again, with the same row.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CONSOLE_BANNER_PLATFORM)
console_banner_platform(${CONSOLE_BANNER_PLATFORM})

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CONSOLE_BANNER_PLATFORM_PROCESSOR})
# Named by the row's own words where it is missing, rather than by CMake's advice to set CXX,
# which every preset refuses: the Debian packages that the row needs (the scripts install them).
find_program(CONSOLE_BANNER_CROSS_COMPILER ${CONSOLE_BANNER_PLATFORM_TRIPLET}-g++)
if(NOT CONSOLE_BANNER_CROSS_COMPILER)
  list(JOIN CONSOLE_BANNER_PLATFORM_PACKAGES " " row_packages)
  message(FATAL_ERROR "The ${CONSOLE_BANNER_PLATFORM} row of platforms.txt builds with "
                      "${CONSOLE_BANNER_PLATFORM_TRIPLET}-g++, which is not installed here: its "
                      "Debian packages are ${row_packages} (scripts/test --suite "
                      "${CONSOLE_BANNER_PLATFORM_PRESET} installs them, where this Debian "
                      "release carries them)")
endif()
set(CMAKE_CXX_COMPILER ${CONSOLE_BANNER_CROSS_COMPILER})

# What runs the tests' programs here, and the Debian package that brings it, which the tests'
# tree requires (tests/CMakeLists.txt).
set(CONSOLE_BANNER_EMULATOR_PACKAGES qemu-user)
find_program(CONSOLE_BANNER_QEMU ${CONSOLE_BANNER_PLATFORM_QEMU})
if(EXISTS "${CONSOLE_BANNER_QEMU}")
  # The row's baseline core, not qemu's default, which has every later extension: a program
  # built for a newer core would fail here. Where the row names more than one, its first; the
  # cases run on the others too (tests/cases/CMakeLists.txt).
  list(GET CONSOLE_BANNER_PLATFORM_CPU 0 first_core)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CONSOLE_BANNER_QEMU} -cpu ${first_core})
endif()
