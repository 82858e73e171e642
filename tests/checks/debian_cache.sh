#!/usr/bin/env bash
# debian_cache.sh SOURCE_DIR RELEASE
# What a command run by scripts/test-on-debian reaches, and what its cache keeps, are never
# trusted unchecked. On a copy of the caller's cache (an XDG_CACHE_HOME of this check's own: the
# caller's is left as it was), runs of scripts/test-on-debian RELEASE from a clone of SOURCE_DIR
# must show that:
# - the command holds nothing of the machine's: tests/checks/handle_escape.cpp's probe, which
#   tries open_by_handle_at through each descriptor it holds, opens nothing, where the same
#   probe run as root on this machine opens its root folder (as root; so every run shows that
#   the probe can fail); the command's ids are the caller's subordinate ones alone; and nothing
#   of the machine's is mounted in its root but /sys and a few devices;
# - a package that a command forges under the name apt gives a download, and one kept and then
#   tampered with (one byte changed, its size kept), are taken by no later run: its apt
#   installs Debian's own, and what is kept is Debian's again; and a link that a command makes
#   in its root, leading out of it, is never followed;
# - a root whose tarball is cut short is named, made again, and the run passes;
# - the cache is mode 0700 under umask 000, and holds no device node and no folder that another
#   user may open;
# - a cache on a full disk says "No space left on device", naming the root's tarball there (as
#   root: a small disk of its own, in a mount namespace of this check's).
# Needs the root that an earlier run of scripts/test-on-debian RELEASE made. .ci/run runs it after
# that run. Its work is in SOURCE_DIR/build/debian-cache/, which the next run takes away.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
release=$2
cache=${XDG_CACHE_HOME:-$HOME/.cache}/console-banner
root=debian-$release-$(dpkg --print-architecture)
work=$source_dir/build/debian-cache
if [ ! -f "$cache/$root.tar" ]; then
    echo "debian_cache.sh needs the root that scripts/test-on-debian $release makes" >&2
    exit 1
fi
rm -rf "$work"
mkdir -p "$work/home/console-banner"
cp -a "$cache/$root.tar" "$cache/$root.tar.sha256" "$cache/$root-archives" "$work/home/console-banner/"
copy=$work/home/console-banner
git clone -q "$source_dir" "$work/clone"
# The probe, built here, is the clone's own.
g++ -std=c++17 -O2 -static -o "$work/clone/handle_escape" "$source_dir/tests/checks/handle_escape.cpp"
git -C "$work/clone" add -f handle_escape
git -C "$work/clone" -c user.name=check -c user.email=check@invalid commit -q -m probe

failures=()
# on_debian NAME COMMAND: COMMAND run by scripts/test-on-debian in the clone, with the copy for its
# cache and umask 000; its status, its output in $work/NAME.log.
on_debian() {
    local name=$1
    shift
    (cd "$work/clone" && umask 000 && XDG_CACHE_HOME=$work/home \
        scripts/test-on-debian "$release" sh -c "$1" >"$work/$name.log" 2>&1)
}
said() {
    grep -qF -- "$2" <<<"$(cat "$work/$1.log")"
}

# What the command holds.
if [ "$(id -u)" -eq 0 ] && (exec 8<"$source_dir/README.md" && "$work/clone/handle_escape" >/dev/null)
then
    failures+=("the probe, run as root on this machine, opened nothing: it could not show an escape")
fi
first_uid=$(sed -n "s/^$(id -un):\([0-9]*\):.*/\1/p" /etc/subuid | head -n 1)
if ! on_debian holds './handle_escape && sed -n 1p /proc/self/uid_map &&
    cut -d " " -f 5 /proc/self/mountinfo | sed "s/^/mounted: /"'; then
    failures+=("a command in the root opened a folder of the machine's by its handle:" \
        "$(tail -n 5 "$work/holds.log")")
fi
if ! grep -qE "^ +0 +$first_uid +65536$" "$work/holds.log" || [ "$(grep -c 65536 "$work/holds.log")" != 1 ]
then
    failures+=("the command's ids are not the caller's subordinate ones alone:" \
        "$(tail -n 5 "$work/holds.log")")
fi

# Nothing of the machine's mounted there but /sys and a few devices.
mounted=$(sed -n 's/^mounted: //p' "$work/holds.log" |
    grep -vxE '/|/proc|/sys(/.*)?|/dev|/dev/(null|zero|full|random|urandom|tty|fuse|pts|shm)|/run' ||
    true)
if [ -z "$(sed -n 's/^mounted: //p' "$work/holds.log")" ] || [ -n "$mounted" ]; then
    failures+=("the command's root has more of the machine's mounted: ${mounted:-no mount seen}")
fi

