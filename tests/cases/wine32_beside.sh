#!/usr/bin/env bash
# wine32_beside.sh WORK FIXTURE|--ends-well COMMAND...
# COMMAND (the tree's Windows program, run as the tree runs it under Wine) must write the banner
# of FIXTURE, with CR LF line ends, where a 32-bit Wine loader is installed beside the 64-bit one
# and cannot run, as on a kernel that runs no 32-bit program: Debian's wine would start that one.
# --ends-well: COMMAND (a Windows program that starts others, which Wine starts in turn) must end
# with status 0, whatever it writes: so every process that Wine starts for it takes the 64-bit
# loader too.
# As root, in a mount namespace of its own, whose /usr/lib/wine holds what this machine's does and
# a stand-in 32-bit loader, wine, that fails with "Exec format error".
set -euo pipefail
work=$1
fixture=$2
shift 2
skip() {
    case ${CI:-} in
    "" | false | 0)
        echo "Skipped: this check lacks $1"
        exit 77
        ;;
    *)
        echo "On CI, every check runs, but this one lacks $1" >&2
        exit 1
        ;;
    esac
}
[ "$(id -u)" -eq 0 ] || skip "root, to lay a stand-in 32-bit loader in /usr/lib/wine"
[ -d /usr/lib/wine ] || skip "/usr/lib/wine, where Debian keeps Wine's loaders"
rm -rf "$work"
mkdir -p "$work/wine"
cp -a /usr/lib/wine/. "$work/wine/"
cat >"$work/wine/wine" <<'STAND_IN'
#!/bin/sh
echo "wine: cannot execute the 32-bit loader: Exec format error" >&2
exit 126
STAND_IN
chmod 755 "$work/wine/wine"
[ "$fixture" = --ends-well ] || sed -z 's/\n/\r\n/g' "$fixture" >"$work/expected"
status=0
# The namespace changes the propagation of no mount itself, which in a chroot (its root no mount
# point) cannot be done: scripts/private-mounts keeps the bind in it.
# shellcheck disable=SC2016 # expanded by the shell in the namespace
unshare --mount --propagation unchanged -- \
    "$(dirname "${BASH_SOURCE[0]}")/../../scripts/private-mounts" /usr/lib/wine \
    sh -c 'mount --bind "$1/wine" /usr/lib/wine &&
    shift && exec "$@" >"$0/output" 2>"$0/errors" </dev/null' "$work" "$work" "$@" ||
    status=$?
# In a chroot whose mounts are shared, the bind of /usr/lib/wine onto itself that
# scripts/private-mounts made there shows here too.
if ! mountpoint -q /; then
    while mountpoint -q /usr/lib/wine; do umount -l /usr/lib/wine; done
fi
if [ "$fixture" = --ends-well ]; then
    if [ "$status" -ne 0 ]; then
        echo "beside a 32-bit Wine loader that cannot run, $* ended with status $status:" >&2
        cat "$work/output" "$work/errors" >&2
        exit 1
    fi
    cat "$work/output"
    rm -rf "$work"
    echo "$*: ended well beside a 32-bit Wine loader that cannot run"
    exit 0
fi
if [ "$status" -ne 0 ] || ! cmp -s "$work/expected" "$work/output"; then
    echo "beside a 32-bit Wine loader that cannot run, the program ended with status $status," \
        "writing $(wc -c <"$work/output") bytes of the banner's $(wc -c <"$work/expected"):" >&2
    cat "$work/errors" >&2
    exit 1
fi
rm -rf "$work"
echo "the banner, whole, beside a 32-bit Wine loader that cannot run"
