#!/usr/bin/env bash
# package_lock.sh SOURCE_DIR WORK_DIR
# Runs scripts/package twice at once in one tree, against a stand-in cmake, cpack and fakeroot
# (and a dpkg that has every package), and fails unless the second, started while the first is
# configuring, refuses at once, saying that another is packing, and leaves the first one's
# packages alone; and the first then ends with status 0 and the packages of a lone run.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=stand_in_dpkg.sh # found beside this script
. "$(dirname "${BASH_SOURCE[0]}")/stand_in_dpkg.sh"
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin" "$work/tree"
cp -R "$source_dir/scripts" "$source_dir/CMakeLists.txt" "$source_dir/platforms.txt" "$work/tree/"
mkdir "$work/tree/cmake"
cp "$source_dir/cmake/preset-environment.txt" "$work/tree/cmake/"

# The first configuration of the default tree waits until $work/go is there, saying so by
# $work/configuring (written beside it, then renamed, so that it is read only once whole); cpack
# makes a package of its preset's name, naming the run that made it.
cat >"$work/bin/cmake" <<STUB
#!/usr/bin/env bash
if [ "\$1" = --preset ]; then
    mkdir -p "build/\$2/CMakeFiles/3.25.1"
    printf 'CMAKE_CACHE_%s_VERSION:INTERNAL=%s\n' MAJOR 3 MINOR 25 PATCH 1 >"build/\$2/CMakeCache.txt"
    echo "CMAKE_PROJECT_VERSION:STATIC=9.9.9" >>"build/\$2/CMakeCache.txt"
    echo 'set(CMAKE_CXX_COMPILER "/usr/bin/c++")' >"build/\$2/CMakeFiles/3.25.1/CMakeCXXCompiler.cmake"
fi
if [ "\$*" = "--preset default" ] && [ ! -e "$work/configuring" ]; then
    echo \$PPID >"$work/configuring.new"
    mv "$work/configuring.new" "$work/configuring"
    until [ -e "$work/go" ]; do sleep 0.1; done
fi
STUB
cat >"$work/bin/cpack" <<'STUB'
#!/usr/bin/env bash
mkdir -p build/packages
echo "made by $RUN" >"build/packages/$2.package"
STUB
cat >"$work/bin/fakeroot" <<'STUB'
#!/bin/sh
exec "$@"
STUB
stand_in_dpkg "$work/bin" "$source_dir"
cat >"$work/tree/scripts/build-information" <<'STUB'
#!/bin/sh
echo "a stand-in's build information"
STUB
chmod +x "$work/bin/"* "$work/tree/scripts/build-information"

package() {
    (cd "$work/tree" && PATH="$work/bin:$PATH" RUN=$1 SOURCE_DATE_EPOCH=1 scripts/package \
        </dev/null)
}
failures=0
fail() {
    echo "$1" >&2
    failures=$((failures + 1))
}

package first >"$work/first.log" 2>&1 &
first=$!
# Each wait is for its event, bounded far beyond what any machine takes.
for ((waited = 0; waited < 3000; waited++)); do
    [ ! -e "$work/configuring" ] || break
    sleep 0.1
done
if [ ! -e "$work/configuring" ]; then
    fail "the first scripts/package never began to configure:"
    cat "$work/first.log" >&2
    kill "$first" 2>/dev/null || true
    exit 1
fi

second=0
package second >"$work/second.log" 2>&1 || second=$?
if [ "$second" -eq 0 ]; then
    fail "a second scripts/package, while the first packed, ended with status 0"
fi
grep -q "another scripts/package is packing in this tree" "$work/second.log" ||
    fail "a second scripts/package did not say that another is packing: $(cat "$work/second.log")"
if grep -rqs "made by second" "$work/tree/build/packages"; then
    fail "a second scripts/package made packages while the first packed"
fi

touch "$work/go"
status=0
wait "$first" || status=$?
[ "$status" -eq 0 ] || fail "the first scripts/package failed (status $status): $(cat "$work/first.log")"
made=$(cd "$work/tree/build/packages" && grep -l "made by first" -- *.package | LC_ALL=C sort |
    paste -sd' ')
# The Debian package, the zip, and a tarball and a Debian package for each row that this release
# carries (the first row's Debian package is the machine's own).
lone=$(cd "$work/tree" && bash -c '. scripts/packages.sh && echo deb windows &&
    for arch in $(platforms_carried 2>/dev/null); do
        platform_field "$arch" preset
        deb=$(platform_field "$arch" deb)
        [ "$deb" = - ] || echo "$deb"
    done' |
    xargs printf '%s.package\n' | LC_ALL=C sort | paste -sd' ')
[ "$made" = "$lone" ] ||
    fail "the first scripts/package made $made, not the packages of a lone run alone: $lone"
grep -rqs "made by second" "$work/tree/build/packages" &&
    fail "the packages hold one that the second scripts/package made"

[ "$failures" -ne 0 ] || rm -rf "$work"
exit $((failures != 0))
