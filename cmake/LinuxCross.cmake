# What both cross builds of a row of platforms.txt share, its static program's
# (linux-musl.cmake) and its Debian package's (linux-gnu.cmake), which include it: the row named
# by CONSOLE_BANNER_PLATFORM (its Debian architecture: the presets set it), Debian's cross
# compiler for it (g++-TRIPLET), and the row's qemu-user program, as the row's core, that runs
# the programs it builds here, so that CTest can start them like native ones. The including file
# sets console_banner_suite_column, the row's column (PRESET or DEB) that names the suite which
# installs what it builds with.

include(${CMAKE_CURRENT_LIST_DIR}/Platforms.cmake)
if(NOT CONSOLE_BANNER_PLATFORM)
  message(FATAL_ERROR "No CONSOLE_BANNER_PLATFORM: set it to a row of platforms.txt")
endif()
# The test builds of CMake's own checks read the toolchain file again, with the same row.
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
                      "${CONSOLE_BANNER_PLATFORM_${console_banner_suite_column}} installs them, where this Debian "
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
  # cases run on the others too (tests/cases/CMakeLists.txt), the emulator's last word changed.
  list(GET CONSOLE_BANNER_PLATFORM_CPU 0 first_core)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CONSOLE_BANNER_QEMU} -cpu ${first_core})
endif()
