# The shell scripts' lint: every script of the project that bash runs (its first line names
# bash or sh), checked by shellcheck as a step of the build, again whenever one changes; a
# finding fails the build. Every finding let pass carries its reason: a "shellcheck disable"
# line without one fails the build too. Included by the lint tree.
#
# In script mode (cmake -D SHELLCHECK=... -D SOURCE_DIR=... -D STAMP=... -P Shellcheck.cmake),
# the step itself, which finds the scripts of SOURCE_DIR as the build does (shell_lint_rule.sh
# runs it on small trees of its own, to show that it fails).

# console_banner_shell_scripts(OUT SOURCE_DIR): the shell scripts of the tree, relative to it.
# In a build, found again whenever a file comes or goes there.
function(console_banner_shell_scripts out source_dir)
  set(again CONFIGURE_DEPENDS)
  if(CMAKE_SCRIPT_MODE_FILE)
    set(again "")
  endif()
  file(GLOB candidates LIST_DIRECTORIES false ${again} RELATIVE "${source_dir}"
       "${source_dir}/scripts/*" "${source_dir}/tests/checks/*" "${source_dir}/tests/cases/*"
       "${source_dir}/bench/*" "${source_dir}/.ci/*")
  set(shell_scripts "")
  foreach(candidate IN LISTS candidates)
    file(STRINGS "${source_dir}/${candidate}" first_line LIMIT_COUNT 1)
    if(candidate MATCHES "\\.sh$" OR first_line MATCHES "^#!.*[/ ](ba)?sh$")
      list(APPEND shell_scripts "${candidate}")
    endif()
  endforeach()
  set(${out} "${shell_scripts}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  console_banner_shell_scripts(SCRIPTS "${SOURCE_DIR}")
  if(NOT SCRIPTS)
    message(FATAL_ERROR "no shell script found in ${SOURCE_DIR}")
  endif()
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
console_banner_shell_scripts(shell_scripts "${PROJECT_SOURCE_DIR}")
list(TRANSFORM shell_scripts PREPEND "${PROJECT_SOURCE_DIR}/" OUTPUT_VARIABLE script_paths)
set(shellcheck_stamp "${PROJECT_BINARY_DIR}/shellcheck.stamp")
add_custom_command(
  OUTPUT "${shellcheck_stamp}"
  COMMAND "${CMAKE_COMMAND}" -D "SHELLCHECK=${CONSOLE_BANNER_SHELLCHECK}"
          -D "SOURCE_DIR=${PROJECT_SOURCE_DIR}" -D "STAMP=${shellcheck_stamp}" -P
          "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS ${script_paths} "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "shellcheck over the shell scripts"
  VERBATIM)
add_custom_target(shellcheck ALL DEPENDS "${shellcheck_stamp}")
