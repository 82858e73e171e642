# The reader of platforms.txt, the table of the static Linux programs, one processor a row.
#
# console_banner_platform(NAME): each column of the row of NAME (its arch or its processor) in
# CONSOLE_BANNER_PLATFORM_<COLUMN>, the columns named by the table's last line of comment that
# begins "# arch" (CONSOLE_BANNER_PLATFORM_PRESET, say; the packages and the cores a list);
# stops the configuration, naming the rows there are, where there is no such row. The arch and
# processor columns share no name but a row's own.

set(CONSOLE_BANNER_PLATFORMS_TABLE "${CMAKE_CURRENT_LIST_DIR}/../platforms.txt")

function(console_banner_platform name)
  file(STRINGS "${CONSOLE_BANNER_PLATFORMS_TABLE}" lines REGEX "^[^#]")
  file(STRINGS "${CONSOLE_BANNER_PLATFORMS_TABLE}" header REGEX "^# arch ")
  list(POP_BACK header columns)
  string(TOUPPER "${columns}" columns)
  string(REGEX REPLACE "^#[ \t]+" "" columns "${columns}")
  string(REGEX REPLACE "[ \t]+" ";" columns "${columns}")
  list(FIND columns PROCESSOR processor_column)
  set(known "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+" ";" cells "${line}")
    list(GET cells 0 row)
    list(GET cells ${processor_column} processor)
    list(APPEND known ${row})
    if(NOT name STREQUAL row AND NOT name STREQUAL processor)
      continue()
    endif()
    list(LENGTH cells count)
    list(LENGTH columns wanted)
    if(count LESS wanted)
      message(FATAL_ERROR "platforms.txt: the row ${row} has ${count} columns, not ${wanted}")
    endif()
    foreach(column IN LISTS columns)
      list(POP_FRONT cells value)
      # The last column, words, is the rest of the line.
      if(column STREQUAL "RUNS-ON")
        list(JOIN cells " " rest)
        string(STRIP "${value} ${rest}" value)
        set(column RUNS_ON)
      endif()
      if(column STREQUAL "PACKAGES")
        string(REPLACE "," ";" value "${value}")
        list(REMOVE_ITEM value "-")
      endif()
      if(column STREQUAL "CPU")
        string(REPLACE "/" ";" value "${value}")
      endif()
      set(CONSOLE_BANNER_PLATFORM_${column} "${value}" PARENT_SCOPE)
    endforeach()
    return()
  endforeach()
  list(JOIN known " " known)
  message(FATAL_ERROR "platforms.txt has no row ${name}; its rows are ${known}")
endfunction()
