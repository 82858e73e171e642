#!/usr/bin/env bash
# suite_statuses.sh SOURCE_DIR WORK_DIR
# Runs scripts/test against a stand-in cmake and ctest (and a dpkg that has every package and
# every architecture of platforms.txt), first with every step passing, then with chosen steps
# failing, and fails unless: the passing run exits 0, having configured, built and tested every
# suite, a static program's for each row that this release carries; every run with a failing
# step exits non-zero and names each suite whose step failed, whichever step of whichever suite
# it is (each step fails in one of the runs: the first of every suite in one, the second of
# every suite in the next, and so on, and one run fails a single step alone); and scripts/test
# ended by SIGTERM or SIGHUP in the middle of a step takes that step with it, by SIGINT; and
# scripts/test --suite PRESET installs what that suite needs before it runs it.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=stand_in_dpkg.sh # found beside this script
. "$(dirname "${BASH_SOURCE[0]}")/stand_in_dpkg.sh"
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin" "$work/tree"
cp -R "$source_dir/scripts" "$source_dir/platforms.txt" "$work/tree/"
mkdir "$work/tree/cmake"
cp "$source_dir/cmake/preset-environment.txt" "$work/tree/cmake/"

# cmake and ctest note each call in a file of its own in steps/, named by the time it came (so that
# the suites side by side never write one file at once), and fail the calls that $work/failing
# names, a line each. A stand-in's notes to this check are written beside their file and then
# renamed, so that a file is read only once it is whole.
for tool in cmake ctest; do
    cat >"$work/bin/$tool" <<STUB
#!/usr/bin/env bash
step="$tool \$*"
note=\$(mktemp "$work/steps/.note.XXXXXX")
echo "\$step" >"\$note"
mv "\$note" "$work/steps/\$(date +%s%N).\$\$"
# The step that $work/hanging names runs until SIGINT, and notes that it came.
if [ "\$step" = "\$(cat "$work/hanging" 2>/dev/null)" ]; then
    trap 'echo interrupted >"$work/hung.new"; mv "$work/hung.new" "$work/hung"; kill \$! 2>/dev/null; exit 130' INT
    echo running >"$work/hung.new"
    mv "$work/hung.new" "$work/hung"
    sleep 600 &
    wait \$!
fi
! grep -qxF -- "\$step" "$work/failing" 2>/dev/null
STUB
done
stand_in_dpkg "$work/bin" "$source_dir"
chmod +x "$work/bin/"*

