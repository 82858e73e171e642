# Dumps PROGRAM's resources with WINDRES and fails unless its version information is the
# project's: VERSION in both binary versions and both version strings, NAME as the product,
# internal and original file name, SUMMARY as the description, and the copyright line of LICENSE.
cmake_minimum_required(VERSION 3.25)
set(ENV{LC_ALL} C) # the tools' words are read in the C locale, whatever the caller's
execute_process(COMMAND "${WINDRES}" --input "${PROGRAM}" --output-format rc OUTPUT_VARIABLE rc
                ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WINDRES} cannot read the resources of ${PROGRAM}: ${errors}")
endif()
file(STRINGS "${LICENSE}" copyright REGEX "^Copyright ")

string(REPLACE "." ", " binary_version "${VERSION}.0")
set(failures "")
foreach(line "FILEVERSION ${binary_version}" "PRODUCTVERSION ${binary_version}"
        "VALUE \"FileVersion\", \"${VERSION}.0\"" "VALUE \"ProductVersion\", \"${VERSION}.0\""
        "VALUE \"ProductName\", \"${NAME}\"" "VALUE \"InternalName\", \"${NAME}\""
        "VALUE \"OriginalFilename\", \"${NAME}.exe\"" "VALUE \"FileDescription\", \"${SUMMARY}\""
        "VALUE \"LegalCopyright\", \"${copyright}\"")
  string(FIND "${rc}" " ${line}\n" at)
  if(at EQUAL -1)
    string(APPEND failures "\n  ${line}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${PROGRAM}'s version information lacks${failures}\nIt holds:\n${rc}")
endif()
