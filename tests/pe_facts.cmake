# Reads PROGRAM's PE headers with OBJDUMP and fails unless it is a 64-bit console program for
# x86-64 that imports only KERNEL32.dll and msvcrt.dll, so that it needs no DLL beside it.
execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE headers
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed: ${status}")
endif()

set(failures "")
function(expect regex what)
  if(NOT headers MATCHES "${regex}")
    set(failures "${failures}\n  not ${what}" PARENT_SCOPE)
  endif()
endfunction()

expect("file format pei-x86-64" "an x86-64 PE image")
expect("\nMagic[ \t]+020b[ \t]+\\(PE32\\+\\)" "PE32+")
expect("\nSubsystem[ \t]+00000003[ \t]+\\(Windows CUI\\)" "of the console (CUI) subsystem")

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
list(SORT imports CASE INSENSITIVE)
if(NOT imports STREQUAL "KERNEL32.dll;msvcrt.dll")
  string(APPEND failures "\n  importing only KERNEL32.dll and msvcrt.dll, but ${imports}")
endif()

if(failures)
  message(FATAL_ERROR "${PROGRAM} is${failures}")
endif()
message(STATUS "${PROGRAM}: PE32+ x86-64 console program importing ${imports}")
