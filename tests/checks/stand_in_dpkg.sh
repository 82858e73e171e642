# shellcheck shell=bash
# Sourced by the checks that run the project's scripts against stand-ins.

# stand_in_dpkg FOLDER SOURCE_DIR: a dpkg-query and a dpkg in FOLDER for which every package is
# installed, the machine is amd64, and the packages of every other architecture that
# SOURCE_DIR's platforms.txt names can be had.
stand_in_dpkg() {
    local foreign
    foreign=$(cd "$2" && python3 -B scripts/platforms.py arches | grep -vx amd64 | paste -sd' ')
    cat >"$1/dpkg-query" <<'STUB'
#!/bin/sh
echo 'install ok installed'
STUB
    cat >"$1/dpkg" <<STUB
#!/bin/sh
case \$1 in
--print-architecture) echo amd64 ;;
--print-foreign-architectures) printf '%s\\n' $foreign ;;
esac
STUB
    chmod +x "$1/dpkg-query" "$1/dpkg"
}
