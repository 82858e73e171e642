# platforms.txt, the table of the static Linux programs (one processor a row), as CMake reads it.
#
# console_banner_platform(NAME): each column of the row of NAME (its arch or its processor) in
# CONSOLE_BANNER_PLATFORM_<COLUMN>, the columns named by the table's last line of comment that
# begins "# arch" (CONSOLE_BANNER_PLATFORM_PRESET, say; the packages and the cores a list);
# stops the configuration where there is no such row, or where the table has a slip, naming it.
# console_banner_platform_arches(VARIABLE): each row's arch, as a list, in the table's order.

set(CONSOLE_BANNER_PLATFORMS_TABLE "${CMAKE_CURRENT_LIST_DIR}/../platforms.txt")
set(CONSOLE_BANNER_PLATFORMS_READER "${CMAKE_CURRENT_LIST_DIR}/../scripts/platforms.py")

# The table's one reader is scripts/platforms.py, which refuses it at its first slip, naming the
# line; Debian's python3, where the checks' modules are (pyelftools, by which it knows the ELF
# machines).
function(console_banner_read_table variable)
  find_program(CONSOLE_BANNER_TABLE_PYTHON python3 HINTS /usr/bin REQUIRED
               DOC "Python 3, which reads platforms.txt (Debian package python3)")
  execute_process(
    COMMAND "${CONSOLE_BANNER_TABLE_PYTHON}" -B "${CONSOLE_BANNER_PLATFORMS_READER}" ${ARGN}
    OUTPUT_VARIABLE said
    ERROR_VARIABLE refusal
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${refusal}")
  endif()
  set(${variable} "${said}" PARENT_SCOPE)
endfunction()

function(console_banner_platform name)
  console_banner_read_table(row cmake "${name}")
  cmake_language(EVAL CODE "${row}")
endfunction()

function(console_banner_platform_arches variable)
  console_banner_read_table(arches arches)
  string(STRIP "${arches}" arches)
  string(REPLACE "\n" ";" arches "${arches}")
  set(${variable} "${arches}" PARENT_SCOPE)
endfunction()
