# Sourced by the project's scripts.

# require_packages PACKAGE...: makes sure the named Debian packages are installed. As root it
# installs what is missing; otherwise it names the missing packages in one line and stops.
require_packages() {
    command -v dpkg-query >/dev/null 2>&1 || return 0 # not Debian: the build says what it lacks
    local missing=() package status
    for package in "$@"; do
        # read whole, then searched: grep -q in a pipe can leave the writer a SIGPIPE
        status=$(dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null) || true
        grep -qx 'install ok installed' <<<"$status" || missing+=("$package")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "console-banner needs these Debian packages: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq </dev/null >&2
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >&2
}

# require_packages_for PURPOSE...: the Debian packages that scripts/debian-packages lists for
# each PURPOSE, made sure of as require_packages does.
require_packages_for() {
    local packages=() purpose line line_words
    for purpose in "$@"; do
        line=$(grep -E "^$purpose +" scripts/debian-packages) || {
            echo "scripts/debian-packages lists no purpose $purpose" >&2
            exit 1
        }
        read -ra line_words <<<"$line"
        packages+=("${line_words[@]:1}")
    done
    require_packages "${packages[@]}"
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

# arm64_toolchain [PURPOSE...]: makes sure of what the static program for 64-bit Arm needs (the
# arm64 architecture, its musl and the cross compiler), and of each PURPOSE's packages (qemu, to
# run its tests); fails, saying why, where it cannot.
arm64_toolchain() {
    (require_architecture arm64 && require_packages_for arm64 "$@")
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
    if ! output=$("$@" 2>&1); then
        printf '%s\n' "$output" >&2
        echo "failed: $*" >&2
        exit 1
    fi
}
