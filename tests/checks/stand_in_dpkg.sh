# shellcheck shell=bash
# Sourced by the checks that run the project's scripts against stand-ins.

# stand_in_dpkg FOLDER SOURCE_DIR: a dpkg-query and a dpkg in FOLDER for which every package is
# installed, the machine's architecture is that of the first row of SOURCE_DIR's platforms.txt,
# and the packages of every other architecture that it names can be had.
stand_in_dpkg() {
    local arches native foreign
    arches=$(cd "$2" && python3 -B scripts/platforms.py arches)
    native=$(head -n 1 <<<"$arches")
    foreign=$(tail -n +2 <<<"$arches" | paste -sd' ')
    cat >"$1/dpkg-query" <<'STUB'
#!/bin/sh
echo 'install ok installed'
STUB
    cat >"$1/dpkg" <<STUB
#!/bin/sh
case \$1 in
--print-architecture) echo $native ;;
--print-foreign-architectures) printf '%s\\n' $foreign ;;
esac
STUB
    chmod +x "$1/dpkg-query" "$1/dpkg"
}
