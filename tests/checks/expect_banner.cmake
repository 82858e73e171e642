# expect_banner(OUT EXPECTED WORK COMMAND...): runs COMMAND with its standard output and error in
# files in the folder WORK, through files since execute_process would drop the CR of each CR LF
# in a variable. Sets OUT to nothing when COMMAND exited 0, wrote exactly the bytes of the file
# EXPECTED and wrote nothing on standard error, and otherwise to what it did.
function(expect_banner out expected work)
  execute_process(COMMAND ${ARGN} OUTPUT_FILE "${work}/stdout" ERROR_FILE "${work}/stderr"
                  RESULT_VARIABLE status)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${work}/stdout" "${expected}"
                  RESULT_VARIABLE differs)
  file(READ "${work}/stdout" output)
  file(READ "${work}/stderr" errors)
  if(NOT status EQUAL 0 OR differs OR NOT errors STREQUAL "")
    set(${out} "exited with ${status}, wrote\n${output}\nand on stderr\n${errors}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
