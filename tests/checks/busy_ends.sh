#!/usr/bin/env bash
# busy_ends.sh SOURCE_DIR
# bench/busy's busy processes end with it, and its status is its command's: run to its end, it
# gives the command's status and leaves no busy process; killed outright (SIGKILL), it leaves
# none either. One left running with no SIGKILL on its way fails it at once.
set -euo pipefail
busy=$1/bench/busy
# children_of PID: the processes whose parent is PID, a line each: the pid, then its command's
# name (read from /proc, which needs no procps).
children_of() {
    local stat fields rest name
    for stat in /proc/[0-9]*/stat; do
        fields=$(cat "$stat" 2>/dev/null) || continue
        # "PID (NAME) STATE PPID ...", NAME of any bytes.
        rest=${fields##*) }
        rest=${rest#* }
        [ "${rest%% *}" = "$1" ] || continue
        name=${fields#*(}
        echo "${fields%% *} ${name%)*}"
    done
}
failures=0
status=0
"$busy" sh -c 'exit 3' || status=$?
if [ "$status" -ne 3 ]; then
    echo "bench/busy gave status $status, not its command's 3" >&2
    failures=$((failures + 1))
fi

# Killed while its command runs: its busy processes, known by their parent, must go with it.
"$busy" sleep 600 &
runner=$!
# Should this check end first (Ctrl-C, say), bench/busy and all it started end with it: the
# busy processes would otherwise spin until its command ends.
trap 'pkill -KILL -P "$runner" 2>/dev/null; kill -KILL "$runner" 2>/dev/null; true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
spinners=()
for ((waited = 0; waited < 3000; waited++)); do
    mapfile -t spinners < <(children_of "$runner" | cut -d' ' -f1)
    [ "${#spinners[@]}" -lt $(($(nproc) * 2 + 1)) ] || break
    sleep 0.1
done
command=$(children_of "$runner" | awk '$2 == "sleep" { print $1 }')
kill -KILL "$runner"
wait "$runner" 2>/dev/null || true
trap - EXIT
[ -z "$command" ] || kill "$command" 2>/dev/null || true
# unkilled PID: PID runs, and no SIGKILL is on its way to it. Its parent's death sends the
# signal at once, so one of them left so will never end.
unkilled() {
    local status state pending=0 line
    status=$(cat "/proc/$1/status" 2>/dev/null) || return 1
    state=$(awk '$1 == "State:" { print $2 }' <<<"$status")
    [ "$state" != Z ] && [ "$state" != X ] || return 1
    while read -r line; do
        case $line in SigPnd:* | ShdPnd:*) pending=$((pending | 0x${line##*[[:space:]]})) ;; esac
    done <<<"$status"
    [ $((pending & 0x100)) -eq 0 ] # SIGKILL, 9: its bit is the ninth
}
# alive PID: whether PID runs, a zombie that no one has reaped yet (where the first process of a
# process namespace reaps no orphans) not counted.
alive() {
    local state
    state=$(awk '$1 == "State:" { print $2 }' "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}
left=()
for ((waited = 0; waited < 3000; waited++)); do
    left=()
    unkilled_left=0
    for pid in "${spinners[@]}"; do
        [ "$pid" = "$command" ] || ! alive "$pid" || left+=("$pid")
        [ "$pid" = "$command" ] || ! unkilled "$pid" || unkilled_left=1
    done
    if [ "${#left[@]}" -eq 0 ] || [ "$unkilled_left" -ne 0 ]; then
        break
    fi
    sleep 0.1
done
if [ "${#spinners[@]}" -lt $(($(nproc) * 2)) ]; then
    echo "bench/busy started ${#spinners[@]} processes, not $(($(nproc) * 2)) and its command" >&2
    failures=$((failures + 1))
elif [ "${#left[@]}" -ne 0 ]; then
    echo "bench/busy, killed, left its busy processes running: ${left[*]}" >&2
    kill -KILL "${left[@]}" 2>/dev/null || true
    failures=$((failures + 1))
fi
[ "$failures" -ne 0 ] || echo "bench/busy gave its command's status, and its busy processes ended with it"
exit $((failures != 0))
