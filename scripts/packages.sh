# shellcheck shell=bash
# Sourced by the project's scripts.

# take_away_keyring FOLDER: a gpg home that scripts/sign-release (or a check) made under /tmp,
# with its agent, where it is one: named as mktemp names it, a folder of this user's, not a link.
# Its record, a file named signing-keyring, lets the next run find what a killed one left.
take_away_keyring() {
    if [[ $1 =~ ^/tmp/console-banner-signing\.[A-Za-z0-9_]{8,10}$ ]] && [ ! -L "$1" ] &&
        [ -d "$1" ] && [ -O "$1" ]; then
        GNUPGHOME=$1 gpgconf --kill gpg-agent 2>/dev/null || true
        GNUPGHOME=$1 gpgconf --remove-socketdir 2>/dev/null || true
        rm -rf "$1"
    fi
}

# refuse_preset_environment SCRIPT: SCRIPT stops at once, naming them, where any variable of
# cmake/preset-environment.txt is set in the environment: it would change what the presets
# build. As the presets' trees refuse them (cmake/PresetEnvironment.cmake), but before anything
# is installed or built.
refuse_preset_environment() {
    # The linker's search path of the compiler's, which machines set for toolkits of their own
    # (CUDA's stubs, say), is cleared rather than refused: no library the programs link with is
    # found there.
    unset LIBRARY_PATH
    local variable set=()
    while read -r variable; do
        case $variable in "" | "#"*) continue ;; esac
        [ -z "${!variable:-}" ] || set+=("$variable")
    done <cmake/preset-environment.txt
    [ "${#set[@]}" -ne 0 ] || return 0
    local names
    names=$(printf '%s, ' "${set[@]}")
    echo "$1: ${names%, } set in the environment, which would change what its presets" \
        "build: unset it, as each preset names its own toolchain and flags; or build without" \
        "a preset, as a packager does (README.md)" >&2
    exit 1
}

# require_packages PACKAGE...: makes sure the named Debian packages are installed. As root it
# installs what is missing, saying in a few lines what and how far, with apt's and dpkg's whole
# output in build/packages.log; otherwise it names the missing packages in one line and stops.
require_packages() {
    command -v dpkg-query >/dev/null 2>&1 || return 0 # not Debian: the build says what it lacks
    local missing=() package status
    # Each package once, though several purposes name it.
    for package in $(printf '%s\n' "$@" | awk '!seen[$0]++'); do
        # read whole, then searched: grep -q in a pipe can leave the writer a SIGPIPE
        status=$(dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null) || true
        grep -qx 'install ok installed' <<<"$status" || missing+=("$package")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "console-banner needs these Debian packages: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    mkdir -p build
    packages_log=$PWD/build/packages.log
    echo "Installing ${missing[*]}, with what they need (apt's whole output:" \
        "build/packages.log)" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt_quietly "reading the package lists" update
    apt_quietly "installing" install -y --no-install-recommends "${missing[@]}"
    echo "  done" >&2
}

# How long the scripts wait for another package manager (unattended upgrades in a machine's first
# minutes, say) to let go of dpkg's or apt's lock, and how often they look again.
apt_lock_wait_seconds=600
apt_lock_retry_seconds=5

# apt_quietly WHAT ARGUMENT...: runs apt-get with ARGUMENTs, its output appended to the log, and
# says on standard error how far it has come: WHAT, then each fifth of the way apt reports. Where
# another package manager holds the lock it says so and tries again, for a bounded time; where
# apt fails it shows the log's end.
apt_quietly() {
    local what=$1 status started=$SECONDS said_waiting=
    shift
    echo "  $what" >&2
    while :; do
        echo "== apt-get $*" >>"$packages_log"
        status=0
        # apt's own report of its progress comes on descriptor 3 (APT::Status-Fd) into the pipe,
        # its words into the log; its status follows its report, whatever pipefail says.
        {
            LC_ALL=C apt-get -o APT::Status-Fd=3 "$@" 3>&1 >>"$packages_log" 2>&1 </dev/null
            echo "status:$?"
        } | report_apt_progress "$1" || status=$?
        [ "$status" -ne 0 ] || return 0
        # read whole, then searched, as above
        if ! grep -q 'Could not get lock' <<<"$(tail -n 5 "$packages_log")" ||
            [ $((SECONDS - started)) -ge "$apt_lock_wait_seconds" ]; then
            echo "apt-get $* failed (status $status); the end of build/packages.log:" >&2
            tail -n 25 "$packages_log" >&2
            exit 1
        fi
        if [ -z "$said_waiting" ]; then
            echo "  waiting for another package manager to let go of its lock (at most" \
                "$((apt_lock_wait_seconds / 60)) minutes)" >&2
            said_waiting=1
        fi
        sleep "$apt_lock_retry_seconds"
    done
}

