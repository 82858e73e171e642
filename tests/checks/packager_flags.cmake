# Configures the project afresh in WORK_DIR, its tests with it, and builds the program, as a
# distribution's packager does: plain CMake, with the packager's flags in the environment
# (CXXFLAGS, as dpkg-buildflags exports them) asking for _FORTIFY_SOURCE=3, and nothing that
# only the presets add. Fails unless the program is then compiled at the packager's level and at
# no other (build_flags.cmake).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
set(ENV{CXXFLAGS} "-g -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=3")
unset(ENV{CMAKE_EXPORT_COMPILE_COMMANDS})
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -D CMAKE_BUILD_TYPE=RelWithDebInfo
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring with the packager's flags failed (${status}):\n${output}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}" --target console-banner
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building with the packager's flags failed (${status}):\n${output}")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -D COMMANDS=${WORK_DIR}/compile_commands.json
          -D SOURCE=${SOURCE_DIR}/src/main.cpp -D STATIC=OFF -D OPTIMISED=ON -D FORTIFY=3 -P
          "${CMAKE_CURRENT_LIST_DIR}/build_flags.cmake"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the packager's _FORTIFY_SOURCE=3 did not win")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
