# Fails unless the documents agree with the banner of EXPECTED, its one statement, and with the
# program PROGRAM: the manual page PAGE is lint-clean to MANDOC and shows the banner line for
# line, the README shows it in a block of its own; every size that either gives ("N bytes",
# "N-byte", "1,234 bytes") is the banner's, with CR LF line ends where it speaks of Windows and
# line feeds elsewhere; both show the line PROGRAM writes when its output is lost, and give the
# exit statuses STATUSES and no others. The page is dated DATE, the changelog's date of VERSION,
# and names NAME and VERSION, project()'s. A package that VERSIONED (documents) name carries
# VERSION.
cmake_minimum_required(VERSION 3.25)
set(ENV{LC_ALL} C) # the tools' words are read in the C locale, whatever the caller's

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
# check_document(NAME SHOWN LF_TEXT CRLF_TEXT): SHOWN (the document as a reader sees it) holds
# the banner and the diagnostic; every size in LF_TEXT is the banner's with line feeds, and every
# size in CRLF_TEXT (what the document says of Windows) the banner's with CR LF.
function(check_document name shown lf_text crlf_text)
  if(NOT shown MATCHES "${banner_pattern}")
    string(APPEND failures "\n  ${name} shows no copy of the banner as it is")
  endif()
  string(FIND "${shown}" "${diagnostic}" at)
  if(at EQUAL -1)
    string(APPEND failures "\n  ${name} does not show the line the program writes for "
           "/dev/full:\n    ${diagnostic}")
  endif()
  foreach(kind lf crlf)
    string(REGEX MATCHALL "[0-9][0-9,]*(-byte| bytes)" sizes "${${kind}_text}")
    foreach(size IN LISTS sizes)
      string(REGEX REPLACE "[^0-9]" "" number "${size}")
      if(NOT number EQUAL ${kind}_size)
        string(APPEND failures "\n  ${name} says \"${size}\" where the banner with ${kind} "
               "line ends has ${${kind}_size}")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# check_statuses(NAME REGEX TEXT): the exit statuses TEXT gives (REGEX's first group) are
# STATUSES, those the suite's cases expect.
function(check_statuses name regex text)
  string(REGEX MATCHALL "${regex}" found "${text}")
  list(TRANSFORM found REPLACE "${regex}" "\\1")
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  if(NOT found STREQUAL STATUSES)
    string(APPEND failures "\n  ${name} gives the exit statuses ${found}, not ${STATUSES}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# The diagnostic, as the program writes it when its output is lost.
execute_process(COMMAND "${PROGRAM}" OUTPUT_FILE /dev/full ERROR_VARIABLE diagnostic
                RESULT_VARIABLE status)
string(REGEX REPLACE "\n$" "" diagnostic "${diagnostic}")
if(NOT status EQUAL 1 OR diagnostic STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} > /dev/full exited with ${status} and wrote \"${diagnostic}\"")
endif()

execute_process(COMMAND "${MANDOC}" -T lint -W warning "${PAGE}" OUTPUT_VARIABLE lint
                ERROR_VARIABLE lint RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT lint STREQUAL "")
  string(APPEND failures "\n  mandoc finds fault with ${PAGE} (status ${status}):\n${lint}")
endif()
execute_process(COMMAND "${MANDOC}" -T ascii "${PAGE}" OUTPUT_VARIABLE page RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mandoc cannot render ${PAGE}: ${status}")
endif()
# The page says what is Windows's in a section of its own.
file(READ "${PAGE}" page_source)
string(REGEX MATCH "\n\\.Sh IMPLEMENTATION NOTES\n[^\n]*\n(([^.][^\n]*\n|\\.[^S][^\n]*\n)*)" windows
             "${page_source}")
string(REPLACE "${windows}" "" elsewhere "${page_source}")
if(NOT windows MATCHES "Windows")
  string(APPEND failures "\n  ${PAGE} has no section IMPLEMENTATION NOTES for Windows")
endif()
check_document("${PAGE}" "${page}" "${elsewhere}" "${windows}")
foreach(line ".Dd ${DATE}" ".Os ${NAME} ${VERSION}")
  string(FIND "\n${page_source}" "\n${line}\n" at)
  if(at EQUAL -1)
    string(APPEND failures "\n  ${PAGE} does not give the changelog's date and the version: "
           "no line \"${line}\"")
  endif()
endforeach()
check_statuses("${PAGE}" "exits ([0-9]+)" "${page_source}")

# The README says it in a phrase: "N bytes on Windows".
file(READ "${README}" readme)
string(REGEX REPLACE "[ \n]+" " " readme_words "${readme}")
string(REGEX MATCHALL "[0-9,]+ bytes on Windows" windows "${readme_words}")
string(REGEX REPLACE "[0-9,]+ bytes on Windows" "" elsewhere "${readme_words}")
check_document("${README}" "${readme}" "${elsewhere}" "${windows}")
check_statuses("${README}" "\n- \\*\\*([0-9]+)\\*\\*:" "${readme}")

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
  # Indented, so that CMake shows the lines as they are, not as paragraphs.
  string(REPLACE "\n" "\n    " shown_banner "    ${banner}")
  message(FATAL_ERROR
          "The documents disagree with ${EXPECTED}:${failures}\nThe banner is\n${shown_banner}")
endif()
