#!/usr/bin/env bash
# package_installs.sh SOURCE_DIR WORK_DIR
# Runs the scripts' require_packages as root would, against a stand-in apt-get, dpkg-query and id
# on PATH, and fails unless: an install shows a few lines that say how far it has come, naming
# each package once, downloads said once and ending at done, with apt's whole output in
# build/packages.log, the update's and the install's; a lock that another package manager holds
# is said and waited for, ten minutes at most, then the install goes on; a lock held past the bound, or a failing apt, stops
# the script with the log's end shown; and an architecture added for a row whose packages cannot
# be had is taken away again.
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin"

# The stand-ins. apt-get prints 300 lines, as apt and dpkg do, and its progress on APT::Status-Fd;
# it fails while "$work/lock-held" counts down, and for good where "$work/apt-fails" exists.
cat >"$work/bin/id" <<'STUB'
#!/bin/sh
echo 0
STUB
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
echo 'unknown ok not-installed'
STUB
cat >"$work/bin/apt-get" <<STUB
#!/usr/bin/env bash
fd=
for word in "\$@"; do
    case \$word in APT::Status-Fd=*) fd=\${word#*=} ;; esac
done
if [ -s "$work/lock-held" ]; then
    left=\$(cat "$work/lock-held")
    echo \$((left - 1)) >"$work/lock-held"
    [ "\$left" -gt 1 ] || rm "$work/lock-held"
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (apt-get)" >&2
    exit 100
fi
if [ -e "$work/apt-fails" ]; then
    echo "E: Unable to locate package no-such-package" >&2
    exit 100
fi
if [[ " \$* " != *" install "* ]]; then
    echo "Reading the package lists of an update"
    # an update downloads the package lists
    [ -z "\$fd" ] || echo "dlstatus:1:100.0000:Retrieving file 1 of 1" >&"\$fd"
    exit 0
fi
for i in \$(seq 1 150); do
    echo "Unpacking package-\$i ..."
    echo "Setting up package-\$i ..." >&2
done
if [ -n "\$fd" ]; then
    for percent in \$(seq 0 5 100); do
        echo "dlstatus:1:\$percent.0000:Retrieving file 1 of 2" >&"\$fd"
        echo "pmstatus:musl-dev:arm64:\$percent.0000:Installing musl-dev:arm64" >&"\$fd"
    done
fi
STUB
chmod +x "$work/bin/"*

# install [SETTING...]: require_packages, as scripts/test calls it, from a folder of its own;
# its standard error in "$work/said" and its status in $status.
install() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree/scripts"
    cp "$source_dir/scripts/packages.sh" "$work/tree/scripts/"
    status=0
    # shellcheck disable=SC2030 # the stand-ins' PATH, for this subshell alone
    (cd "$work/tree" && PATH="$work/bin:$PATH" && . scripts/packages.sh &&
        apt_lock_retry_seconds=0 && eval "${1:-:}" &&
        require_packages some-package other-package:arm64 some-package) 2>"$work/said" ||
        status=$?
}
failures=0
fail() {
    echo "$1; it said:" >&2
    sed 's/^/    /' "$work/said" >&2
    failures=$((failures + 1))
}
said() { grep -qF -- "$1" <<<"$(cat "$work/said")"; }

install
if [ "$status" -ne 0 ]; then
    fail "an install failed (status $status)"
elif [ "$(wc -l <"$work/said")" -gt 10 ]; then
    fail "an install said $(wc -l <"$work/said") lines, not a few"
elif ! said "unpacked and set up: 100%" || ! said "downloaded"; then
    fail "an install did not say how far it had come"
elif ! said "Installing some-package other-package:arm64," || ! said "build/packages.log"; then
    fail "an install did not name each package once, and the log"
elif [ "$(grep -c downloaded "$work/said")" -ne 1 ]; then
    fail "an install said that it had downloaded $(grep -c downloaded "$work/said") times, not once"
elif [ "$(tail -n 1 "$work/said")" != "  done" ]; then
    fail "an install did not end saying it was done"
elif [ "$(grep -c 'Setting up package-' "$work/tree/build/packages.log")" -ne 150 ]; then
    fail "build/packages.log does not hold apt's whole output"
elif ! grep -q "of an update" "$work/tree/build/packages.log"; then
    fail "build/packages.log lost the update's output to the install's"
fi

echo 2 >"$work/lock-held"
install
if [ "$status" -ne 0 ]; then
    fail "an install failed while another package manager held the lock a while"
elif ! said "waiting for another package manager"; then
    fail "an install did not say that it waited for the lock"
elif ! said "(at most 10 minutes)"; then
    # the README says ten minutes
    fail "an install did not wait for the lock ten minutes at most"
fi

echo 2 >"$work/lock-held"
install apt_lock_wait_seconds=0
if [ "$status" -eq 0 ]; then
    fail "an install went on although the lock was held past the time it waits"
elif ! said "Could not get lock"; then
    fail "an install that could not get the lock did not show why"
fi
rm -f "$work/lock-held"

touch "$work/apt-fails"
install
if [ "$status" -eq 0 ]; then
    fail "an install whose apt-get failed went on"
elif ! said "Unable to locate package no-such-package"; then
    fail "an install whose apt-get failed did not show the log's end"
fi

# A row's architecture, added for its packages, taken away again where they cannot be had: dpkg
# as it was found (a stand-in dpkg that keeps its foreign architectures in a file).
cat >"$work/bin/dpkg" <<STUB
#!/bin/sh
case \$1 in
--print-architecture) echo amd64 ;;
--print-foreign-architectures) cat "$work/foreign" ;;
--add-architecture) echo "\$2" >>"$work/foreign" ;;
--remove-architecture) grep -vx "\$2" "$work/foreign" >"$work/foreign.new" || true
    mv "$work/foreign.new" "$work/foreign" ;;
esac
STUB
chmod +x "$work/bin/dpkg"
echo i386 >"$work/foreign"
row_arch=$(cd "$source_dir" && bash -c '. scripts/packages.sh && platform_arches' | sed -n 2p)
rm -rf "$work/tree"
mkdir -p "$work/tree"
cp -R "$source_dir/scripts" "$source_dir/platforms.txt" "$source_dir/cmake" "$work/tree/"
status=0
# shellcheck disable=SC2016,SC2031 # the inner shell expands $1; the stand-ins' PATH is its own
(cd "$work/tree" && env PATH="$work/bin:$PATH" bash -c '. scripts/packages.sh &&
    platform_toolchains "$1" -- build' platform_toolchains "$row_arch") 2>"$work/said" ||
    status=$?
if [ "$status" -eq 0 ]; then
    fail "a row's toolchain was taken though apt-get failed"
elif [ "$(cat "$work/foreign")" != i386 ] ||
    ! said "Removing the Debian architecture $row_arch"; then
    fail "a row whose packages could not be had left dpkg with the architectures $(paste -sd' ' \
        "$work/foreign"), not i386 alone"
fi

[ "$failures" -ne 0 ] || rm -rf "$work"
exit $((failures != 0))