# report_apt_progress COMMAND: reads apt's status lines ("dlstatus:...:PERCENT:TEXT" while it
# downloads, "pmstatus:PACKAGE:PERCENT:TEXT" while dpkg unpacks and sets up) and, for the apt-get
# COMMAND install, says when the downloads are done, and how far the rest has come at each
# quarter of the way; returns the status that the last line, "status:N", gives. An update's
# downloads are the package lists, which its caller has named.
report_apt_progress() {
    local line step downloaded="" installed=0
    [ "$1" = install ] || downloaded=1
    # A package's name may carry its architecture: musl-dev:arm64.
    local status_line='^(dlstatus|pmstatus):[^:]*(:[a-z0-9]+)?:([0-9]+)(\.[0-9]*)?:'
    while IFS= read -r line; do
        if [[ $line =~ ^status:([0-9]+)$ ]]; then
            return "${BASH_REMATCH[1]}"
        fi
        [[ $line =~ $status_line ]] || continue
        step=$((BASH_REMATCH[3] / 25 * 25))
        if [ "${BASH_REMATCH[1]}" = dlstatus ]; then
            [ "$step" -lt 100 ] || [ -n "$downloaded" ] || echo "    downloaded" >&2
            [ "$step" -lt 100 ] || downloaded=1
        elif [ "$step" -gt "$installed" ]; then
            installed=$step
            echo "    unpacked and set up: $step%" >&2
        fi
    done
    return 1 # no status: apt's pipe ended early
}

# packages_for PURPOSE...: the Debian packages that scripts/debian-packages lists for each
# PURPOSE, one a line, LLVM's of the version that this Debian release takes.
packages_for() {
    local purpose line line_words llvm
    llvm=$(scripts/debian-release llvm)
    for purpose in "$@"; do
        line=$(grep -E "^$purpose +" scripts/debian-packages) || {
            echo "scripts/debian-packages lists no purpose $purpose" >&2
            exit 1
        }
        read -ra line_words <<<"$line"
        printf '%s\n' "${line_words[@]:1}" | sed "s/-LLVM\$/-$llvm/"
    done
}

# require_packages_for PURPOSE...: the packages of each PURPOSE, made sure of as require_packages
# does.
require_packages_for() {
    local packages
    packages=$(packages_for "$@")
    # shellcheck disable=SC2086 # one package a word
    require_packages $packages
}

# require_architecture ARCH: makes sure dpkg takes the packages of the Debian architecture ARCH
# (as root it adds it); fails, saying why, where it cannot.
require_architecture() {
    command -v dpkg >/dev/null 2>&1 || {
        echo "no dpkg here to install packages of the architecture $1" >&2
        return 1
    }
    [ "$(dpkg --print-architecture)" = "$1" ] && return 0
    grep -qx "$1" <<<"$(dpkg --print-foreign-architectures)" && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "console-banner needs the Debian architecture $1: sudo dpkg --add-architecture $1" >&2
        return 1
    fi
    echo "Adding the Debian architecture $1" >&2
    dpkg --add-architecture "$1"
}

# platforms_py ARGUMENT...: scripts/platforms.py, the one reader of platforms.txt (its header says
# what each column holds), run by Debian's python3, whose pyelftools it checks the table's ELF
# facts with, whatever python3 comes first on PATH (a virtual environment's, say): a slip in the
# table stops the script, naming its line. The scripts that read the table install the two
# first, by the purpose table.
platforms_py() {
    /usr/bin/python3 -B scripts/platforms.py "$@"
}

# platform_arches: each row's arch, a line each, in the order of platforms.txt.
platform_arches() {
    platforms_py arches
}

