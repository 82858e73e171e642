# Reads PROGRAM's ELF headers with READELF and fails when what a distribution package carries is
# missing. KIND=hardened: a position-independent executable with full RELRO and immediate
# binding, a non-executable stack, the stack protector and (OPTIMISED) _FORTIFY_SOURCE, seen
# in the checking functions it calls. KIND=static: no interpreter and no dynamic section at all.
function(read_elf out)
  execute_process(COMMAND "${READELF}" -W ${ARGN} "${PROGRAM}" OUTPUT_VARIABLE text
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} ${ARGN} ${PROGRAM} failed: ${status}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_elf(header -h)
read_elf(segments -l)
read_elf(dynamic -d)
read_elf(symbols --dyn-syms)

set(failures "")
function(expect text regex what)
  if(NOT text MATCHES "${regex}")
    set(failures "${failures}\n  not ${what}" PARENT_SCOPE)
  endif()
endfunction()

expect("${segments}" "\n  GNU_STACK [^\n]* RW  " "of a non-executable stack (GNU_STACK RW)")
if(KIND STREQUAL "hardened")
  expect("${header}" "Type:[ ]+DYN " "position-independent (ELF type DYN)")
  expect("${dynamic}" "\\(FLAGS_1\\)[^\n]*PIE" "marked PIE")
  expect("${segments}" "\n  GNU_RELRO " "with a RELRO segment")
  expect("${dynamic}" "\\(FLAGS\\)[^\n]*BIND_NOW" "bound immediately (BIND_NOW), for full RELRO")
  expect("${symbols}" " __stack_chk_fail@" "built with the stack protector (__stack_chk_fail)")
  if(OPTIMISED)
    expect("${symbols}" " __printf_chk@" "built with _FORTIFY_SOURCE (__printf_chk)")
  endif()
elseif(KIND STREQUAL "static")
  if(segments MATCHES "\n  INTERP ")
    string(APPEND failures "\n  not free of a program interpreter (INTERP)")
  endif()
  expect("${dynamic}" "There is no dynamic section" "free of a dynamic section")
else()
  message(FATAL_ERROR "KIND must be hardened or static")
endif()

if(failures)
  message(FATAL_ERROR "${PROGRAM} is${failures}")
endif()