# A run that downloads hello, and forges a package under the name apt would give cowsay's
# download; then hello's kept package, one byte changed.
forging=$(
    cat <<'COMMAND'
set -e
apt-get update -qq
apt-get install -y -qq --no-install-recommends hello >/dev/null
version=$(apt-cache show --no-all-versions cowsay | sed -n 's/^Version: //p')
echo "not Debian's" >"/var/cache/apt/archives/cowsay_$(echo "$version" | sed 's/:/%3a/')_all.deb"
COMMAND
)
if ! on_debian forging "$forging"; then
    failures+=("a run that installs hello failed: $(tail -n 20 "$work/forging.log")")
fi
hello=$(compgen -G "$copy/$root-archives/hello_*.deb" | head -n 1 || true)
if [ -z "$hello" ]; then
    failures+=("the package a run downloaded, hello, is not kept in $copy/$root-archives")
else
    debians=$(sha256sum <"$hello")
    printf 'X' | dd of="$hello" bs=1 seek=4000 conv=notrunc status=none
    if ! on_debian tampered 'set -e; apt-get update -qq
        apt-get install -y -qq --no-install-recommends hello cowsay >/dev/null
        dpkg --verify hello cowsay; hello >/dev/null; /usr/games/cowsay moo >/dev/null'; then
        failures+=("a run after a forged and a tampered download were kept did not install" \
            "Debian's own: $(tail -n 20 "$work/tampered.log")")
    fi
    if [ "$(sha256sum <"$hello")" != "$debians" ]; then
        failures+=("${hello##*/}, tampered with, is still kept so once apt took Debian's own")
    fi
    cowsay=$(compgen -G "$copy/$root-archives/cowsay_*.deb" | head -n 1 || true)
    if [ -z "$cowsay" ] || [ "$(dpkg-deb --field "$cowsay" Package 2>&1)" != cowsay ]; then
        failures+=("cowsay's forged download is still kept so once apt took Debian's own")
    fi
fi

# A command that turns its root's /var/cache into a link to a folder of the machine's, whose
# apt/archives holds a package: the cache takes nothing through the link.
mkdir -p "$work/outside/apt/archives"
echo "the machine's" >"$work/outside/apt/archives/planted_1.0_all.deb"
if ! on_debian linked "rm -rf /var/cache && ln -s '$work/outside' /var/cache"; then
    failures+=("a run that links its downloads out failed: $(tail -n 20 "$work/linked.log")")
fi
if [ -e "$copy/$root-archives/planted_1.0_all.deb" ]; then
    failures+=("the cache took a package of the machine's through a link the command made")
fi

# The cache, as umask 000 left it.
if [ "$(stat -c %a "$copy")" != 700 ]; then
    failures+=("the cache is mode $(stat -c %a "$copy"), not 700, under umask 000")
fi
open=$(find "$copy" \( -type b -o -type c -o -type d -perm /o=rwx \) -printf '%M %p\n')
[ -z "$open" ] || failures+=("the cache holds a device node or a folder open to others: $open")

# The root's tarball cut short.
truncate -s 4096 "$copy/$root.tar"
if ! on_debian damaged 'true'; then
    failures+=("a run on a damaged root failed: $(tail -n 20 "$work/damaged.log")")
fi
if ! said damaged "the cached Debian $release root $copy/$root.tar differs from what was made;" \
    || ! said damaged "making it again"; then
    failures+=("the damaged root was not named: $(tail -n 20 "$work/damaged.log")")
fi

# A cache with no room: a small disk of its own at the copy's place, in a namespace of its own.
if [ "$(id -u)" -eq 0 ]; then
    mkdir -p "$work/full"
    status=0
    # shellcheck disable=SC2016 # expanded by the shell in the namespace
    setpriv --pdeathsig KILL unshare --mount --propagation unchanged --fork --kill-child -- \
        "$source_dir/scripts/private-mounts" "$work/full" bash -c '
            mount -t tmpfs -o size=2m,mode=700 console-banner-full "$1"
            cd "$2" && XDG_CACHE_HOME=$1 scripts/test-on-debian "$3" true' \
        full "$work/full" "$work/clone" "$release" >"$work/full.log" 2>&1 || status=$?
    if ! mountpoint -q /; then
        while mountpoint -q "$work/full"; do umount -l "$work/full"; done
    fi
    [ "$status" -ne 0 ] || failures+=("a run with a full cache passed")
    if ! said full "$work/full/console-banner/$root.new.tar: No space left on device"; then
        failures+=("a full cache was not said to be one: $(tail -n 20 "$work/full.log")")
    fi
elif [ -n "${CI:-}" ] && [ "$CI" != false ] && [ "$CI" != 0 ]; then
    failures+=("on CI every case runs, but a full cache needs root, to mount a small disk")
fi

if [ "${#failures[@]}" -ne 0 ]; then
    printf '%s\n' "${failures[@]}" >&2
    exit 1
fi
rm -rf "$work"
echo "scripts/test-on-debian $release: a command holding nothing of the machine's, a forged and" \
    "a tampered download taken by no run, a damaged root made again, and a full cache named"
