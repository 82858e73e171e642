#!/usr/bin/env bash
# preset_environment.sh SOURCE_DIR WORK_DIR
# Fails unless each variable of cmake/preset-environment.txt, set in the environment, is refused
# by name: by scripts/run, scripts/test, scripts/package and bench/run at once, before they
# install or build anything, and by a preset's configure before it configures; while a
# configure without a preset, and the same scripts with the variable set but empty, go on.
# Each runs in a copy of the source, whose build/ must stay unmade where it is refused.
set -euo pipefail
source_dir=$1
work=$2
export LC_ALL=C # the tools' words are read in the C locale, whatever the caller's
rm -rf "$work"
tree=$work/tree
mkdir -p "$tree"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf -

# Should a script not refuse, it goes on to install what it needs: a stand-in apt-get on PATH
# fails that, so that the check installs nothing.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "a stand-in apt-get, which installs nothing" >&2\nexit 100\n' \
    >"$work/bin/apt-get"
chmod +x "$work/bin/apt-get"
export PATH="$work/bin:$PATH"

failures=()
# refused VARIABLE COMMAND...: COMMAND, run in the copy with VARIABLE set, fails at once, naming
# VARIABLE, and leaves build/ unmade.
refused() {
    local variable=$1 said status=0
    shift
    rm -rf "$tree/build"
    said=$(cd "$tree" && env "$variable=/a/value/of/its/own" "$@" 2>&1 </dev/null) || status=$?
    # CMake folds its messages' lines.
    said=$(tr -s ' \n' ' ' <<<"$said")
    if [ "$status" -eq 0 ] || [[ $said != *" $variable set in the environment"* ]] ||
        [ -e "$tree/build/packages.log" ] || [ -e "$tree/build/default/build.ninja" ]; then
        failures+=("$* with $variable set: not refused at once, by name (status $status): $said")
    fi
}

variables=()
while read -r variable; do
    case $variable in "" | "#"*) continue ;; esac
    variables+=("$variable")
done <"$tree/cmake/preset-environment.txt"
[ "${#variables[@]}" -gt 0 ] || failures+=("cmake/preset-environment.txt names no variable")

# Where none is set, nothing is refused: the check alone, as a script.
(cd "$tree" && env -u CXXFLAGS -u CC -u CXX cmake -P cmake/PresetEnvironment.cmake) ||
    failures+=("cmake -P cmake/PresetEnvironment.cmake refused an environment without them")
for variable in "${variables[@]}"; do
    for script in scripts/run scripts/test scripts/package bench/run; do
        refused "$variable" "$script"
    done
    refused "$variable" cmake --preset default
done

# A packager's flags, on a build without a preset, are taken; an empty variable changes nothing.
rm -rf "$tree/build"
if ! said=$(cd "$tree" && CXXFLAGS=-O2 CMAKE_BUILD_TYPE=Release cmake -S . -B build/plain \
    -D BUILD_TESTING=OFF 2>&1); then
    failures+=("a build without a preset, given CXXFLAGS and CMAKE_BUILD_TYPE, was refused: $said")
fi
if said=$(cd "$tree" && env CXXFLAGS= bash -c '. scripts/packages.sh &&
    refuse_preset_environment scripts/run' 2>&1); [ -n "$said" ]; then
    failures+=("scripts/run refused an empty CXXFLAGS: $said")
fi

if [ "${#failures[@]}" -ne 0 ]; then
    printf '%s\n' "${failures[@]}" >&2
    exit 1
fi
rm -rf "$work"
echo "each of ${#variables[@]} variables refused by the four scripts and a preset's configure"
