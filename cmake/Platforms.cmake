# platforms.txt, the table of the static Linux programs (one processor a row), as CMake reads it.
#
# console_banner_platform(NAME): each column of the row of NAME (its arch or its processor) in
# CONSOLE_BANNER_PLATFORM_<COLUMN>, the columns named by the table's last line of comment that
# begins "# arch" (CONSOLE_BANNER_PLATFORM_PRESET, say; the packages and the cores a list);
# stops the configuration where there is no such row, or where the table has a slip, naming it.

set(CONSOLE_BANNER_PLATFORMS_TABLE "${CMAKE_CURRENT_LIST_DIR}/../platforms.txt")
set(CONSOLE_BANNER_PLATFORMS_READER "${CMAKE_CURRENT_LIST_DIR}/../scripts/platforms.py")

# The table's one reader is scripts/platforms.py, which refuses it at its first slip, naming the
# line; Debian's python3, where the checks' modules are (pyelftools, by which it knows the ELF
# machines).
function(console_banner_platform name)
  find_program(CONSOLE_BANNER_TABLE_PYTHON python3 HINTS /usr/bin REQUIRED
               DOC "Python 3, which reads platforms.txt (Debian package python3)")
  execute_process(
    COMMAND "${CONSOLE_BANNER_TABLE_PYTHON}" -B "${CONSOLE_BANNER_PLATFORMS_READER}" cmake "${name}"
    OUTPUT_VARIABLE row
    ERROR_VARIABLE refusal
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${refusal}")
  endif()
  cmake_language(EVAL CODE "${row}")
endfunction()
