#!/usr/bin/env bash
# user_namespace.sh SOURCE_DIR WORK HANDLE_ESCAPE
# scripts/user-namespace, as scripts/test-on-debian runs the code under test by it, must give its
# command: the ids 0 to 65535 of the caller's first subordinate range alone (the caller's own
# too, as 65536, with --with-me only); every capability in the namespace, and through no
# descriptor a folder of the machine's by its handle (HANDLE_ESCAPE, tests/checks/
# handle_escape.cpp, which as root outside any namespace opens one: so every run shows that the
# probe can fail); no descriptor but standard input, output and error; and an end by SIGKILL
# once the process that ran it has ended. A user without subordinate ids is told, in one line,
# what to add. .ci/run runs it on the machine, with the probe of the dev tree.
set -euo pipefail
source_dir=$1
work=$2
probe=$3
namespace=$source_dir/scripts/user-namespace
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
    echo "$1" >&2
    failures=$((failures + 1))
}

if ! said=$("$namespace" --check 2>&1); then
    echo "user_namespace.sh needs the caller's subordinate ids: $said" >&2
    exit 1
fi
first=$(sed -n "s/^\($(id -un)\|$(id -u)\):\([0-9]*\):\([0-9]*\)$/\2 \3/p" /etc/subuid |
    awk '$2 >= 65536 { print $1; exit }')

# The ids, the capabilities and the descriptors, with descriptor 8 open here.
maps=$(exec 8<"$source_dir/README.md" && "$namespace" sh -c \
    'cat /proc/self/uid_map; id -u; grep "^CapEff" /proc/self/status; ls /proc/self/fd')
read -ra words <<<"$(sed -n 1p <<<"$maps")"
if [ "${words[*]}" != "0 $first 65536" ] || [ "$(grep -c . <<<"$maps")" -lt 4 ] ||
    [ "$(sed -n 2p <<<"$maps")" != 0 ]; then
    fail "the namespace's ids are not 0 to 65535 as $first on: $maps"
fi
if ! grep -qx "CapEff:[[:space:]]*0*1ff*" <<<"$maps" && ! grep -q "CapEff:.*ffffffff" <<<"$maps"
then
    fail "the command holds not every capability in its namespace: $maps"
fi
held=$(sed -n '/^CapEff/,$p' <<<"$maps" | tail -n +2 | tr '\n' ' ')
# ls holds one of its own, to read the folder.
[ "$held" = "0 1 2 3 " ] || fail "the command holds descriptors beyond 0, 1 and 2: $held"
with_me=$("$namespace" --with-me cat /proc/self/uid_map | tr -s ' ' | sed 's/^ //')
[ "$with_me" = "0 $first 65536
65536 $(id -u) 1" ] || fail "--with-me maps: $with_me"

# The probe: as root outside, it opens the machine's root folder; inside, it opens nothing.
if [ "$(id -u)" -eq 0 ] && (exec 8<"$source_dir/README.md" && "$probe" >/dev/null); then
    fail "the probe, run as root outside any namespace, opened nothing: it could not show an escape"
fi
escaped=0
said=$(exec 8<"$source_dir/README.md" && "$namespace" "$probe") || escaped=$?
[ "$escaped" -eq 0 ] || fail "the command opened a folder of the machine's by its handle: $said"

# Its end with its caller: a shell that starts it and is then killed outright.
# shellcheck disable=SC2016 # expanded by that shell
setsid bash -c '"$1" sleep 600 & echo $! >"$2.new"; mv "$2.new" "$2"; wait' \
    caller "$namespace" "$work/sleeper" </dev/null >/dev/null 2>&1 &
caller=$!
for ((waited = 0; waited < 3000; waited++)); do
    [ ! -e "$work/sleeper" ] || break
    sleep 0.1
done
sleeper=$(cat "$work/sleeper")
# Its namespace made, it runs sleep.
for ((waited = 0; waited < 3000; waited++)); do
    [ "$(cat "/proc/$sleeper/comm" 2>/dev/null)" != sleep ] || break
    sleep 0.1
done
kill -KILL "$caller"
wait "$caller" 2>/dev/null || true
for ((waited = 0; waited < 3000; waited++)); do
    state=$(awk '$1 == "State:" { print $2 }' "/proc/$sleeper/status" 2>/dev/null || true)
    if [ -z "$state" ] || [ "$state" = Z ]; then break; fi
    sleep 0.1
done
if [ -n "$state" ] && [ "$state" != Z ]; then
    fail "the command outlived the process that ran it"
    kill -KILL "$sleeper" 2>/dev/null || true
fi

# A user without subordinate ids, told what to add.
if [ "$(id -u)" -eq 0 ]; then
    status=0
    said=$(setpriv --reuid=nobody --regid=nogroup --clear-groups "$namespace" true 2>&1) ||
        status=$?
    if [ "$status" -ne 1 ] || [ "$(grep -c . <<<"$said")" -ne 1 ] ||
        [[ $said != *"usermod --add-subuids START-END --add-subgids START-END nobody"* ]]; then
        fail "a user without subordinate ids was not told what to add (status $status): $said"
    fi
fi

[ "$failures" -eq 0 ] || exit 1
rm -rf "$work"
echo "scripts/user-namespace: its command root of the caller's subordinate ids alone, holding" \
    "nothing of the machine's, and ended with its caller"
