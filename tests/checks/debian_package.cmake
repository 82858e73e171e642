# Makes the Debian package from BUILD_DIR with CPack in WORK_DIR, under umask 077 as on a hardened
# system (lintian finds a folder that is not 0755), then checks it as a user and a
# distribution would: its control fields and contents (dpkg-deb), the program unpacked into an
# empty root writing exactly the banner of EXPECTED, stripped of its symbols and .comment,
# HARDENING_CHECK finding it hardened, and LINTIAN finding no error and no warning.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/expect_banner.cmake")
set(work "${WORK_DIR}")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
execute_process(COMMAND sh -c "umask 077 && exec \"\$0\" \"\$@\"" "${CMAKE_CPACK_COMMAND}" --config
                        "${BUILD_DIR}/CPackConfig.cmake" -G DEB -B "${work}"
                RESULT_VARIABLE status OUTPUT_VARIABLE cpack_output ERROR_VARIABLE cpack_output)
set(package "${work}/${PACKAGE}")
if(NOT status EQUAL 0 OR NOT EXISTS "${package}")
  message(FATAL_ERROR "cpack did not make ${PACKAGE} (status ${status}):\n${cpack_output}")
endif()

# The tools' words are read in the C locale, whatever the caller's; CPack, before them, takes
# the caller's, in which it can read a path that is not ASCII.
set(ENV{LC_ALL} C)
set(failures "")
function(dpkg_deb out)
  execute_process(COMMAND "${DPKG_DEB}" ${ARGN} "${package}" OUTPUT_VARIABLE text
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb ${ARGN} ${PACKAGE} failed: ${status}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

dpkg_deb(control --field)
foreach(field "Package: ${NAME}" "Version: ${VERSION}" "Architecture: ${ARCHITECTURE}"
        "Section: utils" "Priority: optional" "Depends: libc6 \\(>= [0-9.]+\\)"
        "Description: ${SUMMARY}\n ")
  if(NOT control MATCHES "(^|\n)${field}")
    string(APPEND failures "\n  no control field ${field}")
  endif()
endforeach()

# Every file, and nothing outside them but the folders that lead to them.
dpkg_deb(contents --contents)
string(REGEX MATCHALL "[^\n]+ \\./[^\n]*[^/\n]\n" file_lines "${contents}")
list(TRANSFORM file_lines REPLACE "^.* \\./([^\n]*)\n$" "\\1")
list(SORT file_lines)
set(expected_files
    usr/bin/${NAME} usr/share/doc/${NAME}/changelog.gz usr/share/doc/${NAME}/copyright
    usr/share/man/man1/${NAME}.1.gz)
if(NOT file_lines STREQUAL expected_files)
  string(APPEND failures "\n  holding ${expected_files}, but ${file_lines}")
endif()

set(root "${work}/root")
execute_process(COMMAND "${DPKG_DEB}" --extract "${package}" "${root}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --extract ${PACKAGE} failed: ${status}")
endif()
expect_banner(failure "${EXPECTED}" "${work}" "${root}/usr/bin/${NAME}")
if(failure)
  string(APPEND failures "\n  a program that writes the banner: it ${failure}")
endif()
execute_process(COMMAND "${READELF}" -S -W "${root}/usr/bin/${NAME}" OUTPUT_VARIABLE sections)
foreach(section .symtab .comment)
  if(sections MATCHES " \\${section} ")
    string(APPEND failures "\n  holding a program stripped as Debian strips it (it has ${section})")
  endif()
endforeach()

# Debian's own hardening-check finds what the package's program carries: PIE, the checked
# functions, RELRO and immediate binding; and it reports what the README says it reports
# missing: no function has a buffer on the stack for -fstack-protector-strong to guard, and
# Debian 12's C start files carry no CET marking for a program linked with them to carry.
execute_process(COMMAND "${HARDENING_CHECK}" "${root}/usr/bin/${NAME}" OUTPUT_VARIABLE hardening)
foreach(found "Position Independent Executable: yes" "Fortify Source functions: yes"
        "Read-only relocations: yes" "Immediate binding: yes" "Stack protected: no"
        "Control flow integrity: no")
  string(FIND "${hardening}" "\n ${found}" at)
  if(at EQUAL -1)
    string(APPEND failures "\n  found by hardening-check as the README says (${found}):\n"
           "${hardening}")
  endif()
endforeach()

# Errors and warnings fail the test; the rest is shown for the record. lintian unpacks into
# TMPDIR, and fails where that holds a space or a letter that is not ASCII: it takes /tmp.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=TMPDIR "${LINTIAN}" --fail-on
                        error,warning --info "${package}"
                OUTPUT_VARIABLE findings ERROR_VARIABLE findings RESULT_VARIABLE status)
message(STATUS "lintian:\n${findings}")
if(NOT status EQUAL 0)
  string(APPEND failures "\n  free of lintian errors and warnings (status ${status})")
endif()

if(failures)
  message(FATAL_ERROR "${PACKAGE} is not${failures}")
endif()
file(REMOVE_RECURSE "${work}")
