# skip_for_lack_of(WHAT): a check that cannot run here, for lack of WHAT, says so in a line that
# CTest takes for a skip (SKIPPED: ...); on CI (CI set, and not to false or 0), where the machine
# must hold everything the checks need, it fails instead.
function(skip_for_lack_of what)
  if(NOT "$ENV{CI}" MATCHES "^(|false|0)$")
    message(FATAL_ERROR "On CI, every check runs, but this one lacks ${what}")
  endif()
  message("SKIPPED: this check lacks ${what}")
endfunction()
