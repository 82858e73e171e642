#!/usr/bin/env bash
# reproducible_builds.sh SOURCE_DIR WORK_DIR
# Builds the program twice, from two copies of SOURCE_DIR in folders of different names and
# depths, with each preset that ships a binary, and fails unless each pair is byte-identical.
set -euo pipefail
source_dir=$1
work=$2
presets=(default static windows)

rm -rf "$work"
copies=("$work/a/console-banner" "$work/second/copy/elsewhere")
for copy in "${copies[@]}"; do
    mkdir -p "$copy"
    tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
    for preset in "${presets[@]}"; do
        (cd "$copy" &&
            cmake --preset "$preset" -D BUILD_TESTING=OFF --log-level=WARNING >/dev/null &&
            cmake --build --preset "$preset" --target console-banner >/dev/null)
    done
done

status=0
for preset in "${presets[@]}"; do
    name=console-banner
    [ "$preset" = windows ] && name=console-banner.exe
    first=${copies[0]}/build/$preset/$name
    second=${copies[1]}/build/$preset/$name
    if cmp -s "$first" "$second"; then
        echo "$preset: identical, sha256 $(sha256sum <"$first" | cut -d' ' -f1)"
    else
        echo "$preset: the two builds differ:" >&2
        cmp -l "$first" "$second" | head -5 >&2 || true
        status=1
    fi
done
[ "$status" -ne 0 ] || rm -rf "$work"
exit "$status"
