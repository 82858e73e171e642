# Cross build of a row of platforms.txt's Debian package (LinuxCross.cmake): the program linked
# against Debian's C library for that architecture, as the machine's own package is against its
# own, by Debian's cross compiler. Its programs run under qemu-user with the loader and C library
# that the cross compiler links with (libc6-ARCH-cross, in /usr/TRIPLET): Debian's C library for
# the architecture, packaged for cross builds.

set(console_banner_suite_column DEB)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(INSERT CMAKE_CROSSCOMPILING_EMULATOR 1 -L /usr/${CONSOLE_BANNER_PLATFORM_TRIPLET})
endif()
