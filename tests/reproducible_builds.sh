#!/usr/bin/env bash
# reproducible_builds.sh SOURCE_DIR WORK_DIR
# Makes the release twice with scripts/package, from two copies of SOURCE_DIR in folders of
# different names and depths, under different umasks and time zones, at different times and by
# different users, and fails unless the two give byte-identical programs, packages and
# SHA256SUMS, SHA256SUMS names exactly the packages, and root owns every member of every
# package; and unless each packaged program, as built before it was stripped, is byte for byte
# the program that the suite of its kind tested in SOURCE_DIR/build/ (scripts/test runs those
# suites first).
set -euo pipefail
source_dir=$1
work=$2
# Both copies take the same time, as two rebuilds of one commit do.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 1700000000)}

rm -rf "$work"
copies=("$work/a/console-banner" "$work/second/copy/elsewhere")
umasks=(022 077)
zones=(UTC Pacific/Kiritimati)
# The second copy is packed by another user than the first. As root, where fakeroot changes
# nothing, that is nobody, in a folder of its own that nobody can reach.
packers=("" "")
if [ "$(id -u)" -eq 0 ]; then
    nobody_home=$(mktemp -d)
    chmod 755 "$nobody_home"
    copies[1]="$nobody_home/second/copy/elsewhere"
    packers[1]="setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=$nobody_home"
fi
for i in 0 1; do
    copy=${copies[$i]}
    mkdir -p "$copy"
    tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
    [ -z "${packers[$i]}" ] || chown -R nobody:nogroup "${copy%/copy/elsewhere}"
    # shellcheck disable=SC2086 # the packer is a command and its words
    (cd "$copy" && umask "${umasks[$i]}" &&
        SOURCE_DATE_EPOCH=$epoch TZ=${zones[$i]} ${packers[$i]} scripts/package >/dev/null)
done

# The owners of every member of a package, as uid/gid, each once.
owners() {
    case $1 in
    *.tar.gz) tar -tzv --numeric-owner -f "$1" | awk '{ print $2 }' ;;
    *.deb) dpkg-deb --fsys-tarfile "$1" | tar -tv --numeric-owner | awk '{ print $2 }' ;;
    *.zip) # each member's Unix UID/GID field: version 1, then a 4-byte uid and a 4-byte gid
        zipinfo -v "$1" | grep -A1 'ID 0x7875' | grep -v -e 'ID 0x7875' -e '^--$' |
            sed -e 's/^ *//' -e 's|^01 04 00 00 00 00 04 00 00 00 00\.$|0/0|' ;;
    esac | sort -u
}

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
listed=$(awk '{ print $2 }' packages/SHA256SUMS | sort)
made=$(ls packages | grep -vx SHA256SUMS | sort)
if [ "$listed" != "$made" ]; then
    echo "SHA256SUMS lists $(echo $listed), but the packages are $(echo $made)" >&2
    status=1
fi
for copy in "${copies[@]}"; do
    for package in "$copy"/build/packages/*; do
        [ "$(basename "$package")" != SHA256SUMS ] || continue
        found=$(owners "$package")
        if [ "$found" != 0/0 ]; then
            echo "$package: members owned by $(echo $found), not by root (0/0) alone" >&2
            status=1
        fi
    done
done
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
[ "$status" -ne 0 ] || rm -rf "$work" "${nobody_home:-}"
exit "$status"