# platform_field ARCH COLUMN: the COLUMN of ARCH's row, as the table holds it.
platform_field() {
    platforms_py field "$1" "$2"
}

# platform_carried ARCH: whether this Debian release carries musl for the row ARCH; where it
# does not, it says so.
platform_carried() {
    platforms_py carried "$1"
}

# platforms_carried: the rows whose musl this Debian release carries (their arch, a line each);
# of each other one it says so.
platforms_carried() {
    local arch
    for arch in $(platform_arches); do
        ! platform_carried "$arch" || echo "$arch"
    done
}

# platform_toolchains ARCH... [-- PURPOSE...]: makes sure of what the static programs for the
# rows ARCH need beyond every static build's (each architecture ARCH, and the rows' packages: its
# musl and cross compiler), and of each PURPOSE's packages (qemu, to run their tests), in one
# installation; fails, saying why, where any of it cannot be had.
platform_toolchains() {
    local arches=() packages=""
    while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
        arches+=("$1")
        packages+=$(platform_field "$1" packages | tr ',' '\n' | grep -vx -- -)$'\n' || true
        shift
    done
    [ "$#" -eq 0 ] || shift
    packages+=$(packages_for "$@")
    (
        # An architecture added here for packages that then cannot be had is taken away again:
        # dpkg is left as it was found.
        added=()
        # shellcheck disable=SC2317,SC2329 # run by the trap
        undo_architectures() {
            local status=$? arch
            [ "$status" -ne 0 ] || return 0
            for arch in "${added[@]}"; do
                if dpkg --remove-architecture "$arch" 2>/dev/null; then
                    echo "Removing the Debian architecture $arch again, as what it was added" \
                        "for cannot be had" >&2
                fi
            done
        }
        trap undo_architectures EXIT
        for arch in "${arches[@]}"; do
            known=$(dpkg --print-architecture; dpkg --print-foreign-architectures)
            require_architecture "$arch" || exit 1
            grep -qx -- "$arch" <<<"$known" || added+=("$arch")
        done
        # shellcheck disable=SC2086 # one package a word
        require_packages $packages
    )
}

# platforms_to_build PURPOSE...: the rows whose static programs can be built here (their arch, a
# line each), having made sure of what they need and of each PURPOSE's packages; all in one
# installation, or, where that fails, row by row, to find which cannot be had. Says of each row
# left out why. Where a row that this release carries cannot be had, the status is 1.
platforms_to_build() {
    local arch carried status=0
    mapfile -t carried < <(platforms_carried)
    if platform_toolchains "${carried[@]}" -- "$@"; then
        printf '%s\n' "${carried[@]}"
        return 0
    fi
    for arch in "${carried[@]}"; do
        if platform_toolchains "$arch" -- "$@"; then
            echo "$arch"
        else
            echo "the $arch toolchain cannot be had here, and what it builds is left out:" \
                "$(platform_field "$arch" packages | tr ',' ' ')" \
                "$(packages_for "$@" | paste -sd' ')" >&2
            status=1
        fi
    done
    return "$status"
}

# wine_carried: whether this Debian release carries Wine (scripts/debian-releases), by which the
# Windows program's suite runs; where it does not, it says so.
wine_carried() {
    [ "$(scripts/debian-release wine)" = no ] || return 0
    echo "Debian $(scripts/debian-release codename) carries no Wine: the Windows suite is left" \
        "out, and the Windows program is still built and packed" >&2
    return 1
}

# on_ci: whether this runs on CI (CI set, and not to false or 0), where a missing capability is
# a failure rather than a reason to skip.
on_ci() {
    case ${CI:-} in
    "" | false | 0) return 1 ;;
    *) return 0 ;;
    esac
}

# quietly COMMAND...: runs COMMAND with its output held back, and shows that output only if it
# fails.
quietly() {
    local output
    # The command outlives no run of its script: SIGTERM or SIGHUP ends the script at once, and
    # the command then gets SIGINT, as from Ctrl-C.
    if ! output=$(setpriv --pdeathsig INT "$@" 2>&1); then
        printf '%s\n' "$output" >&2
        echo "failed: $*" >&2
        exit 1
    fi
}
