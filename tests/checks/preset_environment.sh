#!/usr/bin/env bash
# preset_environment.sh SOURCE_DIR WORK_DIR
# Fails unless each variable of cmake/preset-environment.txt, set in the environment, is refused
# by name: by scripts/run, scripts/test, scripts/package and bench/run at once, before they
# install or build anything, by a preset's configure before it configures, and by a build of a
# preset's tree before it compiles (a header of the caller's never read); while a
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

# Every variable that CMake's own manual names is refused, or let through with its reason by
# cmake/preset-environment-others.txt: a variable dropped from the list, or new in a CMake
# release, fails here. <LANG> stands for each language of the project and <PackageName> for each
# package it finds, which must be refused; another placeholder must be let through as it is.
others=()
while read -r variable _; do
    case $variable in "" | "#"*) continue ;; esac
    others+=("$variable")
done <"$tree/cmake/preset-environment-others.txt"
named=0
while read -r name; do
    # A variable's heading: capitals, digits and underscores, with placeholders in <>.
    if [[ ! $name =~ ^[A-Z0-9_]*(\<[A-Za-z]+\>[A-Z0-9_]*)*$ ]] || [[ $name != *[A-Z]* ]]; then
        continue
    fi
    named=$((named + 1))
    # Not grep -q in a pipe from printf, which grep's early end can fail by SIGPIPE (pipefail).
    if grep -qxF -- "$name" <<<"$(printf '%s\n' "${others[@]}")"; then
        continue
    fi
    expanded=("$name")
    case $name in
    *"<LANG>"*) expanded=("${name/<LANG>/C}" "${name/<LANG>/CXX}") ;;
    *"<PackageName>"*) expanded=("${name/<PackageName>/GTest}" "${name/<PackageName>/GTEST}") ;;
    esac
    for variable in "${expanded[@]}"; do
        grep -qxF -- "$variable" <<<"$(printf '%s\n' "${variables[@]}")" ||
            failures+=("$variable, which CMake's manual names, is neither refused by
cmake/preset-environment.txt nor let through by cmake/preset-environment-others.txt")
    done
done < <(cmake --help-manual cmake-env-variables)
[ "$named" -ge 20 ] || failures+=("cmake --help-manual cmake-env-variables named $named variables")

# A preset's tree, configured without them, refuses them at its build too, before it compiles
# anything: a header folder of the caller's, whose stdio.h would change the program, says so.
mkdir -p "$work/planted"
echo '#error "the planted header was read"' >"$work/planted/stdio.h"
rm -rf "$tree/build"
if ! said=$(cd "$tree" && env -u CPLUS_INCLUDE_PATH cmake --preset default 2>&1); then
    failures+=("cmake --preset default, with no variable of the list set, failed: $said")
elif said=$(cd "$tree" && CPLUS_INCLUDE_PATH=$work/planted cmake --build --preset default 2>&1) ||
    [[ $(tr -s ' \n' ' ' <<<"$said") != *"CPLUS_INCLUDE_PATH set in the environment"* ]] ||
    [[ $said == *"planted header"* ]]; then
    failures+=("cmake --build --preset default with CPLUS_INCLUDE_PATH set was not refused" \
        "before it compiled: $said")
fi

# The compiler's search path for libraries, which machines set for toolkits of their own, is
# cleared, not refused.
# shellcheck disable=SC2016 # the inner shell expands it
if said=$(cd "$tree" && env LIBRARY_PATH=/a/value/of/its/own bash -c '. scripts/packages.sh &&
    refuse_preset_environment scripts/run && echo "${LIBRARY_PATH-cleared}"' 2>&1) &&
    [ "$said" != cleared ]; then
    failures+=("scripts/run kept LIBRARY_PATH, or refused it: $said")
fi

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
echo "each of ${#variables[@]} variables refused by the four scripts and a preset's configure;" \
    "each of the $named variables of CMake's manual refused or let through"
