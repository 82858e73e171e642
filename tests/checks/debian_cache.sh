#!/usr/bin/env bash
# debian_cache.sh SOURCE_DIR RELEASE
# What scripts/test-on-debian keeps in /var/cache/console-banner/ is never trusted unchecked.
# On a copy of the cache, in a mount namespace of this check's own (the machine's cache is left
# as it was), runs of scripts/test-on-debian RELEASE from a clone of SOURCE_DIR must show that:
# - a package that a command writes into its root's downloads, not Debian's, is not kept for
#   other runs, while the one it downloaded is;
# - a package kept in the shared downloads, tampered with (one byte changed, its size kept), is
#   named, thrown away and downloaded again by the next run, which installs Debian's own;
# - a root with a file cut short is named as damaged, made again, and the run passes;
# - a cache on a full disk says "No space left on device", naming the cache.
# Needs root, and the root that an earlier run of scripts/test-on-debian RELEASE made. .ci/run
# runs it after that run. Its work is in SOURCE_DIR/build/debian-cache/, which the next run takes
# away.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
release=$2
cache=/var/cache/console-banner
root=debian-$release-$(dpkg --print-architecture)
work=$source_dir/build/debian-cache

if [ -z "${CONSOLE_BANNER_CACHE_COPY:-}" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "debian_cache.sh needs root, as scripts/test-on-debian does" >&2
        exit 1
    fi
    if [ ! -d "$cache/$root" ]; then
        echo "debian_cache.sh needs the root that scripts/test-on-debian $release makes" >&2
        exit 1
    fi
    while mountpoint -q "$work/cache"; do umount -l "$work/cache"; done
    rm -rf "$work"
    mkdir -p "$work/cache"
    cp -a "$cache/$root" "$cache/$root.manifest" "$work/cache/"
    git clone -q "$source_dir" "$work/clone"
    status=0
    # The copy is seen at the cache's place in this namespace alone, and goes with it.
    setpriv --pdeathsig KILL unshare --mount --propagation unchanged --fork --kill-child -- \
        "$source_dir/scripts/private-mounts" "$cache" env CONSOLE_BANNER_CACHE_COPY=1 \
        "$0" "$@" || status=$?
    # In a chroot whose mounts are shared, the bind that scripts/private-mounts made shows here.
    if ! mountpoint -q /; then
        while mountpoint -q "$cache"; do umount -l "$cache"; done
    fi
    [ "$status" -ne 0 ] || rm -rf "$work"
    exit "$status"
fi

mount --bind "$work/cache" "$cache"
failures=()
# on_debian NAME COMMAND: COMMAND run by scripts/test-on-debian in the clone; its status, its
# output in $work/NAME.log.
on_debian() {
    local name=$1
    shift
    (cd "$work/clone" && scripts/test-on-debian "$release" sh -c "$1" >"$work/$name.log" 2>&1)
}
said() {
    grep -qF -- "$2" <<<"$(cat "$work/$1.log")"
}
shared=$cache/$root-archives

# A run that downloads hello, and forges a package of its own under the name apt would give
# cowsay's download.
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
if ! compgen -G "$shared/hello_*.deb" >/dev/null; then
    failures+=("the package a run downloaded, hello, is not kept in $shared")
fi
if compgen -G "$shared/cowsay_*.deb" >/dev/null || ! said forging "so not kept for other runs"
then
    failures+=("a package that a command wrote into its downloads was kept for other runs, or" \
        "not named: $(tail -n 20 "$work/forging.log")")
fi

# hello, kept, with one byte changed and its size kept.
hello=$(compgen -G "$shared/hello_*.deb" | head -n 1 || true)
if [ -n "$hello" ]; then
    printf 'X' | dd of="$hello" bs=1 seek=4000 conv=notrunc status=none
    tampered=$(sha256sum <"$hello")
    if ! on_debian tampered 'set -e; apt-get update -qq
        apt-get install -y -qq --no-install-recommends hello >/dev/null
        dpkg --verify hello; hello >/dev/null'; then
        failures+=("a run after hello's kept package was tampered with failed:" \
            "$(tail -n 20 "$work/tampered.log")")
    fi
    if ! said tampered "${hello##*/}: not the package that the signed index names, thrown away"
    then
        failures+=("the tampered package was not named: $(tail -n 20 "$work/tampered.log")")
    fi
    if [ -f "$hello" ] && [ "$(sha256sum <"$hello")" = "$tampered" ]; then
        failures+=("the tampered package is still kept as it was, in $hello")
    fi
fi

# The root with its C library cut short.
libc=$(find "$cache/$root/usr/lib" -name libc.so.6 -type f | head -n 1)
truncate -s 4096 "$libc"
if ! on_debian damaged 'true'; then
    failures+=("a run on a damaged root failed: $(tail -n 20 "$work/damaged.log")")
fi
if ! said damaged "the cached Debian $release root is damaged: /usr/lib/" ||
    ! said damaged "is not as it was made; making it again"; then
    failures+=("the damaged root was not named: $(tail -n 20 "$work/damaged.log")")
fi

# A cache with no room: a small disk of its own at the cache's place.
umount "$cache"
mount -t tmpfs -o size=2m,mode=755 console-banner-full "$cache"
if on_debian full 'true'; then
    failures+=("a run with a full cache passed")
fi
if ! said full "scripts/test-on-debian: $cache: No space left on device"; then
    failures+=("a full cache was not said to be one: $(tail -n 20 "$work/full.log")")
fi

if [ "${#failures[@]}" -ne 0 ]; then
    printf '%s\n' "${failures[@]}" >&2
    exit 1
fi
echo "scripts/test-on-debian $release: a forged download not kept, a tampered one downloaded" \
    "again, a damaged root made again, and a full cache named"
