# Fails unless the documents agree with the banner of EXPECTED, its one statement: the manual page
# PAGE is lint-clean to MANDOC and shows the banner line for line, the README shows it in a block
# of its own, and every size in bytes that either gives is the banner's, with a line feed or a
# carriage return and line feed for each line end. A package that VERSIONED (documents) name
# carries VERSION, project()'s.
cmake_minimum_required(VERSION 3.25)

file(READ "${EXPECTED}" banner)
file(SIZE "${EXPECTED}" lf_size)
string(REGEX MATCHALL "\n" line_ends "${banner}")
list(LENGTH line_ends line_end_count)
math(EXPR crlf_size "${lf_size} + ${line_end_count}")

# The banner's lines, each on a line of its own with any indent, and nothing between them.
string(REPLACE "\n" ";" banner_lines "${banner}")
set(banner_pattern "")
foreach(line IN LISTS banner_lines)
  string(REGEX REPLACE "([][.*+?^$(){}|\\\\])" "\\\\\\1" line "${line}")
  string(APPEND banner_pattern "\n[ \t]*${line}")
endforeach()
string(APPEND banner_pattern "\n")

set(failures "")
function(check_document name shown source)
  if(NOT shown MATCHES "${banner_pattern}")
    string(APPEND failures "\n  ${name} shows no copy of the banner as it is")
  endif()
  string(REGEX MATCHALL "[0-9,]+ bytes" sizes "${source}")
  foreach(size IN LISTS sizes)
    string(REGEX REPLACE "[ ,a-z]" "" number "${size}")
    if(NOT number EQUAL lf_size AND NOT number EQUAL crlf_size)
      string(APPEND failures
             "\n  ${name} says \"${size}\"; the banner has ${lf_size} or ${crlf_size}")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${MANDOC}" -T lint -W warning "${PAGE}" OUTPUT_VARIABLE lint
                ERROR_VARIABLE lint RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT lint STREQUAL "")
  string(APPEND failures "\n  mandoc finds fault with ${PAGE} (status ${status}):\n${lint}")
endif()
execute_process(COMMAND "${MANDOC}" -T ascii "${PAGE}" OUTPUT_VARIABLE page RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mandoc cannot render ${PAGE}: ${status}")
endif()
file(READ "${PAGE}" page_source)
check_document("${PAGE}" "${page}" "${page_source}")

file(READ "${README}" readme)
check_document("${README}" "${readme}" "${readme}")

# A package named in a document carries project()'s version, or stands as a pattern
# (console-banner_<version>_amd64.deb).
foreach(document IN LISTS VERSIONED)
  file(READ "${document}" text)
  string(REGEX MATCHALL "console-banner[-_][0-9]+(\\.[0-9]+)+" named "${text}")
  foreach(name IN LISTS named)
    string(REGEX REPLACE "^console-banner[-_]" "" version "${name}")
    if(NOT version STREQUAL VERSION)
      string(APPEND failures "\n  ${document} names ${name}; the version is ${VERSION}")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR
          "The documents disagree with ${EXPECTED}:${failures}\nThe banner is\n${banner}")
endif()
