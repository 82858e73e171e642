# shellcheck shell=bash
# Sourced by the checks that run the project's scripts against stand-ins.

# stand_in_dpkg FOLDER: a dpkg-query and a dpkg in FOLDER for which every package is installed,
# the machine is amd64, and arm64 packages can be had.
stand_in_dpkg() {
    cat >"$1/dpkg-query" <<'STUB'
#!/bin/sh
echo 'install ok installed'
STUB
    cat >"$1/dpkg" <<'STUB'
#!/bin/sh
case $1 in
--print-architecture) echo amd64 ;;
--print-foreign-architectures) echo arm64 ;;
esac
STUB
    chmod +x "$1/dpkg-query" "$1/dpkg"
}
