# Lays the program out as a user receives it, runs it from there and compares its output with
# the banner, byte for byte.
#   FROM=install  cmake --install BUILD_DIR --strip into a fresh prefix
#   FROM=package  cpack in BUILD_DIR, then ARCHIVE (the file name it must produce) unpacked
# Both are made under umask 077, as on a hardened system, and every folder in the tree must
# still be 0755, PROGRAM 0755 and every other file 0644.
# FILES are the paths the tree must hold, and no others; PROGRAM is the program's among them;
# RUN_WITH, the emulator of a cross build, if any; EXPECTED, the banner with LF line ends, which
# LINE_END=crlf turns into CR LF. EMPTY_ROOT=ON (a static program): the program also runs alone
# in an empty root, entered with chroot, as root or in a user namespace of its own; where no root
# can be entered it is skipped, and on CI (CI set) it fails instead. PE_FACTS (a
# Windows program): that script, with OBJDUMP, checks the program as it lies in the tree.
include("${CMAKE_CURRENT_LIST_DIR}/expect_banner.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/lacking.cmake")
set(work "${WORK_DIR}")
# As a user installs or packs by hand, with no SOURCE_DATE_EPOCH.
unset(ENV{SOURCE_DATE_EPOCH})
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

set(under_umask_077 sh -c "umask 077 && exec \"\$0\" \"\$@\"")
if(FROM STREQUAL "install")
  set(tree "${work}/prefix")
  execute_process(COMMAND ${under_umask_077} "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix
                          "${tree}" --strip RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
  endif()
elseif(FROM STREQUAL "package")
  execute_process(COMMAND ${under_umask_077} "${CMAKE_CPACK_COMMAND}" --config
                          "${BUILD_DIR}/CPackConfig.cmake" -G ${GENERATOR} -B "${work}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE cpack_output ERROR_VARIABLE cpack_output)
  if(NOT status EQUAL 0 OR NOT EXISTS "${work}/${ARCHIVE}")
    message(FATAL_ERROR "cpack did not make ${ARCHIVE} (status ${status}):\n${cpack_output}")
  endif()
  file(MAKE_DIRECTORY "${work}/unpacked")
  # Unpacked under umask 0, each member keeps the mode the archive gives it.
  execute_process(COMMAND sh -c "umask 0 && exec \"\$0\" \"\$@\"" "${CMAKE_COMMAND}" -E tar xf
                          "${work}/${ARCHIVE}"
                  WORKING_DIRECTORY "${work}/unpacked" RESULT_VARIABLE status)
  string(REGEX REPLACE "\\.(tar\\.gz|zip)$" "" top "${ARCHIVE}")
  set(tree "${work}/unpacked/${top}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARCHIVE} does not unpack: ${status}")
  endif()
else()
  message(FATAL_ERROR "FROM must be install or package")
endif()

# Each member's mode: "d755 bin" and the like; the tree's own folder is an archive's member only
# where it is installed.
set(members "${tree}")
if(FROM STREQUAL "package")
  set(members "${tree}" -mindepth 1)
endif()
execute_process(COMMAND find ${members} -printf "%y%m %P\n" OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the modes of the tree cannot be listed: ${status}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
set(wrong_modes "")
foreach(entry IN LISTS listing)
  string(REGEX MATCH "^(.)([^ ]+) (.*)$" fields "${entry}")
  set(mode "${CMAKE_MATCH_1}644")
  if(CMAKE_MATCH_1 STREQUAL "d" OR CMAKE_MATCH_3 STREQUAL PROGRAM)
    set(mode "${CMAKE_MATCH_1}755")
  endif()
  if(NOT "${CMAKE_MATCH_1}${CMAKE_MATCH_2}" STREQUAL mode)
    string(APPEND wrong_modes
           "\n  \"${CMAKE_MATCH_3}\" is ${CMAKE_MATCH_1}${CMAKE_MATCH_2}, not ${mode}")
  endif()
endforeach()
if(wrong_modes)
  message(FATAL_ERROR "Made under umask 077, the tree has modes a user cannot read:${wrong_modes}")
endif()

file(GLOB_RECURSE found RELATIVE "${tree}" "${tree}/*")
list(SORT found)
list(SORT FILES)
if(NOT found STREQUAL FILES)
  message(FATAL_ERROR "The tree holds\n  ${found}\nin place of\n  ${FILES}")
endif()
# The README a user unpacks links only what the archive holds beside it.
if(EXISTS "${tree}/README.md")
  file(READ "${tree}/README.md" readme)
  string(REGEX MATCHALL "\\]\\([^)#]+" links "${readme}")
  string(REPLACE "](" "" links "${links}")
  list(FILTER links EXCLUDE REGEX "^[a-z]+:")
  foreach(link IN LISTS links)
    if(NOT EXISTS "${tree}/${link}")
      message(FATAL_ERROR "README.md links ${link}, which ${ARCHIVE} does not hold")
    endif()
  endforeach()
endif()

file(READ "${EXPECTED}" expected)
if(LINE_END STREQUAL "crlf")
  string(REPLACE "\n" "\r\n" expected "${expected}")
endif()
file(WRITE "${work}/expected" "${expected}")
expect_banner(failure "${work}/expected" "${work}" ${RUN_WITH} "${tree}/${PROGRAM}")
if(failure)
  message(FATAL_ERROR "${PROGRAM} ${failure}")
endif()

# A Windows program as shipped: what pe_facts.cmake checks of it, stripped.
if(PE_FACTS)
  execute_process(COMMAND "${CMAKE_COMMAND}" -D OBJDUMP=${OBJDUMP} -D PROGRAM=${tree}/${PROGRAM}
                          -D STRIPPED=ON -P "${PE_FACTS}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM}, as installed or packed, is not as shipped programs are")
  endif()
endif()

if(EMPTY_ROOT)
  set(root "${work}/root")
  file(MAKE_DIRECTORY "${root}")
  file(COPY "${tree}/${PROGRAM}" DESTINATION "${root}")
  get_filename_component(program_name "${PROGRAM}" NAME)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  # Debian keeps chroot in /usr/sbin, which a user's PATH lacks.
  find_program(chroot chroot PATHS /usr/sbin /sbin)
  set(enter "${chroot}")
  if(NOT uid STREQUAL "0")
    set(enter unshare --map-root-user "${chroot}")
  endif()
  # Whether a root can be entered here at all: the machine's own, with its own true.
  set(can_enter 1)
  set(why "chroot was not found")
  if(chroot)
    # Why not, as a user reads it: in the C locale, not the checks' Spanish.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C ${enter} / true
                    RESULT_VARIABLE can_enter ERROR_VARIABLE why)
  endif()
  if(NOT can_enter EQUAL 0)
    list(JOIN enter " " enter_words)
    skip_for_lack_of("a root that can be entered with ${enter_words}: ${why}")
  else()
    expect_banner(failure "${work}/expected" "${work}" ${enter} "${root}" "/${program_name}")
    if(failure)
      message(FATAL_ERROR "${PROGRAM}, alone in an empty root, ${failure}")
    endif()
  endif()
endif()
file(REMOVE_RECURSE "${work}")

