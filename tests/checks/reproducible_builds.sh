#!/usr/bin/env bash
# reproducible_builds.sh SOURCE_DIR WORK_DIR VERSION PYTHON
# Makes the release twice with scripts/package, from two copies of SOURCE_DIR in folders of
# different names and depths, under different umasks, time zones and locales, at different times and
# by different users, and fails unless the two give byte-identical programs and packages, and
# the same SHA256SUMS but for the source tarball (below); SHA256SUMS names exactly the packages,
# in byte order; and root owns every member of
# every package, and every program in a package is stripped, of .comment too on ELF (shipped.py, run
# by PYTHON); and the build-information file among them names this machine's release, the
# versions installed of what made them and the LLVM whose lld linked them (build_information.py),
# which the check prints. Each packaged program, as built
# before it was stripped, must be byte for byte the program that the suite of its kind tested in
# SOURCE_DIR/build/ (scripts/test runs those suites first, and none of them may have written into
# the source), and wherever such a tested program exists, its package (of VERSION) must have been
# made. The first copy is packed as the release recipe packs, in a tagged clone with no
# SOURCE_DATE_EPOCH, and every time stamp in every package of both must be the commit's. A copy
# unpacked inside another git repository, as a source tarball is, must refuse to pack without
# SOURCE_DATE_EPOCH rather than take that repository's time. The first copy's release holds its
# source tarball, the same from another clone whose git is set to change modes and line ends
# (scripts/source-tarball); the second copy is that tarball unpacked, where there is no git,
# and its release is the first's but for the tarball; unpacked again, plain CMake builds it and
# passes every test. The release holds the packages that
# the README's install table names for this Debian release (release_contents.py, shown to fail on
# a release that lacks one). The first copy is signed with a key that the check makes, and the
# signatures must hold as gpgv and uscan check them (release_signatures.py); the second, not
# signed, must say so. A clone with a change not
# committed, a file never added, or a tag that is not v<VERSION> must refuse to pack at all, naming
# it.
set -euo pipefail
source_dir=$1
work=$2
version=$3
python=$4
checks=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
shipped=$checks/shipped.py
export LC_ALL=C # the tools' words are read in the C locale, whatever the caller's
# Both copies take the same time, as two rebuilds of one commit do.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null ||
    echo 1700000000)}

# take_away_packer_home FOLDER: the folder made in /tmp for the second packer, with the tmpfs
# mounted on it, taken away where it is such a folder of root's, neither a link nor another
# user's. What a killed run left is named by its record in the work folder, which is this
# run's own.
take_away_packer_home() {
    if [[ $1 =~ ^/tmp/console-banner-packer\.[A-Za-z0-9]{10}$ ]] && [ ! -L "$1" ] &&
        [ -d "$1" ] && [ "$(stat -c %u "$1")" -eq 0 ]; then
        while mountpoint -q "$1"; do umount -l "$1"; done
        rm -rf "$1"
    fi
}
take_away_packer_home "$(cat "$work/packer-home" 2>/dev/null || true)"
# The keyrings in /tmp that a killed run's signing left, each named by its record in the work
# folder (release_signatures.py's, and scripts/sign-release's in the first copy's build/).
if [ -d "$work" ]; then
    find "$work" -name signing-keyring -type f -print0 |
        while IFS= read -r -d '' record; do
            (cd "$source_dir" && . scripts/packages.sh && take_away_keyring "$(cat "$record")")
        done
fi
rm -rf "$work"
# The suites before this one ran every check against the source: none of them may have written
# into it (Python's __pycache__, say), or a release packed from it would refuse the tree.
written=$(find "$source_dir/tests" "$source_dir/scripts" -name __pycache__)
if [ -n "$written" ]; then
    echo "the checks wrote into the source: $written" >&2
    exit 1
fi
# copy_source DESTINATION: the source as a tarball holds it, without its build trees and history.
copy_source() {
    mkdir -p "$1"
    tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$1" -xf -
}

