# Cross build of the static program for 64-bit Arm Linux on musl, with Debian's cross compiler
# (g++-aarch64-linux-gnu) and Debian's musl for arm64 (musl-dev:arm64). The programs it builds
# run here under qemu-aarch64 (qemu-user), so that CTest can start them like native ones.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# What runs the tests' programs here, and the Debian package that brings it, which the tests'
# tree requires (tests/CMakeLists.txt).
set(CONSOLE_BANNER_EMULATOR_PACKAGES qemu-user)
find_program(CONSOLE_BANNER_QEMU_AARCH64 qemu-aarch64)
if(EXISTS "${CONSOLE_BANNER_QEMU_AARCH64}")
  # The baseline core of 64-bit Arm Linux (ARMv8.0), not qemu's default, which has every later
  # extension: a program built for a newer core would fail here.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CONSOLE_BANNER_QEMU_AARCH64} -cpu cortex-a53)
endif()
