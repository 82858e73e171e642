# ACTION=start: a persistent server for PREFIX, then the prefix made or brought up to date.
# ACTION=stop: every process of PREFIX ended, the server with them, and its folder under /tmp gone.
# Wine's output goes to LOG: its processes outlive this script and must not hold CTest's pipes.
# Wine keeps its server's socket under TMPDIR, which the runs do without (the toolchain file).
unset(ENV{TMPDIR})
# Wine makes the prefix in a locale that can decode its path, which may not be ASCII (a clone in
# a folder of such a name), whatever the caller's locale.
set(ENV{LC_ALL} C.UTF-8)

# Wine's server keeps its socket in a folder named by the prefix's device and inode,
# server-DEV-INODE, in a folder of its own under /tmp (wine-XXXXXX, or .wine-UID), and leaves both
# when it ends: a prefix made anew each run would leave one more each time. Once the server has
# ended, this prefix's folder goes, and the folder that held it, once empty.
function(remove_server_folder)
  if(NOT IS_DIRECTORY "${PREFIX}")
    return()
  endif()
  execute_process(COMMAND stat -c "%D %i" "${PREFIX}" OUTPUT_VARIABLE id
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    return()
  endif()
  separate_arguments(id UNIX_COMMAND "${id}")
  list(GET id 0 device)
  list(GET id 1 inode)
  math(EXPR inode "${inode}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" inode "${inode}")
  file(GLOB folders LIST_DIRECTORIES true "/tmp/wine-*/server-${device}-${inode}"
       "/tmp/.wine-*/server-${device}-${inode}")
  foreach(folder IN LISTS folders)
    file(REMOVE_RECURSE "${folder}")
    get_filename_component(parent "${folder}" DIRECTORY)
    execute_process(COMMAND rmdir "${parent}" OUTPUT_QUIET ERROR_QUIET) # only where empty
  endforeach()
endfunction()

if(ACTION STREQUAL "start")
  set(ENV{WINEPREFIX} "${PREFIX}")
  set(ENV{WINEDEBUG} "-all")
  # No Mono or Gecko installers, and no menu entries or file associations outside the prefix.
  set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=;winemenubuilder.exe=d")
  execute_process(COMMAND "${WINESERVER}" -k OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND "${WINESERVER}" -w)
  # A prefix counts as made only once its making has finished and left its mark, written last
  # and kept beside it, where Wine never writes: one half made (on a full disk, or by a run
  # killed on the way) takes its stamp all the same, and would fail every later run.
  set(made "${PREFIX}.made")
  if(NOT EXISTS "${made}")
    remove_server_folder()
    file(REMOVE_RECURSE "${PREFIX}")
  endif()
  file(MAKE_DIRECTORY "${PREFIX}")
  execute_process(COMMAND "${WINESERVER}" -p RESULT_VARIABLE status OUTPUT_FILE "${LOG}"
                  ERROR_FILE "${LOG}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "wineserver -p failed (${status}); see ${LOG}")
  endif()
  # Wine's server lives on while the runs go, and must not outlive the run of CTest that started
  # it, however that run ends (Ctrl-C and SIGKILL skip the stop below, and may come while the
  # prefix is being made): a watcher of its own session, holding none of CTest's pipes, ends
  # every process of the prefix once CTest is gone.
  execute_process(COMMAND sh -c "ps -o ppid= -p $PPID" OUTPUT_VARIABLE ctest
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(STRIP "${ctest}" ctest)
  # It is no process of the prefix itself, which its environment would make it.
  # It ends the prefix as the stop below does.
  execute_process(
    COMMAND
      env -u WINEPREFIX setsid -f sh -c
      "while kill -0 \"$1\" 2>/dev/null; do sleep 1; done; shift; exec \"$@\""
      wine-prefix-watcher "${ctest}" "${CMAKE_COMMAND}" -D "WINESERVER=${WINESERVER}"
      -D "PREFIX=${PREFIX}" -D ACTION=stop -P "${CMAKE_CURRENT_LIST_FILE}"
      INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE status OUTPUT_FILE "${LOG}"
                  ERROR_FILE "${LOG}")
  set(kernel32 "${PREFIX}/drive_c/windows/system32/kernel32.dll")
  if(NOT status EQUAL 0 OR NOT EXISTS "${kernel32}")
    file(REMOVE "${made}")
    execute_process(COMMAND "${WINESERVER}" -k OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND "${WINESERVER}" -w)
    remove_server_folder()
    # What Wine says of the file system is what the prefix needs: room, say.
    file(STRINGS "${LOG}" needs REGEX "No space left on device|Disk quota exceeded|Read-only")
    if(needs)
      list(GET needs 0 need)
      set(needs " The prefix needs what Wine lacked: \"${need}\".")
    endif()
    message(FATAL_ERROR "wineboot --init failed (${status}), and ${PREFIX} is not made; it will "
                        "be made again on the next run.${needs} See ${LOG}")
  endif()
  file(TOUCH "${made}")
elseif(ACTION STREQUAL "stop")
  set(ENV{WINEPREFIX} "${PREFIX}")
  execute_process(COMMAND "${WINESERVER}" -k)
  execute_process(COMMAND "${WINESERVER}" -w)
  remove_server_folder()
else()
  message(FATAL_ERROR "ACTION must be start or stop")
endif()
