#!/usr/bin/env bash
# suite_statuses.sh SOURCE_DIR WORK_DIR
# Runs scripts/test against a stand-in cmake and ctest (and a dpkg that has every package and the
# arm64 architecture), first with every step passing, then once for each step it took with that
# one step failing, and fails unless: the passing run exits 0, having configured, built and
# tested every suite; and every run with a failing step, whichever step of whichever suite it is,
# exits non-zero and names that suite; and scripts/test ended by SIGTERM or SIGHUP in the middle
# of a step takes that step with it, by SIGINT.
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin" "$work/tree"
cp -R "$source_dir/scripts" "$work/tree/"

# cmake and ctest note each call in steps.log, and fail the one call that $work/failing names.
for tool in cmake ctest; do
    cat >"$work/bin/$tool" <<STUB
#!/usr/bin/env bash
step="$tool \$*"
echo "\$step" >>"$work/steps.log"
# The step that $work/hanging names runs until SIGINT, and notes that it came.
if [ "\$step" = "\$(cat "$work/hanging" 2>/dev/null)" ]; then
    trap 'echo interrupted >"$work/hung"; kill \$! 2>/dev/null; exit 130' INT
    echo running >"$work/hung"
    sleep 600 &
    wait \$!
fi
[ "\$step" != "\$(cat "$work/failing" 2>/dev/null)" ]
STUB
done
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
echo 'install ok installed'
STUB
cat >"$work/bin/dpkg" <<'STUB'
#!/bin/sh
case $1 in
--print-architecture) echo amd64 ;;
--print-foreign-architectures) echo arm64 ;;
esac
STUB
chmod +x "$work/bin/"*

# run_tests: scripts/test with the stand-ins first on PATH; its status in $status, what it said
# in $work/said.
run_tests() {
    rm -f "$work/steps.log"
    status=0
    PATH="$work/bin:$PATH" "$work/tree/scripts/test" >"$work/said" 2>&1 </dev/null || status=$?
}
failures=0
fail() {
    echo "$1; it said:" >&2
    tail -n 15 "$work/said" | sed 's/^/    /' >&2
    failures=$((failures + 1))
}

run_tests
if [ "$status" -ne 0 ]; then
    fail "scripts/test failed (status $status) with every step passing"
    exit 1
fi
mapfile -t steps <"$work/steps.log"
for step in "cmake --preset dev" "cmake --build --preset dev" "ctest --preset dev" \
    "ctest --preset conformance" "cmake --build --preset lint" "ctest --preset release"; do
    printf '%s\n' "${steps[@]}" | grep -qxF -- "$step" || fail "scripts/test never ran $step"
done

for step in "${steps[@]}"; do
    suite=${step##* }
    [ "$suite" != conformance ] || suite=dev
    echo "$step" >"$work/failing"
    run_tests
    if [ "$status" -eq 0 ]; then
        fail "scripts/test exited 0 although $step failed"
    elif ! grep -qF "the $suite suite failed" <<<"$(cat "$work/said")"; then
        fail "scripts/test, with $step failing, did not name the $suite suite"
    fi
done
echo "scripts/test failed, naming the suite, for each of its ${#steps[@]} steps failing in turn"

# Ended by SIGTERM or SIGHUP, scripts/test takes its running step with it: that step gets SIGINT,
# as from Ctrl-C, rather than going on alone.
rm -f "$work/failing"
echo "ctest --preset windows" >"$work/hanging"
for signal in TERM HUP; do
    rm -f "$work/hung"
    # SIGINT at its default, which a job started with & would have ignored.
    PATH="$work/bin:$PATH" setsid env --default-signal=INT "$work/tree/scripts/test" \
        >"$work/said" 2>&1 </dev/null &
    tests=$!
    for _ in $(seq 100); do [ ! -e "$work/hung" ] || break; sleep 0.1; done
    kill -"$signal" "$tests"
    wait "$tests" || true
    for _ in $(seq 100); do [ "$(cat "$work/hung" 2>/dev/null)" != interrupted ] || break; sleep 0.1; done
    if [ "$(cat "$work/hung" 2>/dev/null)" != interrupted ]; then
        fail "scripts/test, ended by SIG$signal, left its step running ($(cat "$work/hung" 2>/dev/null))"
        pkill -f -- "$work/bin/ctest" || true
    fi
done

[ "$failures" -ne 0 ] || rm -rf "$work"
exit $((failures != 0))
