#!/usr/bin/env bash
# apt_install.sh REPOSITORIES FIXTURE ROWS
# Run by debian_release.sh as root of a minimal Debian root, with the release's apt repository,
# signed, in REPOSITORIES/good, the same with a package changed after signing in
# REPOSITORIES/tampered, the same signed by another key in REPOSITORIES/other, and the key in
# REPOSITORIES/console-banner.gpg. apt installs console-banner from each by one sources line, as
# the README says, and it says one line a verdict:
#   "good: installed, wrote the banner, its manual page read by man, and removed"
#   "ARCH: installed, wrote the banner under QEMU -cpu CORE, its manual page read by man, and
#    removed": console-banner:ARCH, each other architecture's package in the repository, a line
#    of ROWS ("ARCH QEMU CORE") naming its qemu-user program and baseline core
#   "ARCH: left out: the mirror's libc6:ARCH is V, and this root's libc6 W": dpkg installs the C
#    library of every architecture at one version, so that no package of ARCH can be installed
#    until the mirror holds both at one; or "ARCH: left out: the mirror lists but does not hold
#    FILE...", a package that it needs (a mirror that holds part of the archive)
#   "tampered: refused, Hash Sum mismatch" and "other: refused, is not signed"
# Anything else is shown as apt said it. "Removed" means that dpkg --remove left none of the
# package's files.
set -u
repositories=$(cd "$1" && pwd)
fixture=$2
rows=$3
native=$(dpkg --print-architecture)
export DEBIAN_FRONTEND=noninteractive
install -m 0644 "$repositories/console-banner.gpg" /usr/share/keyrings/console-banner.gpg

# from NAME PACKAGE: apt-get update, then apt-get install PACKAGE, from REPOSITORIES/NAME, its
# output in /tmp/NAME.log.
from() {
    echo "deb [signed-by=/usr/share/keyrings/console-banner.gpg] file:$repositories/$1 ./" \
        >/etc/apt/sources.list.d/console-banner.list
    rm -f /var/cache/apt/archives/console-banner_*.deb # another repository's, which apt trusts
    apt-get update >"/tmp/$1.log" 2>&1 && apt-get install -y "$2" >>"/tmp/$1.log" 2>&1
}
# installed NAME PACKAGE [EMULATOR...]: whether PACKAGE, installed, writes the banner (run by
# EMULATOR), its manual page is read by man, and dpkg --remove leaves none of its files; what
# failed is shown.
installed() {
    local name=$1 package=$2 file
    shift 2
    if ! "$@" /usr/bin/console-banner >/tmp/banner 2>/tmp/banner.err ||
        ! cmp -s /tmp/banner "$fixture" || [ -s /tmp/banner.err ]; then
        echo "$name: installed, but did not write the banner:"
        cat /tmp/banner /tmp/banner.err
        return
    fi
    if ! MANPAGER="cat" MANWIDTH=80 man console-banner 2>&1 | grep -q "console-banner"; then
        echo "$name: installed, but man does not show its manual page:"
        MANPAGER="cat" man console-banner 2>&1 | head -n 5
        return
    fi
    dpkg -L "$package" | while read -r file; do [ -d "$file" ] || echo "$file"; done >/tmp/files
    if ! dpkg --remove "$package" >/dev/null 2>&1; then
        echo "$name: installed, but dpkg --remove failed"
        return
    fi
    while read -r file; do [ ! -e "$file" ] || echo "$name: dpkg --remove left $file"; done \
        </tmp/files
    echo "$name: installed, wrote the banner${*:+ under $*}, its manual page read by man, and" \
        "removed"
}

# man, to read the manual page, and qemu-user, to run the other architectures' programs, from
# Debian; and those architectures, known to dpkg.
while read -r arch _; do dpkg --add-architecture "$arch"; done <"$rows"
if ! { apt-get update && apt-get install -y man-db qemu-user; } >/tmp/tools.log 2>&1; then
    echo "man-db and qemu-user could not be installed:"
    tail -n 20 /tmp/tools.log
    exit 1
fi

if from good console-banner; then
    installed good console-banner
else
    cat /tmp/good.log
fi
while read -r arch qemu core; do
    if from good "console-banner:$arch"; then
        installed "$arch" "console-banner:$arch" "$qemu" -cpu "$core"
        continue
    fi
    theirs=$(apt-cache policy "libc6:$arch" | sed -n 's/^ *Candidate: //p')
    ours=$(dpkg-query -W -f='${Version}' "libc6:$native")
    lacking=$(sed -n 's|^E: Failed to fetch .*/\([^/ ]*\.deb\)  *404 .*|\1|p' /tmp/good.log |
        paste -sd' ')
    if [ -n "$theirs" ] && [ "$theirs" != "$ours" ]; then
        echo "$arch: left out: the mirror's libc6:$arch is $theirs, and this root's libc6 $ours"
    elif [ -n "$lacking" ]; then
        echo "$arch: left out: the mirror lists but does not hold $lacking"
    else
        echo "$arch: not installed:"
        tail -n 20 /tmp/good.log
    fi
done <"$rows"
for refused in "tampered Hash Sum mismatch" "other is not signed"; do
    name=${refused%% *}
    if from "$name" console-banner; then
        echo "$name: installed"
    elif grep -q "${refused#* }" "/tmp/$name.log"; then
        echo "$name: refused, ${refused#* }"
    else
        cat "/tmp/$name.log"
    fi
done
