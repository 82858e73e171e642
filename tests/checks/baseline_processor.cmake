# Runs PROGRAM, built for x86-64, under QEMU as the baseline x86-64 processor (qemu64: none of
# the later instruction sets, no AVX, no SSE4), and fails unless it writes exactly the banner of
# EXPECTED: the program runs on any x86-64 machine, not only on one like the build's. Where QEMU
# is not found the check is skipped, and on CI (CI set) it fails instead.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/expect_banner.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/lacking.cmake")
if(NOT QEMU)
  skip_for_lack_of("qemu-x86_64 (Debian: qemu-user)")
  return()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
expect_banner(failure "${EXPECTED}" "${WORK_DIR}" "${QEMU}" -cpu qemu64 "${PROGRAM}")
if(failure)
  message(FATAL_ERROR "${PROGRAM}, on the baseline x86-64 processor, ${failure}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
