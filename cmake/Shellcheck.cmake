# The shell scripts' lint: every script of the project that bash runs (its first line names
# bash or sh), checked by shellcheck as a step of the build, again whenever one changes; a
# finding fails the build. Every finding let pass carries its reason: a "shellcheck disable"
# line without one fails the build too. Included by the lint tree.
#
# In script mode (cmake -D STAMP=... -D SCRIPTS=... -P Shellcheck.cmake), the step itself.

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${SHELLCHECK}" --external-sources ${SCRIPTS}
                  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "shellcheck found the above in the project's shell scripts")
  endif()
  foreach(script IN LISTS SCRIPTS)
    file(STRINGS "${SOURCE_DIR}/${script}" disables REGEX "shellcheck disable=")
    foreach(line IN LISTS disables)
      if(NOT line MATCHES "shellcheck disable=[A-Z0-9,]+ +# +[^ ]")
        message(FATAL_ERROR "${script}: a shellcheck disable without its reason "
                            "(\"# shellcheck disable=SCnnnn # why\"): ${line}")
      endif()
    endforeach()
  endforeach()
  file(TOUCH "${STAMP}")
  return()
endif()

find_program(CONSOLE_BANNER_SHELLCHECK shellcheck REQUIRED DOC "Debian package shellcheck")
file(GLOB candidates LIST_DIRECTORIES false CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}"
     "${PROJECT_SOURCE_DIR}/scripts/*" "${PROJECT_SOURCE_DIR}/tests/checks/*"
     "${PROJECT_SOURCE_DIR}/tests/cases/*" "${PROJECT_SOURCE_DIR}/bench/*"
     "${PROJECT_SOURCE_DIR}/.ci/*")
set(shell_scripts "")
foreach(candidate IN LISTS candidates)
  file(STRINGS "${PROJECT_SOURCE_DIR}/${candidate}" first_line LIMIT_COUNT 1)
  if(candidate MATCHES "\\.sh$" OR first_line MATCHES "^#!.*[/ ](ba)?sh$")
    list(APPEND shell_scripts "${candidate}")
  endif()
endforeach()
list(TRANSFORM shell_scripts PREPEND "${PROJECT_SOURCE_DIR}/" OUTPUT_VARIABLE script_paths)
set(shellcheck_stamp "${PROJECT_BINARY_DIR}/shellcheck.stamp")
add_custom_command(
  OUTPUT "${shellcheck_stamp}"
  COMMAND "${CMAKE_COMMAND}" -D "SHELLCHECK=${CONSOLE_BANNER_SHELLCHECK}"
          -D "SOURCE_DIR=${PROJECT_SOURCE_DIR}" -D "SCRIPTS=${shell_scripts}"
          -D "STAMP=${shellcheck_stamp}" -P "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS ${script_paths} "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "shellcheck over the shell scripts"
  VERBATIM)
add_custom_target(shellcheck ALL DEPENDS "${shellcheck_stamp}")
