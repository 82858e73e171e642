# Installs the build into a fresh prefix, then runs the installed program (through RUN_WITH,
# the emulator of a cross build, if any) and compares its output with the banner.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
if(NOT EXISTS "${PREFIX}/${PROGRAM}")
  message(FATAL_ERROR "${PROGRAM} is not in the installed tree")
endif()
execute_process(COMMAND ${RUN_WITH} "${PREFIX}/${PROGRAM}" OUTPUT_VARIABLE output
                RESULT_VARIABLE status)
file(READ "${EXPECTED}" expected)
string(REPLACE "\r\n" "\n" output "${output}")
if(NOT status EQUAL 0 OR NOT output STREQUAL expected)
  message(FATAL_ERROR "the installed program exited with ${status} and wrote:\n${output}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
