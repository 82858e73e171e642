# ACTION=start: a persistent server for PREFIX, then the prefix made or brought up to date.
# ACTION=stop: every process of PREFIX ended, the server with them, and its folder under /tmp gone;
# a process that the server no longer reaches is found by its environment, and killed.
# Each action holds the prefix's lock (PREFIX.lock, flock), so that two never overlap: the script
# runs itself again under it. The start leaves a watcher that stops the prefix once the process
# that ran the start (CTest) has gone, unless a later start or a stop has come first: it passes
# TOKEN, which PREFIX.watcher must still hold.
if(NOT "$ENV{CONSOLE_BANNER_LOCKED_PREFIX}" STREQUAL "${PREFIX}")
  # The process that ran this script: the one the watcher waits for.
  execute_process(COMMAND sh -c "ps -o ppid= -p $PPID" OUTPUT_VARIABLE caller
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(STRIP "${caller}" caller)
  execute_process(
    COMMAND flock -o "${PREFIX}.lock" env "CONSOLE_BANNER_LOCKED_PREFIX=${PREFIX}"
            "${CMAKE_COMMAND}" "-DACTION=${ACTION}" "-DPREFIX=${PREFIX}" "-DWINE=${WINE}"
            "-DWINESERVER=${WINESERVER}" "-DLOG=${LOG}" "-DTOKEN=${TOKEN}" "-DCALLER=${caller}"
            -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "The ${ACTION} of ${PREFIX} failed, as said above")
  endif()
  return()
endif()
set(watcher_token "${PREFIX}.watcher")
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

# Every process of the prefix ended: Wine's server asked to end them, and then every process of
# this user whose environment names the prefix killed, a server that its own socket no longer
# reaches among them (its folder in /tmp removed under it, say); then waited for, until none is
# left, for 300 s at most. Another user's processes are theirs, whatever their environment
# names: root ends none of them, and however many there are, they hold the wait up no longer.
# The search and the kill run without WINEPREFIX, which this script's own children inherit.
function(end_prefix_processes)
  execute_process(COMMAND "${WINESERVER}" -k OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND "${WINESERVER}" -w)
  execute_process(
    COMMAND
      env -u WINEPREFIX sh -c [[
        wanted="WINEPREFIX=$1"
        # This user's processes of the prefix, but those that have ended and wait to be reaped
        # (a process's folder in /proc is its effective user's).
        left() {
            for process in /proc/[0-9]*; do
                [ -O "$process" ] || continue
                grep -qsFxz -- "$wanted" "$process/environ" || continue
                state=$(sed 's/.*) //' "$process/stat" 2>/dev/null | cut -c1)
                [ -z "$state" ] || [ "$state" = Z ] || echo "$process"
            done
        }
        # Until none is found twice running: a process in the middle of its exec may show no
        # environment to one look.
        until=$(($(date +%s) + 300))
        found_none=0
        while [ "$found_none" -lt 2 ]; do
            processes=$(left)
            if [ -z "$processes" ]; then
                found_none=$((found_none + 1))
            else
                found_none=0
                for process in $processes; do kill -KILL "${process#/proc/}" 2>/dev/null; done
            fi
            [ "$(date +%s)" -lt "$until" ] || exit 1
            sleep 0.1
        done
        ]] end-prefix-processes "${PREFIX}"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "A process of ${PREFIX} outlived SIGKILL for 300 s")
  endif()
endfunction()

if(ACTION STREQUAL "start")
  set(ENV{WINEPREFIX} "${PREFIX}")
  set(ENV{WINEDEBUG} "-all")
  # No Mono or Gecko installers, and no menu entries or file associations outside the prefix.
  set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=;winemenubuilder.exe=d")
  end_prefix_processes()
  remove_server_folder() # an earlier server's, where nothing stopped it
  # A prefix counts as made only once its making has finished and left its mark, written last
  # and kept beside it, where Wine never writes: one half made (on a full disk, or by a run
  # killed on the way) takes its stamp all the same, and would fail every later run.
  set(made "${PREFIX}.made")
  if(NOT EXISTS "${made}")
    remove_server_folder()
    file(REMOVE_RECURSE "${PREFIX}")
  endif()
  file(MAKE_DIRECTORY "${PREFIX}")
  # Wine's server lives on while the runs go, and must not outlive the run of CTest that started
  # it, however that run ends (Ctrl-C and SIGKILL skip the stop below, and may come while the
  # prefix is being made): a watcher of its own session, holding none of CTest's pipes, ends
  # every process of the prefix once CTest is gone. It is there before the server, so that no
  # moment is left in which the server runs and nothing would end it.
  # It is no process of the prefix itself, which its environment would make it, and holds no lock.
  string(RANDOM LENGTH 16 token)
  file(WRITE "${watcher_token}" "${token}")
  execute_process(
    COMMAND
      env -u WINEPREFIX -u CONSOLE_BANNER_LOCKED_PREFIX setsid -f sh -c
      "while kill -0 \"$1\" 2>/dev/null; do sleep 1; done; shift; exec \"$@\""
      wine-prefix-watcher "${CALLER}" "${CMAKE_COMMAND}" "-DWINESERVER=${WINESERVER}"
      "-DPREFIX=${PREFIX}" -DACTION=stop "-DTOKEN=${token}" -P "${CMAKE_CURRENT_LIST_FILE}"
      INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  execute_process(COMMAND "${WINESERVER}" -p RESULT_VARIABLE status OUTPUT_FILE "${LOG}"
                  ERROR_FILE "${LOG}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "wineserver -p failed (${status}); see ${LOG}")
  endif()
  execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE status OUTPUT_FILE "${LOG}"
                  ERROR_FILE "${LOG}")
  set(kernel32 "${PREFIX}/drive_c/windows/system32/kernel32.dll")
  if(NOT status EQUAL 0 OR NOT EXISTS "${kernel32}")
    file(REMOVE "${made}")
    end_prefix_processes()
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
  # A watcher whose start a later one has followed, or a stop, has nothing to stop.
  if(TOKEN)
    if(NOT EXISTS "${watcher_token}")
      return()
    endif()
    file(READ "${watcher_token}" current)
    if(NOT current STREQUAL TOKEN)
      return()
    endif()
  endif()
  file(REMOVE "${watcher_token}")
  set(ENV{WINEPREFIX} "${PREFIX}")
  end_prefix_processes()
  remove_server_folder()
else()
  message(FATAL_ERROR "ACTION must be start or stop")
endif()
