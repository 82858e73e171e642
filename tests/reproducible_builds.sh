#!/usr/bin/env bash
# reproducible_builds.sh SOURCE_DIR WORK_DIR
# Makes the release twice with scripts/package, from two copies of SOURCE_DIR in folders of
# different names and depths, under different umasks and time zones and at different times, and
# fails unless the two give byte-identical programs, packages and SHA256SUMS; and unless each
# packaged program, as built before it was stripped, is byte for byte the program that the suite
# of its kind tested in SOURCE_DIR/build/ (scripts/test runs those suites first).
set -euo pipefail
source_dir=$1
work=$2
# Both copies take the same time, as two rebuilds of one commit do.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 1700000000)}

rm -rf "$work"
copies=("$work/a/console-banner" "$work/second/copy/elsewhere")
umasks=(022 077)
zones=(UTC Pacific/Kiritimati)
for i in 0 1; do
    copy=${copies[$i]}
    mkdir -p "$copy"
    tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
    (cd "$copy" && umask "${umasks[$i]}" &&
        SOURCE_DATE_EPOCH=$epoch TZ=${zones[$i]} scripts/package >/dev/null)
done

status=0
cd "${copies[0]}/build"
# Each package tree's program, and the tested tree whose program it must be.
packed=(default/console-banner package-static/console-banner
    package-static-arm64/console-banner package-windows/console-banner.exe)
tested=(dev/console-banner static/console-banner static-arm64/console-banner
    windows/console-banner.exe)
for file in "${packed[@]}" packages/*; do
    if [ ! -e "$file" ] && [ ! -e "${copies[1]}/build/$file" ]; then
        echo "$file: made by neither copy, as scripts/package said" >&2
    elif cmp -s "$file" "${copies[1]}/build/$file"; then
        echo "$file: identical, sha256 $(sha256sum <"$file" | cut -d' ' -f1)"
    else
        echo "$file: the two differ:" >&2
        cmp -l "$file" "${copies[1]}/build/$file" | head -5 >&2 || true
        status=1
    fi
done
if [ "$(ls packages)" != "$(ls "${copies[1]}/build/packages")" ]; then
    echo "the two made different packages: $(ls packages) and $(ls "${copies[1]}/build/packages")" >&2
    status=1
fi
(cd packages && sha256sum --quiet -c SHA256SUMS) || status=1
for i in "${!packed[@]}"; do
    [ -e "${packed[$i]}" ] || continue
    if [ ! -e "$source_dir/build/${tested[$i]}" ]; then
        echo "${packed[$i]}: no tested program to compare it with: run its suite first" >&2
        status=1
    elif cmp -s "${packed[$i]}" "$source_dir/build/${tested[$i]}"; then
        echo "${packed[$i]}: the program build/${tested[$i]} was tested as"
    else
        echo "${packed[$i]}: not the program build/${tested[$i]} was tested as" >&2
        status=1
    fi
done
[ "$status" -ne 0 ] || rm -rf "$work"
exit "$status"
