#!/usr/bin/env bash
# debian_release.sh SOURCE_DIR RELEASE
# HACKING's command for another Debian release's packages, exactly as it stands, in a clone of
# SOURCE_DIR: scripts/test-on-debian RELEASE scripts/package must pass and keep, in
# build/debian-RELEASE-packages/, a release whose SHA256SUMS holds, with the packages that the
# README's install table names for RELEASE (release_contents.py), and naming the date of the
# index it was made from. Needs root. .ci/run runs it after the runs of
# scripts/test-on-debian RELEASE.
set -euo pipefail
source_dir=$1
release=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$source_dir" "$work/clone"
cd "$work/clone"
if ! scripts/test-on-debian "$release" scripts/package >"$work/log" 2>&1; then
    echo "scripts/test-on-debian $release scripts/package failed:" >&2
    tail -n 25 "$work/log" >&2
    exit 1
fi
kept=build/debian-$release-packages
number=$(scripts/debian-release --release "$release" number)
label="Debian $number ($release)"
version=$(sed -n 's/^  VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt)
failures=()
if ! (cd "$kept" && sha256sum --quiet -c SHA256SUMS) >"$work/sums" 2>&1; then
    failures+=("its SHA256SUMS does not hold: $(cat "$work/sums")")
fi
# What it holds, as the README's install table says a release made on that Debian release holds:
# all but the source tarball, since the root's copy of the commit is no clone.
if ! python3 -B tests/checks/release_contents.py --not-in-a-clone "$kept/SHA256SUMS" README.md \
    "$number" "$version" "$(dpkg --print-architecture)" >"$work/contents" 2>&1; then
    failures+=("$(cat "$work/contents")")
fi
# Which index it was made from, as a release in testing moves: named by the date it gives.
grep -q "^scripts/test-on-debian: Debian $release, as its index of [A-Z][a-z][a-z], [0-9]" \
    "$work/log" || failures+=("it does not name the date of the index it was made from")
if [ "${#failures[@]}" -ne 0 ]; then
    echo "scripts/test-on-debian $release scripts/package made a release on $label, but" >&2
    printf '  %s\n' "${failures[@]}" >&2
    ls -l "$kept" >&2 || true
    exit 1
fi
echo "scripts/test-on-debian $release scripts/package made the release of $label:" \
    "$(cat "$work/contents")"