status=0
# A tarball inside another repository, whose last commit is not this source's: a packaging
# repository that commits the source, so that only its not being the clone's top tells.
outer=$work/packaging-repository
copy_source "$outer/console-banner"
git -C "$outer" init -q
git -C "$outer" add -A
git -C "$outer" -c user.name=packager -c user.email=packager@example.invalid \
    commit -q -m "a packaging repository's own commit, of the source too"
if refusal=$(cd "$outer/console-banner" &&
    env -u SOURCE_DATE_EPOCH LC_ALL=C.UTF-8 scripts/package 2>&1); then
    echo "scripts/package, in a source tarball inside another repository, took that" \
        "repository's time rather than asking for SOURCE_DATE_EPOCH" >&2
    status=1
elif [[ $refusal != *"not the top of a git clone"*"set SOURCE_DATE_EPOCH"* ]]; then
    echo "scripts/package, in a source tarball inside another repository, failed:" >&2
    echo "$refusal" >&2
    status=1
fi
rm -rf "$outer"
# A clone with a change not committed: packed, it would carry the last commit's time but other
# bytes. It must refuse at once, naming the change, rather than pack.
dirty=$work/uncommitted/console-banner
copy_source "$dirty"
git -C "$dirty" init -q
git -C "$dirty" add -A
git -C "$dirty" -c user.name=developer -c user.email=developer@example.invalid \
    commit -q -m "the release"
