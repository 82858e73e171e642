# Builds a copy of the project as a distribution's packager does, and fails unless the packager's
# choices win and the packager's tree stays as it was. The copy, in WORK_DIR, holds a packager's
# own debian/ and a changelog with unreleased changes; it is configured in place with plain CMake,
# its tests with it, the packager's flags in the environment (CXXFLAGS, as dpkg-buildflags export
# them, asking for _FORTIFY_SOURCE=3 and mapping a build folder to "."), and nothing that only
# the presets add; then the program is built. The program must then be compiled at the
# packager's level and at no other (build_flags.cmake), with the packager's prefix map and none
# of the project's; every file of the copy must be as it was; and neither the Debian changelog
# nor the manual page may show the unreleased changes.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
set(tree "${WORK_DIR}/console-banner")
file(MAKE_DIRECTORY "${tree}")
file(GLOB sources LIST_DIRECTORIES true "${SOURCE_DIR}/*" "${SOURCE_DIR}/.[!.]*")
list(FILTER sources EXCLUDE REGEX "/(build|\\.git)$")
file(COPY ${sources} DESTINATION "${tree}")
file(WRITE "${tree}/debian/changelog" "the packager's own changelog\n")
file(WRITE "${tree}/debian/copyright" "the packager's own copyright\n")
set(unreleased "an unreleased change, which no package shows")
file(READ "${tree}/CHANGELOG.md" changelog)
string(FIND "${changelog}" "\n## Unreleased\n\n" at)
if(at EQUAL -1)
  string(FIND "${changelog}" "\n## " at)
  string(SUBSTRING "${changelog}" 0 ${at} head)
  string(SUBSTRING "${changelog}" ${at} -1 rest)
  set(changelog "${head}\n## Unreleased\n\n- ${unreleased}\n${rest}")
else()
  string(REPLACE "\n## Unreleased\n\n" "\n## Unreleased\n\n- ${unreleased}\n" changelog
                 "${changelog}")
endif()
file(WRITE "${tree}/CHANGELOG.md" "${changelog}")

# Each file of the copy and its checksum, before and after.
function(file_sums out)
  file(GLOB_RECURSE files RELATIVE "${tree}" "${tree}/*")
  set(sums "")
  foreach(file IN LISTS files)
    file(SHA256 "${tree}/${file}" sum)
    list(APPEND sums "${file} ${sum}")
  endforeach()
  set(${out} "${sums}" PARENT_SCOPE)
endfunction()
file_sums(before)

# A buildd's own folder, as dpkg-buildflags name it: the flags are words split at spaces, so
# they cannot name this folder, which may hold one.
set(packager_map "-ffile-prefix-map=/build/console-banner-1.0=.")
set(ENV{CXXFLAGS} "-g -O2 ${packager_map} -fstack-protector-strong -D_FORTIFY_SOURCE=3")
unset(ENV{CMAKE_EXPORT_COMPILE_COMMANDS})
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${tree}" -B "${tree}"
                        -D CMAKE_BUILD_TYPE=RelWithDebInfo
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring with the packager's flags failed (${status}):\n${output}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${tree}" --target console-banner
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building with the packager's flags failed (${status}):\n${output}")
endif()

set(failures "")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -D COMMANDS=${tree}/compile_commands.json
          -D SOURCE=${tree}/src/main.cpp -D STATIC=OFF -D OPTIMISED=ON -D FORTIFY=3 -P
          "${CMAKE_CURRENT_LIST_DIR}/build_flags.cmake"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  string(APPEND failures "\n  the packager's _FORTIFY_SOURCE=3 did not win")
endif()
file(READ "${tree}/compile_commands.json" commands)
string(REGEX MATCHALL "-f(file|debug)-prefix-map=[^ \"]*" maps "${commands}")
list(REMOVE_DUPLICATES maps)
if(NOT maps STREQUAL packager_map)
  string(APPEND failures "\n  the program was compiled with the prefix maps ${maps}, not the "
         "packager's alone")
endif()

file_sums(after)
list(REMOVE_ITEM before ${after})
foreach(changed IN LISTS before)
  string(REGEX REPLACE " [0-9a-f]+$" "" changed "${changed}")
  string(APPEND failures "\n  the configure and build changed or removed ${changed}")
endforeach()

file(GLOB_RECURSE made "${tree}/*changelog" "${tree}/*.1")
list(FILTER made EXCLUDE REGEX "/debian/changelog$")
if(NOT made)
  string(APPEND failures "\n  no Debian changelog or manual page was made")
endif()
foreach(document IN LISTS made)
  file(READ "${document}" text)
  string(FIND "${text}" "${unreleased}" at)
  if(NOT at EQUAL -1)
    string(APPEND failures "\n  ${document} shows the unreleased change")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "A packager's build went wrong:${failures}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
