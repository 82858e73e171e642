# Cross build of the static program on musl for one processor, a row of platforms.txt
# (LinuxCross.cmake): with Debian's cross compiler and Debian's musl for that architecture
# (musl-dev:ARCH), whose compiler specs ProgramFlags.cmake names.

set(console_banner_suite_column PRESET)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