# refuses WHAT WORDS...: scripts/package, in the clone, refuses at once (before it builds), saying
# each of WORDS.
refuses() {
    local what=$1 refusal word
    shift
    rm -rf "$dirty/build"
    if refusal=$(cd "$dirty" && env -u SOURCE_DATE_EPOCH scripts/package 2>&1); then
        echo "scripts/package packed a tree with $what" >&2
        status=1
        return
    fi
    for word in "$@"; do
        if [[ $refusal != *"$word"* ]] || [ -e "$dirty/build" ]; then
            echo "scripts/package, in a tree with $what, did not refuse at once, saying" \
                "\"$word\":" >&2
            echo "$refusal" >&2
            status=1
            return
        fi
    done
}
echo "- a change not yet committed" >>"$dirty/CHANGELOG.md"
refuses "a change not committed" "not committed" CHANGELOG.md
git -C "$dirty" checkout -q -- CHANGELOG.md
# A file that git does not ignore, never added (a user's own presets, say).
echo '{}' >"$dirty/CMakeUserPresets.json"
refuses "a file never committed" "not committed" CMakeUserPresets.json
rm "$dirty/CMakeUserPresets.json"
# A release tag that is not the version: another version altogether, and the next patch release,
# which differs in its last number alone.
git -C "$dirty" tag v0.0.1
refuses "a tag that is not its version" v0.0.1 "the version $version"
git -C "$dirty" tag -d v0.0.1 >/dev/null
next_patch=${version%.*}.$((${version##*.} + 1))
git -C "$dirty" tag "v$next_patch"
refuses "a tag of the next patch release" "v$next_patch" "the version $version"
rm -rf "$work/uncommitted"

copies=("$work/ä b/console-banner" "$work/second/copy/elsewhere")
umasks=(022 077)
zones=(UTC Pacific/Kiritimati)
# The first copy, in a folder whose name is not ASCII, is packed in the C locale, where CPack
# could not read that name; the second's collation is not byte order: en_US.UTF-8 sorts "_"
# among the letters.
locales=(C en_US.UTF-8)
# The list is read whole before it is searched: grep -q would leave at its first match, and
# under pipefail the SIGPIPE that locale can then get would read as the locale missing.
if ! grep -qx en_US.utf8 <<<"$(locale -a)"; then
    echo "no locale en_US.UTF-8 to pack in (Debian: locales-all)" >&2
    exit 1
fi
# The second copy is packed by another user than the first. As root, where fakeroot changes
# nothing, that is nobody, in a folder of its own that nobody can reach.
packers=("" "")
if [ "$(id -u)" -eq 0 ]; then
    # Under /tmp, which nobody can reach, whatever TMPDIR says (a user's own, with libpam-tmpdir).
    # mktemp makes it anew, under a name that no one can foretell, following no link: what
    # another user made in /tmp neither fails nor changes it. Its name is recorded in the work
    # folder, for the next run to take away what a killed one left; it goes when the check
    # ends, however it ends.
    mkdir -p "$work"
    nobody_home=
    trap 'take_away_packer_home "$nobody_home"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    nobody_home=$(mktemp -d /tmp/console-banner-packer.XXXXXXXXXX)
    echo "$nobody_home" >"$work/packer-home"
    chmod 755 "$nobody_home"
    # The second copy is packed on another file system than the first, a tmpfs of its own: no
    # byte of a package may follow the file system it was staged on.
    if ! mounted=$(mount -t tmpfs -o mode=755,size=4g console-banner-packer "$nobody_home" 2>&1)
    then
        echo "no tmpfs could be mounted for the second copy ($mounted): both are packed on" \
            "one file system" >&2
        case ${CI:-} in
        "" | false | 0) ;;
        *) exit 1 ;; # on CI, a missing capability fails
        esac
    fi
    copies[1]="$nobody_home/second/copy/elsewhere"
    packers[1]="setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=$nobody_home"
else
    echo "as a user, who cannot mount a file system, both copies are packed on one file" \
        "system; as root the second is packed on a tmpfs" >&2
fi
# The first copy is packed as the release recipe packs it: in a clone of a commit of that time,
# tagged with the version, given no SOURCE_DATE_EPOCH, and holding what git ignores (an old build/
# of its own), which changes nothing. The second is given SOURCE_DATE_EPOCH, as a distribution's
# build of a source tarball is.
dates=("" "SOURCE_DATE_EPOCH=$epoch")
# The second copy is packed where x86_64-w64-mingw32-g++, an alternative, is the posix variant,
# as an administrator may choose: the Windows program is the win32 variant's all the same.
posix_mingw=${copies[1]%/copy/elsewhere}/posix-mingw
mkdir -p "$posix_mingw"
for tool in g++ c++ gcc; do
    if [ ! -x "/usr/bin/x86_64-w64-mingw32-$tool-posix" ]; then
        echo "no /usr/bin/x86_64-w64-mingw32-$tool-posix to pack with (Debian:" \
            "g++-mingw-w64-x86-64)" >&2
        exit 1
    fi
    ln -s "/usr/bin/x86_64-w64-mingw32-$tool-posix" "$posix_mingw/x86_64-w64-mingw32-$tool"
done
paths=("PATH=$PATH" "PATH=$posix_mingw:$PATH")
source_tarball=console-banner-$version.tar.gz
# The first copy is signed, with a release key that this check makes; the second is not, and
# must say so.
keys=$work/keys
"$python" -B "$checks/release_signatures.py" make-key "$keys" "$epoch"
signing=(--signing-key "$keys/secret-subkeys.asc")
for i in 0 1; do
    copy=${copies[$i]}
    if [ "$i" -eq 0 ]; then
        copy_source "$copy"
        git -C "$copy" init -q
        git -C "$copy" add -A
        GIT_COMMITTER_DATE="@$epoch +0000" git -C "$copy" -c user.name=developer \
            -c user.email=developer@example.invalid commit -q --date="@$epoch +0000" -m release
        git -C "$copy" tag "v$version"
        mkdir "$copy/build"
        echo "an earlier build's" >"$copy/build/left-behind"
    else
        # The second copy is the first's source tarball, unpacked where there is no git.
        mkdir -p "$copy"
        tar -C "$copy" --strip-components=1 -xzf "${copies[0]}/build/packages/$source_tarball"
    fi
    [ -z "${packers[$i]}" ] || chown -R nobody:nogroup "${copy%/copy/elsewhere}"
    # shellcheck disable=SC2086 # the packer and the date are commands and their words
    (cd "$copy" && umask "${umasks[$i]}" &&
        env -u SOURCE_DATE_EPOCH ${dates[$i]} TZ=${zones[$i]} LC_ALL=${locales[$i]} \
            "${paths[$i]}" ${packers[$i]} scripts/package "${signing[@]}" >/dev/null \
            2>"$work/package-$i.log") || {
        cat "$work/package-$i.log" >&2
        exit 1
    }
    cat "$work/package-$i.log" >&2
    signing=()
done
if ! grep -q "the release is not signed" "$work/package-1.log"; then
    echo "scripts/package, given no signing key, did not say that the release is not signed" >&2
    status=1
fi

cd "${copies[0]}/build"
# Each package tree's program, the tested tree whose program it must be, and the package made of
# it: the Debian package's, each row's of platforms.txt (arches) and its Debian package's, and
# the Windows program's.
packed=(default/console-banner)
tested=(dev/console-banner)
packages=("console-banner_${version}_$(dpkg --print-architecture).deb")
arches=("")
# platform FUNCTION ARGUMENT...: a function of scripts/packages.sh, run in the source.
platform() {
    (cd "$source_dir" && bash -c '. scripts/packages.sh && "$@"' platform "$@")
}
for arch in $(platform platform_arches); do
    preset=$(platform platform_field "$arch" preset)
    packed+=("package-$preset/console-banner")
    tested+=("$preset/console-banner")
    processor=$(platform platform_field "$arch" processor)
    packages+=("console-banner-$version-$processor-linux-static.tar.gz")
    arches+=("$arch")
    deb=$(platform platform_field "$arch" deb)
    [ "$deb" != - ] || continue
    packed+=("package-$deb/console-banner")
    tested+=("$deb/console-banner")
    packages+=("console-banner_${version}_$arch.deb")
    arches+=("")
done
packed+=(package-windows/console-banner.exe)
tested+=(windows/console-banner.exe)
packages+=("console-banner-$version-win64.zip")
arches+=("")
# The first copy's release holds its source tarball, and the second's, made from that tarball,
# holds all the rest, each package the same: its SHA256SUMS is the first's without the tarball.
if [ ! -e "packages/$source_tarball" ] ||
    [ -e "${copies[1]}/build/packages/$source_tarball" ]; then
    echo "the release of the clone holds no packages/$source_tarball, or the release of that" \
        "tarball, where there is no git, holds one too" >&2
    status=1
fi
if ! diff <(grep -v -- "  $source_tarball\$" packages/SHA256SUMS) \
    "${copies[1]}/build/packages/SHA256SUMS" >&2; then
    echo "the release made from the source tarball is not the clone's, its tarball aside" >&2
    status=1
fi
# The source tarball is the same from another clone of the commit, made by another user's git
# whose configuration would change the modes and line ends of what git archive writes.
other_clone=$work/other-clone
git_home=$work/other-clone-home
mkdir -p "$git_home"
printf '[tar]\n\tumask = 0\n[core]\n\tautocrlf = true\n[safe]\n\tdirectory = *\n' \
    >"$git_home/.gitconfig"
git clone -q --no-local "${copies[0]}" "$other_clone"
(cd "$other_clone" && umask 077 && HOME=$git_home XDG_CONFIG_HOME=$git_home \
    scripts/source-tarball "$work/other-clone-tarball" >/dev/null)
if cmp "packages/$source_tarball" "$work/other-clone-tarball/$source_tarball" >&2; then
    echo "$source_tarball: the same from another clone"
else
    echo "$source_tarball: another clone of the commit made other bytes" >&2
    status=1
fi
# The source tarball, unpacked where there is no git, builds and passes every test by plain
# CMake, as a distribution's packager builds it.
plain=$work/plain-cmake
mkdir -p "$plain"
tar -C "$plain" -xzf "packages/$source_tarball"
if (cd "$plain" && cmake -S "console-banner-$version" -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build build --parallel 4 && ctest --test-dir build --parallel 4 --output-on-failure) \
    >"$work/plain-cmake.log" 2>&1; then
    echo "$source_tarball: built and tested by plain CMake where there is no git:" \
        "$(grep -o '[0-9]*% tests passed.*' "$work/plain-cmake.log")"
else
    tail -n 40 "$work/plain-cmake.log" >&2
    echo "$source_tarball, unpacked where there is no git, did not build and pass its tests by" \
        "plain CMake" >&2
    status=1
fi
# signed_only FILE: whether FILE is made by the signing alone, which the second copy lacks: a
# signature, or the apt repository's index.
signed_only() {
    case ${1##*/} in *.asc | Packages | Packages.gz | Release | InRelease) return 0 ;; esac
    return 1
}
for file in "${packed[@]}" packages/*; do
    if [ "$file" = "packages/$source_tarball" ] || [ "$file" = packages/SHA256SUMS ] ||
        signed_only "$file"; then
        continue # compared above, or of the signing alone, checked below
    elif [ ! -e "$file" ] && [ ! -e "${copies[1]}/build/$file" ]; then
        echo "$file: made by neither copy, as scripts/package said" >&2
    elif cmp -s "$file" "${copies[1]}/build/$file"; then
        echo "$file: identical, sha256 $(sha256sum <"$file" | cut -d' ' -f1)"
    else
        echo "$file: the two differ:" >&2
        cmp -l "$file" "${copies[1]}/build/$file" | head -5 >&2 || true
        status=1
    fi
done
first_made=$(cd packages && for file in *; do
    [ "$file" = "$source_tarball" ] || signed_only "$file" || echo "$file"
done)
if [ "$first_made" != "$(ls "${copies[1]}/build/packages")" ]; then
    echo "the two made different packages, the source tarball aside: $first_made" \
        "and $(ls "${copies[1]}/build/packages")" >&2
    status=1
fi
(cd packages && sha256sum --quiet -c SHA256SUMS) || status=1
listed=$(awk '{ print $2 }' packages/SHA256SUMS)
made=$(for file in packages/*; do
    [ "$file" = packages/SHA256SUMS ] || signed_only "$file" || echo "${file#packages/}"
done | sort)
if [ "$(sort <<<"$listed")" != "$made" ]; then
    echo "SHA256SUMS lists $(paste -sd' ' <<<"$listed"), but the packages are" \
        "$(paste -sd' ' <<<"$made")" >&2
    status=1
fi
for copy in "${copies[@]}"; do
    order=$(awk '{ print $2 }' "$copy/build/packages/SHA256SUMS")
    if [ "$order" != "$(sort <<<"$order")" ]; then
        echo "$copy/build/packages/SHA256SUMS lists the packages as $(paste -sd' ' <<<"$order"), not in" \
            "byte order" >&2
        status=1
    fi
done
# The signatures, as gpgv and uscan verify them.
"$python" -B "$checks/release_signatures.py" check "$keys" packages "$source_dir" "$epoch" ||
    status=1
# The build-information file names this machine's release and the versions installed.
buildinfo=(packages/*.buildinfo)
if [ "${#buildinfo[@]}" -ne 1 ] || [ ! -e "${buildinfo[0]}" ]; then
    echo "not one build-information file among the packages, but: ${buildinfo[*]}" >&2
    status=1
else
    packed_arches=()
    for i in "${!packages[@]}"; do
        [ -z "${arches[$i]}" ] || [ ! -e "packages/${packages[$i]}" ] ||
            packed_arches+=("${arches[$i]}")
    done
    "$python" -B "$checks/build_information.py" "${buildinfo[0]}" "$epoch" "${packed_arches[@]}" ||
        status=1
    # Which LLVM the release was linked by, said here as the build-information file says it.
    echo "linked by $(sed -n '/^Build-Linkers:$/{n;s/^ *//p}' "${buildinfo[0]}")"
fi
# Root owns every member of each copy's packages, every program in them is stripped, and every
# time stamp in them is the commit's time.
for copy in "${copies[@]}"; do
    "$python" -B "$shipped" --epoch "$epoch" "$copy"/build/packages/*.{deb,tar.gz,zip} || status=1
done
# Where a kind of program was tested, its package is made: only a row's of platforms.txt may be
# missing, and then neither copy made it, because its toolchain cannot be had here, or this
# release carries no musl for it.
for i in "${!packed[@]}"; do
    if [ -e "$source_dir/build/${tested[$i]}" ] && [ ! -e "packages/${packages[$i]}" ]; then
        echo "build/${tested[$i]} was tested, but no ${packages[$i]} was made" >&2
        status=1
    fi
    [ -e "${packed[$i]}" ] || continue
    if [ "${tested[$i]}" = windows/console-banner.exe ] &&
        [ "$("$source_dir/scripts/debian-release" wine)" = no ]; then
        echo "${packed[$i]}: not tested, as this Debian release carries no Wine to run it"
    elif [ ! -e "$source_dir/build/${tested[$i]}" ]; then
        echo "${packed[$i]}: no tested program to compare it with: run its suite first" >&2
        status=1
    elif cmp -s "${packed[$i]}" "$source_dir/build/${tested[$i]}"; then
        echo "${packed[$i]}: the program build/${tested[$i]} was tested as"
    else
        echo "${packed[$i]}: not the program build/${tested[$i]} was tested as" >&2
        status=1
    fi
done
# The release holds what the README's install table says a release made on this Debian release
# holds: the table as committed, not the rows that the table's reader gave scripts/package. So
# that the check is seen to fail, a release as a reader that drops a row makes it: the same, but
# for its first tarball, which the check must name; and one with a tarball besides.
release=$("$source_dir/scripts/debian-release" number)
contents=("$python" -B "$checks/release_contents.py")
readme=("$source_dir/README.md" "$release" "$version" "$(dpkg --print-architecture)")
"${contents[@]}" packages/SHA256SUMS "${readme[@]}" || status=1
dropped=$(grep -m 1 -- '-linux-static\.tar\.gz$' packages/SHA256SUMS) || dropped=
grep -vxF -- "$dropped" packages/SHA256SUMS >"$work/dropped-row-SHA256SUMS" || true
if [ -z "$dropped" ]; then
    echo "the release holds no static program's tarball" >&2
    status=1
elif said=$("${contents[@]}" "$work/dropped-row-SHA256SUMS" "${readme[@]}" 2>&1) ||
    [[ $said != *"it lacks ${dropped##* }"* ]]; then
    echo "a release without ${dropped##* }, as a reader that drops its row makes it, passed" \
        "release_contents.py, which said: $said" >&2
    status=1
fi
# And one package too many, of a processor that the table does not name (as a reader that
# makes a row of its own would add it): the check must name it.
extra=console-banner-$version-vax-linux-static.tar.gz
{
    cat packages/SHA256SUMS
    echo "$(printf '0%.0s' {1..64})  $extra"
} >"$work/extra-row-SHA256SUMS"
if said=$("${contents[@]}" "$work/extra-row-SHA256SUMS" "${readme[@]}" 2>&1) ||
    [[ $said != *"it holds, besides, $extra"* ]]; then
    echo "a release with $extra besides passed release_contents.py, which said: $said" >&2
    status=1
fi
[ "$status" -ne 0 ] || rm -rf "$work"
exit "$status"
