# Reads PROGRAM's ELF headers with READELF, and its main with OBJDUMP, and fails when what a
# distribution package carries is missing. Every kind: a position-independent executable bound
# immediately (BIND_NOW), a non-executable stack, and a main that checks its stack canary.
# KIND=hardened: dynamically linked, with full RELRO and (OPTIMISED) _FORTIFY_SOURCE, seen in the
# checking functions it calls. KIND=static-pie: musl's start-up linked in, with no interpreter
# and no library needed; musl applies no RELRO to a static program, so there is no RELRO segment,
# and the program is laid out in three loadable segments: read-only, code, and data.
# A dynamically linked program imports no function that reads anything (reading_functions.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/reading_functions.cmake")

function(run_tool out)
  execute_process(COMMAND ${ARGN} "${PROGRAM}" OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} ${PROGRAM} failed: ${status}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

run_tool(header "${READELF}" -W -h)
run_tool(segments "${READELF}" -W -l)
run_tool(dynamic "${READELF}" -W -d)
run_tool(dynamic_symbols "${READELF}" -W --dyn-syms)
run_tool(symbols "${READELF}" -W --syms)
run_tool(main "${OBJDUMP}" -d --disassemble=main)

set(failures "")
function(expect text regex what)
  if(NOT text MATCHES "${regex}")
    set(failures "${failures}\n  not ${what}" PARENT_SCOPE)
  endif()
endfunction()
function(expect_not text regex what)
  if(text MATCHES "${regex}")
    set(failures "${failures}\n  not ${what}" PARENT_SCOPE)
  endif()
endfunction()

expect("${header}" "Type:[ ]+DYN " "position-independent (ELF type DYN)")
expect("${dynamic}" "\\(FLAGS_1\\)[^\n]*PIE" "marked PIE")
expect("${dynamic}" "\\(FLAGS\\)[^\n]*BIND_NOW" "bound immediately (BIND_NOW)")
expect("${segments}" "\n  GNU_STACK [^\n]* RW  " "of a non-executable stack (GNU_STACK RW)")
expect("${main}" "%fs:0x28" "built with the stack protector (main reads no canary at %fs:0x28)")
if(KIND STREQUAL "hardened")
  expect("${segments}" "\n  INTERP " "dynamically linked (INTERP)")
  expect("${segments}" "\n  GNU_RELRO " "with a RELRO segment, for full RELRO")
  if(OPTIMISED)
    expect("${dynamic_symbols}" " __printf_chk@" "built with _FORTIFY_SOURCE (__printf_chk)")
  endif()
  string(REGEX MATCHALL " UND [^ \n@]+" imports "${dynamic_symbols}")
  list(TRANSFORM imports REPLACE "^ UND " "")
  reading_functions_among(reading "${imports}")
  if(reading)
    set(failures "${failures}\n  free of functions that read (it imports ${reading})")
  endif()
elseif(KIND STREQUAL "static-pie")
  expect_not("${segments}" "\n  INTERP " "free of a program interpreter (INTERP)")
  expect_not("${dynamic}" "\\(NEEDED\\)" "free of shared libraries (NEEDED)")
  expect("${symbols}" " __init_libc\n" "linked with musl's start-up (__init_libc)")
  expect_not("${segments}" "\n  GNU_RELRO " "free of a RELRO segment, which musl would not apply")
  string(REGEX MATCHALL "\n  LOAD [^\n]+" loads "${segments}")
  list(TRANSFORM loads REPLACE "^.* ([R ][W ][E ]) 0x[0-9a-f]+$" "\\1") # the flags
  list(TRANSFORM loads REPLACE " " "")
  if(NOT loads STREQUAL "R;RE;RW")
    set(failures "${failures}\n  laid out as read-only, code and data (LOAD segments ${loads})")
  endif()
else()
  message(FATAL_ERROR "KIND must be hardened or static-pie")
endif()

if(failures)
  message(FATAL_ERROR "${PROGRAM} is${failures}")
endif()
