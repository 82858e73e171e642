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
# key, in a copy): then, in a minimal root of the release, apt installs the program from the
# signed repository by one sources line, the program writes the banner, its manual page is in
# place and dpkg --remove leaves none of its files; and apt refuses the package changed after
# signing ("Hash Sum mismatch") and the index signed by the other key ("is not signed").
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
deb=$(cd "$kept" && compgen -G "*.deb" | head -n 1)
printf 'X' | dd of="$repos/tampered/$deb" bs=1 seek=2000 conv=notrunc status=none
cp "$work/keys/keyring.gpg" "$repos/console-banner.gpg"
git add -f repos
git -c user.name=check -c user.email=check@invalid commit -q -m repositories
# shellcheck disable=SC2016 # expanded by the shell in the root
if ! scripts/test-on-debian "$release" sh -c '
    install -m 0644 repos/console-banner.gpg /usr/share/keyrings/console-banner.gpg
    # from NAME: apt-get update, then apt-get install console-banner, from repos/NAME.
    from() {
        echo "deb [signed-by=/usr/share/keyrings/console-banner.gpg] file:$PWD/repos/$1 ./" \
            >/etc/apt/sources.list.d/console-banner.list
        apt-get clean
        apt-get update >/tmp/$1.log 2>&1 && apt-get install -y console-banner >>/tmp/$1.log 2>&1
    }
    # What dpkg installed, each a line, its folders aside; then what of it dpkg --remove left.
    files() { dpkg -L console-banner | while read -r file; do [ -d "$file" ] || echo "$file"; done; }
    left() { while read -r file; do [ ! -e "$file" ] || echo "$file"; done </tmp/files; }
    if from good && console-banner >/tmp/banner && cmp -s /tmp/banner tests/fixtures/banner.txt &&
        files >/tmp/files && grep -q "/man1/console-banner\.1\.gz$" /tmp/files &&
        dpkg --remove console-banner >/dev/null && [ -z "$(left)" ]; then
        echo "good: installed, wrote the banner, and removed"
    else
        cat /tmp/good.log /tmp/files
        left
    fi
    for refused in "tampered Hash Sum mismatch" "other is not signed"; do
        name=${refused%% *}
        if from "$name"; then
            echo "$name: installed"
        elif grep -q "${refused#* }" "/tmp/$name.log"; then
            echo "$name: refused, ${refused#* }"
        else
            cat "/tmp/$name.log"
        fi
    done' >"$work/apt.log" 2>&1; then
    failures+=("apt in a root of it could not be tried: $(tail -n 20 "$work/apt.log")")
fi
for said in "good: installed, wrote the banner, and removed" "tampered: refused, Hash Sum mismatch" \
    "other: refused, is not signed"; do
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