# run_tests: scripts/test with the stand-ins first on PATH; its status in $status, what it said
# in $work/said.
run_tests() {
    rm -rf "$work/steps"
    mkdir "$work/steps"
    status=0
    PATH="$work/bin:$PATH" "$work/tree/scripts/test" >"$work/said" 2>&1 </dev/null || status=$?
}
# wait_for FILE [TEXT]: whether FILE came to be (holding TEXT, if given) within 300 s.
wait_for() {
    local waited=0
    until [ -e "$1" ] && { [ -z "${2:-}" ] || [ "$(cat "$1")" = "$2" ]; }; do
        [ "$waited" -lt 3000 ] || return 1
        sleep 0.1
        waited=$((waited + 1))
    done
}
# wait_until_none COMMAND...: whether COMMAND came to find nothing (to fail) within 300 s.
wait_until_none() {
    local waited=0
    while "$@" >/dev/null; do
        [ "$waited" -lt 3000 ] || return 1
        sleep 0.1
        waited=$((waited + 1))
    done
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
# In the order they came: the names are times of as many digits each, which sort as numbers.
mapfile -t steps < <(cat "$work/steps"/[0-9]*)
expected=("cmake --preset dev" "cmake --build --preset dev" "ctest --preset dev"
    "ctest --preset conformance" "cmake --build --preset lint" "ctest --preset release")
# A static program's suite for each row that this release carries.
for preset in $(cd "$work/tree" && bash -c '. scripts/packages.sh &&
    for arch in $(platforms_carried 2>/dev/null); do platform_field "$arch" preset; done'); do
    expected+=("ctest --preset $preset")
done
# Each looked for in the whole list at once, not in a pipe from printf: grep -q ends at its first
# match, and printf, still writing, would then die of SIGPIPE and fail the pipe (pipefail), as
# seen on a machine at a load of 36.
noted=$(printf '%s\n' "${steps[@]}")
for step in "${expected[@]}"; do
    if ! grep -qxF -- "$step" <<<"$noted"; then
        # What the stand-ins noted, each file's name beside it, kept for a look.
        cp -R "$work/steps" "$work/steps-of-the-passing-run"
        fail "scripts/test never ran $step; the ${#steps[@]} steps noted were:
$(cd "$work/steps" && grep -H . -- [0-9]* .[!.]* 2>/dev/null)"
    fi
done

# The suite a step belongs to.
suite_of() {
    local suite=${1##* }
    [ "$suite" != conformance ] || suite=dev
    echo "$suite"
}
# fails_naming STEP...: scripts/test, with each STEP failing, exits non-zero and names the suite
# of each, at that step.
fails_naming() {
    local step
    printf '%s\n' "$@" >"$work/failing"
    run_tests
    if [ "$status" -eq 0 ]; then
        fail "scripts/test exited 0 although $* failed"
        return
    fi
    for step in "$@"; do
        grep -qxF "scripts/test: the $(suite_of "$step") suite failed: $step" "$work/said" ||
            fail "scripts/test, with $* failing, did not name the $(suite_of "$step") suite at $step"
    done
}
# The steps of each suite in turn: the first of each suite fails in one run, the second of each
# in the next, and so on, so that every step fails once and every suite runs after another failed.
for position in $(seq "${#steps[@]}"); do
    chosen=()
    declare -A taken=()
    for step in "${steps[@]}"; do
        suite=$(suite_of "$step")
        taken[$suite]=$((${taken[$suite]:-0} + 1))
        [ "${taken[$suite]}" -ne "$position" ] || chosen+=("$step")
    done
    unset taken
    [ "${#chosen[@]}" -ne 0 ] || break
    fails_naming "${chosen[@]}"
done
# And one step failing alone, the last: the run fails for one failure as for many.
fails_naming "${steps[-1]}"
echo "scripts/test failed, naming the suite, for each of its ${#steps[@]} steps failing"

# scripts/test --suite PRESET, as root on a machine that lacks every package, installs what that
# suite needs, its row's toolchain among them, and then runs the suite: a dpkg-query that finds
# nothing installed, and an apt-get that notes what it is asked.
mkdir -p "$work/bare"
printf '#!/bin/sh\necho "unknown ok not-installed"\n' >"$work/bare/dpkg-query"
printf '#!/bin/sh\necho 0\n' >"$work/bare/id"
cat >"$work/bare/apt-get" <<STUB
#!/bin/sh
echo "\$*" >>"$work/apt.log"
STUB
chmod +x "$work/bare/"*
rm -f "$work/failing" "$work/apt.log"
rm -rf "$work/steps"
mkdir "$work/steps"
row=$(cd "$work/tree" && bash -c '. scripts/packages.sh && platform_arches | sed -n 2p')
preset=$(cd "$work/tree" && bash -c '. scripts/packages.sh && platform_field "$1" preset' _ "$row")
wanted=$(cd "$work/tree" && bash -c '. scripts/packages.sh && platform_field "$1" packages' _ "$row")
status=0
PATH="$work/bare:$work/bin:$PATH" "$work/tree/scripts/test" --suite "$preset" >"$work/said" 2>&1 \
    </dev/null || status=$?
installed=$(grep -- " install " "$work/apt.log" 2>/dev/null || true)
if [ "$status" -ne 0 ] || [[ " $installed " != *" ${wanted%%,*} "* ]] ||
    ! grep -qxFh "ctest --preset $preset" "$work/steps"/[0-9]* 2>/dev/null; then
    fail "scripts/test --suite $preset did not install ${wanted%%,*} and run its suite (status
    $status; apt-get was asked: $installed)"
fi

# Ended by SIGTERM or SIGHUP, scripts/test takes its running step with it: that step gets SIGINT,
# as from Ctrl-C, rather than going on alone.
rm -f "$work/failing"
echo "ctest --preset dev" >"$work/hanging"
for signal in TERM HUP; do
    rm -f "$work/hung"
    # SIGINT at its default, which a job started with & would have ignored.
    PATH="$work/bin:$PATH" setsid env --default-signal=INT "$work/tree/scripts/test" \
        >"$work/said" 2>&1 </dev/null &
    tests=$!
    # Each wait is for its event, bounded far beyond what any machine takes.
    if ! wait_for "$work/hung"; then
        fail "scripts/test never started its step ctest --preset dev"
    fi
    kill -"$signal" "$tests"
    wait "$tests" || true
    if ! wait_for "$work/hung" interrupted; then
        fail "scripts/test, ended by SIG$signal, left its step running ($(cat "$work/hung" 2>/dev/null))"
        pkill -f -- "$work/bin/ctest" || true
    fi
    # The other suites' steps, ended with it, may still be noting their calls in steps/: the
    # run is over once nothing of its session is left.
    if ! wait_until_none pgrep -s "$tests"; then
        fail "scripts/test, ended by SIG$signal, left processes running: $(pgrep -a -s "$tests")"
    fi
done

[ "$failures" -ne 0 ] || rm -rf "$work"
exit $((failures != 0))
