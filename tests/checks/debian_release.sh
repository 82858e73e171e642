#!/usr/bin/env bash
# debian_release.sh SOURCE_DIR RELEASE
# HACKING's command for another Debian release's packages, exactly as it stands, in a clone of
# SOURCE_DIR: scripts/test-on-debian RELEASE scripts/package must pass and keep, in
# build/debian-RELEASE-packages/, a release whose SHA256SUMS holds, with the packages that the
# README's install table names for RELEASE (release_contents.py), and naming the date of the
# index it was made from; and, signed, an apt repository (below). .ci/run runs it after the
# runs of scripts/test-on-debian RELEASE.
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

# Signed on the machine, as HACKING says, with a key of this check's (and once more, with another
# key, in a copy): then, in a minimal root of the release, apt installs each architecture's
# program from the signed repository by one sources line (apt_install.sh): it writes the banner
# (the other architectures' under qemu-user, on their baseline cores), man shows its manual page,
# and dpkg --remove leaves none of its files; and apt refuses the package changed after signing
# ("Hash Sum mismatch") and the index signed by the other key ("is not signed").
epoch=$(git log -1 --format=%ct)
repos=$work/clone/repos
mkdir -p "$repos"
for key in keys other-keys; do
    python3 -B tests/checks/release_signatures.py make-key "$work/$key" "$epoch" >/dev/null
done
SOURCE_DATE_EPOCH=$epoch scripts/sign-release "$work/keys/secret-subkeys.asc" "$kept" >/dev/null
for copy in good tampered other; do cp -R "$kept" "$repos/$copy"; done
SOURCE_DATE_EPOCH=$epoch scripts/sign-release "$work/other-keys/secret-subkeys.asc" \
    "$repos/other" >/dev/null
deb=$(cd "$kept" && compgen -G "*_$(dpkg --print-architecture).deb")
printf 'X' | dd of="$repos/tampered/$deb" bs=1 seek=2000 conv=notrunc status=none
cp "$work/keys/keyring.gpg" "$repos/console-banner.gpg"
# What each other architecture's package runs as: its row's qemu-user program and baseline core.
rows=repos/rows
for deb in "$kept"/console-banner_*.deb; do
    arch=${deb##*_}
    arch=${arch%.deb}
    [ "$arch" != "$(dpkg --print-architecture)" ] || continue
    bash -c '. scripts/packages.sh && cpus=$(platform_field "$1" cpus) &&
        echo "$1 $(platform_field "$1" qemu) ${cpus%%/*}"' rows "$arch" >>"$rows"
done
git add -f repos
git -c user.name=check -c user.email=check@invalid commit -q -m repositories
if ! scripts/test-on-debian "$release" bash tests/checks/apt_install.sh repos \
    tests/fixtures/banner.txt "$rows" >"$work/apt.log" 2>&1; then
    failures+=("apt in a root of it could not be tried: $(tail -n 20 "$work/apt.log")")
fi
# Each verdict that apt_install.sh must give. An architecture whose C library the mirror cannot
# give beside this release's own may be left out, saying why, but for arm64.
verdicts=("good: installed, wrote the banner, its manual page read by man, and removed"
    "tampered: refused, Hash Sum mismatch" "other: refused, is not signed")
while read -r arch qemu core; do
    installed="$arch: installed, wrote the banner under $qemu -cpu $core, its manual page read by"
    installed+=" man, and removed"
    if [ "$arch" != arm64 ] && grep -q "^$arch: left out: the mirror" "$work/apt.log"; then
        grep "^$arch: left out" "$work/apt.log"
    else
        verdicts+=("$installed")
    fi
done <"$rows"
for said in "${verdicts[@]}"; do
    grep -qxF "$said" "$work/apt.log" ||
        failures+=("apt from its signed repository, not \"$said\": $(tail -n 20 "$work/apt.log")")
done

if [ "${#failures[@]}" -ne 0 ]; then
    echo "scripts/test-on-debian $release scripts/package made a release on $label, but" >&2
    printf '  %s\n' "${failures[@]}" >&2
    ls -l "$kept" >&2 || true
    exit 1
fi
echo "scripts/test-on-debian $release scripts/package made the release of $label:" \
    "$(cat "$work/contents")"
echo "Signed, it is an apt repository that a root of $label installs from, refusing a package" \
    "changed after signing and an index signed by another key"
