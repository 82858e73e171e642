# Reads PROGRAM's PE headers with OBJDUMP and fails unless it is a 64-bit console program for
# x86-64 that imports only KERNEL32.dll and msvcrt.dll, so that it needs no DLL beside it; that
# writes with msvcrt.dll's own puts and printf, with no printf of mingw-w64's linked in; that
# has ASLR with high entropy and DEP; that carries no link time stamp; and that imports no
# function that reads anything (reading_functions.cmake). STRIPPED=ON: a program as installed or
# shipped, whose symbols are gone; the rest holds for it all the same.
include("${CMAKE_CURRENT_LIST_DIR}/reading_functions.cmake")
set(ENV{LC_ALL} C) # the tools' words are read in the C locale, whatever the caller's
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
expect("\n[ \t]+DYNAMIC_BASE\n" "relocatable for ASLR (DYNAMIC_BASE)")
expect("\n[ \t]+HIGH_ENTROPY_VA\n" "marked for high-entropy ASLR (HIGH_ENTROPY_VA)")
expect("\n[ \t]+NX_COMPAT\n" "marked for DEP (NX_COMPAT)")
expect("\nTime/Date[ \t]+Thu Jan  1 00:00:00 1970\n" "free of a link time stamp")

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
list(SORT imports CASE INSENSITIVE)
if(NOT imports STREQUAL "KERNEL32.dll;msvcrt.dll")
  string(APPEND failures "\n  importing only KERNEL32.dll and msvcrt.dll, but ${imports}")
endif()

# The names imported from msvcrt.dll: its block of the import table runs to the next blank line.
string(REGEX MATCH "DLL Name: msvcrt.dll\n[^\n]*\n(([^\n]+\n)*)" msvcrt_block "${headers}")
set(msvcrt_names "${CMAKE_MATCH_1}")
foreach(function puts printf)
  if(NOT msvcrt_names MATCHES "[ \t]${function}\n")
    string(APPEND failures "\n  importing ${function} from msvcrt.dll")
  endif()
endforeach()
# Every imported name: the import tables' rows of hint and name.
string(REGEX MATCHALL "\n\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_][A-Za-z0-9_]*" import_rows "${headers}")
list(TRANSFORM import_rows REPLACE "^.* " "")
reading_functions_among(reading "${import_rows}")
if(reading)
  string(APPEND failures "\n  free of functions that read (it imports ${reading})")
endif()

# Only the build's program keeps the symbols that show which printf it holds.
if(NOT STRIPPED)
  execute_process(COMMAND "${OBJDUMP}" -t "${PROGRAM}" OUTPUT_VARIABLE symbols
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT symbols MATCHES " _?main\n")
    message(FATAL_ERROR "${OBJDUMP} -t ${PROGRAM} shows no symbol table (${status})")
  endif()
  if(symbols MATCHES "__mingw_pformat|__mingw_v?[fs]?printf")
    string(APPEND failures "\n  free of mingw-w64's own printf (__mingw_pformat)")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${PROGRAM} is${failures}")
endif()
message(STATUS "${PROGRAM}: PE32+ x86-64 console program importing ${imports}")
