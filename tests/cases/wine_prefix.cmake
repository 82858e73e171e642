# ACTION=start: a persistent server for PREFIX, then the prefix made or brought up to date.
# ACTION=stop: every process of PREFIX ended, the server with them.
# Wine's output goes to LOG: its processes outlive this script and must not hold CTest's pipes.
# Wine keeps its server's socket under TMPDIR, which the runs do without (the toolchain file).
unset(ENV{TMPDIR})
# Wine makes the prefix in a locale that can decode its path, which may not be ASCII (a clone in
# a folder of such a name), whatever the caller's locale.
set(ENV{LC_ALL} C.UTF-8)
if(ACTION STREQUAL "start")
  set(ENV{WINEPREFIX} "${PREFIX}")
  set(ENV{WINEDEBUG} "-all")
  # No Mono or Gecko installers, and no menu entries or file associations outside the prefix.
  set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=;winemenubuilder.exe=d")
  file(MAKE_DIRECTORY "${PREFIX}")
  execute_process(COMMAND "${WINESERVER}" -k OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND "${WINESERVER}" -w)
  execute_process(COMMAND "${WINESERVER}" -p RESULT_VARIABLE status OUTPUT_FILE "${LOG}"
                  ERROR_FILE "${LOG}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "wineserver -p failed (${status}); see ${LOG}")
  endif()
  execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE status OUTPUT_FILE "${LOG}"
                  ERROR_FILE "${LOG}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "wineboot --init failed (${status}); see ${LOG}")
  endif()
elseif(ACTION STREQUAL "stop")
  set(ENV{WINEPREFIX} "${PREFIX}")
  execute_process(COMMAND "${WINESERVER}" -k)
  execute_process(COMMAND "${WINESERVER}" -w)
else()
  message(FATAL_ERROR "ACTION must be start or stop")
endif()
