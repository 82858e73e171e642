# Reads PROGRAM's ELF headers with READELF and fails when what a distribution package carries is
# missing. Every kind: a position-independent executable bound immediately (BIND_NOW), with a
# non-executable stack. KIND=hardened: dynamically linked to the C library alone, with full
# RELRO, and importing no function that reads anything (reading_functions.cmake).
# KIND=static-pie: musl's start-up linked in, with no interpreter and no library needed; musl
# applies no RELRO to a static program, so there is no RELRO segment, and the program is laid
# out in three loadable segments: read-only, code, and data.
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
if(KIND STREQUAL "hardened")
  expect("${segments}" "\n  INTERP " "dynamically linked (INTERP)")
  expect("${segments}" "\n  GNU_RELRO " "with a RELRO segment, for full RELRO")
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dynamic}")
  list(TRANSFORM needed REPLACE "^.*\\[(.*)\\]$" "\\1")
  list(FILTER needed EXCLUDE REGEX "^lib(a|ub|l|t)san\\.so") # a sanitizer build's runtimes
  if(NOT needed STREQUAL "libc.so.6")
    set(failures "${failures}\n  linked with the C library alone (it needs ${needed})")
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
