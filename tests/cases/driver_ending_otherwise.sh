#!/usr/bin/env bash
# driver_ending_otherwise.sh DRIVER_OPTION...
# A known-bad driver for interrupted_driver.py: the driver ($REAL_DRIVER) itself, but ended by
# SIGINT, SIGTERM or SIGHUP it passes the signal on, waits for the driver, and then ends with
# status 3 rather than by that signal.
set -u
# With SIGINT at its default, which a command started with & would have ignored.
env --default-signal=INT "$REAL_DRIVER" "$@" &
driver=$!
ended_by() {
    kill -"$1" "$driver" 2>/dev/null
    wait "$driver"
    exit 3
}
trap 'ended_by INT' INT
trap 'ended_by TERM' TERM
trap 'ended_by HUP' HUP
wait "$driver"
