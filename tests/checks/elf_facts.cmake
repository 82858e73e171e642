# Reads PROGRAM's ELF headers with READELF and fails when what a distribution package carries is
# missing. Every kind: a position-independent executable for PROCESSOR, bound immediately
# (BIND_NOW), with a non-executable stack. KIND=hardened: dynamically linked to the C library
# alone, with full RELRO, and importing no function that reads anything (reading_functions.cmake).
# KIND=hardened also makes its calls through no PLT (-fno-plt).
# KIND=static-pie: musl's start-up linked in, with no interpreter and no library needed; musl
# applies no RELRO to a static program, so there is no RELRO segment, and the program is laid
# out in three loadable segments, read-only, code, and data, the code on pages of its own; and
# no function that reads anything among its symbols (the build tree's program, unstripped).
include("${CMAKE_CURRENT_LIST_DIR}/reading_functions.cmake")
set(ENV{LC_ALL} C) # the tools' words are read in the C locale, whatever the caller's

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
# expect_none_reading(VERB NAME...): no NAME, which the program VERB (imports, holds), reads.
function(expect_none_reading verb)
  reading_functions_among(reading "${ARGN}")
  if(reading)
    set(failures "${failures}\n  free of functions that read (it ${verb} ${reading})" PARENT_SCOPE)
  endif()
endfunction()
function(expect_not text regex what)
  if(text MATCHES "${regex}")
    set(failures "${failures}\n  not ${what}" PARENT_SCOPE)
  endif()
endfunction()

set(machines_by_processor "x86_64=X86-64" "aarch64=AArch64")
list(FILTER machines_by_processor INCLUDE REGEX "^${PROCESSOR}=")
string(REGEX REPLACE "^[^=]*=" "" machine "${machines_by_processor}")
if(NOT machine)
  message(FATAL_ERROR "no ELF machine is known for processor ${PROCESSOR}")
endif()
expect("${header}" "Machine:[ ]+[^\n]*${machine}\n" "a program for ${PROCESSOR} (${machine})")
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
  expect_none_reading(imports ${imports})
  # -fno-plt: the program's calls go through the GOT, bound at start-up, so they leave no PLT
  # relocation. The C runtime's own start file, built without the flag, may leave one for its
  # call of __cxa_finalize (lld keeps it; GNU ld does not).
  run_tool(relocations "${READELF}" -W -r)
  string(REGEX MATCHALL "_JUMP_SLOT +[0-9a-f]+ +[^ @\n]+" plt_calls "${relocations}")
  list(TRANSFORM plt_calls REPLACE "^.* " "")
  list(REMOVE_ITEM plt_calls __cxa_finalize)
  if(plt_calls)
    string(APPEND failures "\n  calling through the GOT alone (-fno-plt), but through the PLT "
           "for ${plt_calls}")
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
  # -z separate-code: the code segment begins on a page of its own, and so does the segment
  # after it, so that no executable page maps anything but code. A page is the segments'
  # alignment (64 KiB on arm64, for kernels with pages of that size).
  string(REGEX MATCHALL "\n  LOAD +0x[0-9a-f]+ 0x[0-9a-f]+ [^\n]+" load_lines "${segments}")
  set(previous_executable OFF)
  foreach(line IN LISTS load_lines)
    string(REGEX MATCH "LOAD +0x[0-9a-f]+ (0x[0-9a-f]+) .* ([R ][W ][E ]) (0x[0-9a-f]+)$" fields
                 "${line}")
    set(address ${CMAKE_MATCH_1})
    set(flags "${CMAKE_MATCH_2}")
    set(page ${CMAKE_MATCH_3})
    math(EXPR page_offset "${address} % ${page}")
    set(executable OFF)
    if(flags MATCHES "E")
      set(executable ON)
    endif()
    if((executable OR previous_executable) AND NOT page_offset EQUAL 0)
      string(APPEND failures "\n  of code on pages of its own (a segment at or after the code "
             "starts at ${address}, not on a page of ${page} bytes)")
    endif()
    set(previous_executable ${executable})
  endforeach()
  # Nothing that reads, linked in: a static program imports nothing, so its own symbols say.
  string(REGEX MATCHALL " FUNC +[A-Z]+ +[A-Z]+ +[0-9A-Z]+ [^ \n]+" functions "${symbols}")
  list(TRANSFORM functions REPLACE "^.* " "")
  expect_none_reading(holds ${functions})
else()
  message(FATAL_ERROR "KIND must be hardened or static-pie")
endif()

if(failures)
  message(FATAL_ERROR "${PROGRAM} is${failures}")
endif()
