#!/usr/bin/env bash
# debian_release.sh SOURCE_DIR RELEASE
# HACKING's command for another Debian release's packages, exactly as it stands, in a clone of
# SOURCE_DIR: scripts/test-on-debian RELEASE scripts/package must pass and keep, in
# build/debian-RELEASE-packages/, a release whose SHA256SUMS holds, with a tarball for each row of
# platforms.txt that RELEASE carries, and the Debian package, the Windows zip and the
# .buildinfo. Needs root. .ci/run runs it after the runs of scripts/test-on-debian RELEASE.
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
number=$(sed -n 's/^VERSION_ID="\{0,1\}\([0-9]*\).*/\1/p' \
    "/var/cache/console-banner/debian-$release-$(dpkg --print-architecture)/etc/os-release")
version=$(sed -n 's/^  VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt)
wanted=("console-banner_${version}_$(dpkg --print-architecture).deb"
    "console-banner-$version-win64.zip")
for arch in $(python3 -B scripts/platforms.py arches); do
    ! python3 -B scripts/platforms.py carried "$arch" "$number" 2>/dev/null ||
        wanted+=("console-banner-$version-$(python3 -B scripts/platforms.py field "$arch" \
            processor)-linux-static.tar.gz")
done
failures=()
if ! (cd "$kept" && sha256sum --quiet -c SHA256SUMS) >"$work/sums" 2>&1; then
    failures+=("its SHA256SUMS does not hold: $(cat "$work/sums")")
fi
for file in "${wanted[@]}"; do
    grep -q "  $file\$" "$kept/SHA256SUMS" 2>/dev/null || failures+=("it lacks $file")
done
compgen -G "$kept/*.buildinfo" >/dev/null || failures+=("it lacks its .buildinfo")
if [ "${#failures[@]}" -ne 0 ]; then
    echo "scripts/test-on-debian $release scripts/package made a release on Debian $number, but" >&2
    printf '  %s\n' "${failures[@]}" >&2
    ls -l "$kept" >&2 || true
    exit 1
fi
echo "scripts/test-on-debian $release scripts/package made the Debian $number release:" \
    "${#wanted[@]} packages, and its .buildinfo, in SHA256SUMS"
