#!/usr/bin/env bash
# debian_releases.sh SOURCE_DIR WORK_DIR BUILD_DIR
# scripts/debian-release, the reader of scripts/debian-releases, on a copy of the scripts: each
# release's every column, by code name and by number alike, sid and unstable being the newest; a
# column, a release or a row short of a column refused, naming it; packages_for naming LLVM's
# packages of the release's version (lld-LLVM as lld-19); platforms.py taking its releases from
# it; a made-up release added in one line (Debian 15, after the newest of today's), and what the
# writer writes from it; and this machine's row as apt finds its release: Wine carried or not,
# and the LLVM named. Then all of it again, the writer's documents and the checks of BUILD_DIR
# that read the release (the Debian package's, the build information's), with this machine
# taken for a release it is not (below): forky released as Debian 14, and a made-up Debian 15 in
# testing and released.
# debian_releases.sh --as NUMBER CODENAME SOURCE_DIR WORK_DIR BUILD_DIR REAL_SOURCE_DIR: the
# same, on the copy SOURCE_DIR of REAL_SOURCE_DIR, where this machine's os-release says NUMBER
# and CODENAME (run so by this check, in a mount namespace of its own).
set -euo pipefail
as=()
if [ "$1" = --as ]; then
    as=("$2" "$3")
    shift 3
fi
source_dir=$1
work=$2
build_dir=$3
real_source=${4:-}
rm -rf "$work"
mkdir -p "$work/tree"
cp -R "$source_dir/scripts" "$work/tree/"
reader=$work/tree/scripts/debian-release
failures=0
fail() {
    echo "$1" >&2
    failures=$((failures + 1))
}
# expect_refused WHAT WORDS COMMAND...: COMMAND fails, saying WORDS.
expect_refused() {
    local what=$1 words=$2 said status=0
    shift 2
    said=$("$@" 2>&1) || status=$?
    if [ "$status" -eq 0 ] || [[ $said != *"$words"* ]]; then
        fail "$what: not refused saying \"$words\" (status $status: $said)"
    fi
}

# Every release and column, by code name and by number alike.
mapfile -t releases < <("$reader" --list)
[ "${#releases[@]}" -ge 2 ] || fail "--list gives ${#releases[@]} releases"
for entry in "${releases[@]}"; do
    read -r number codename <<<"$entry"
    for column in number codename llvm wine testing hardening; do
        by_name=$("$reader" --release "$codename" "$column") || fail "$codename $column failed"
        by_number=$("$reader" --release "$number" "$column") || fail "$number $column failed"
        if [ -z "$by_name" ] || [ "$by_name" != "$by_number" ]; then
            fail "$column of $codename is \"$by_name\", of $number \"$by_number\""
        fi
    done
    [ "$("$reader" --release "$codename" number)" = "$number" ] || fail "$codename's number"
    case $("$reader" --release "$codename" wine) in yes | no) ;; *) fail "$codename's wine" ;; esac
    case $("$reader" --release "$codename" testing) in
    yes | no) ;;
    *) fail "$codename's testing" ;;
    esac
done
newest=$(tail -n 1 <<<"$(printf '%s\n' "${releases[@]}")")
for name in sid unstable; do
    [ "$("$reader" --release "$name" number 2>&1)" = "${newest%% *}" ] ||
        fail "$name is not the newest release, ${newest#* }"
done
# A new release is one line of the table, and scripts/platforms.py write: a made-up release in
# testing after the newest (Debian 15, duke, after today's), added to a copy, is read by number
# and name, known to platforms.py, and named by the README that the writer writes, which it then
# finds as the table gives it.
next=$work/next
mkdir -p "$next"
cp -R "$source_dir/scripts" "$source_dir/platforms.txt" "$source_dir/README.md" \
    "$source_dir/CMakePresets.json" "$next/"
added=$((${newest%% *} + 1))
for added_name in duke berg; do
    ! grep -q "^[0-9]* *$added_name " "$next/scripts/debian-releases" || continue
    break
done
echo "$added $added_name 22 no yes stack,cfi,branch" >>"$next/scripts/debian-releases"
[ "$("$next/scripts/debian-release" --release "$added_name" number 2>&1)" = "$added" ] ||
    fail "a Debian $added added to the table is not read by its code name"
if ! said=$(python3 -B "$next/scripts/platforms.py" write "$next/platforms.txt" \
    "$next/CMakePresets.json" "$next/README.md" 2>&1) ||
    ! said=$(python3 -B "$next/scripts/platforms.py" write --check "$next/platforms.txt" \
        "$next/CMakePresets.json" "$next/README.md" 2>&1); then
    fail "with a Debian $added added to the table, scripts/platforms.py write failed: $said"
fi
grep -q "or Debian $added ($added_name, still in testing)" <<<"$(tr '\n' ' ' <"$next/README.md")" ||
    fail "with a Debian $added added, the README that scripts/platforms.py write writes does not
name it: $(grep -A 1 '^On Debian' "$next/README.md")"
expect_refused "a column the table lacks" "no column colour" "$reader" colour
expect_refused "a release the table lacks" "has no Debian release potato" \
    "$reader" --release potato llvm

# A row short of a column, named.
sed -i '$ s/ *[^ ]*$//' "$work/tree/scripts/debian-releases"
short=$(tail -n 1 "$work/tree/scripts/debian-releases")
read -r short_number _ <<<"$short"
expect_refused "a row short of a column" "\"$short\" has 5 columns, not 6" \
    "$reader" --release "$short_number" llvm
cp "$source_dir/scripts/debian-releases" "$work/tree/scripts/"

# packages_for names LLVM's packages of the release's version; platforms.py knows the releases.
llvm=$("$reader" llvm)
packages=$(cd "$work/tree" && bash -c '. scripts/packages.sh && packages_for static clang')
grep -qx "lld-$llvm" <<<"$packages" || fail "packages_for static gives no lld-$llvm: $packages"
! grep -q -- '-LLVM$' <<<"$packages" || fail "packages_for leaves -LLVM unnamed: $packages"
known=$(cd "$source_dir" && python3 -B -c 'import sys; sys.path.insert(0, "scripts")
import platforms; print(" ".join(platforms.DEBIAN_RELEASES))')
[ "$known" = "$(cut -d' ' -f1 <<<"$(printf '%s\n' "${releases[@]}")" | paste -sd' ')" ] ||
    fail "platforms.py knows the releases $known"

# This machine's release, as the table gives it, is what apt finds here: Wine where the table says
# it carries Wine, and none where it says not; and the LLVM it names. A release the table names
# wrongly would leave the Windows suite out without a word, or build with another LLVM.
wanted=(wine "clang-$llvm" "lld-$llvm" "clang-tidy-$llvm" "clang-format-$llvm")
# apt's candidates, asked once: "NAME VERSION" of each package it has one of.
candidates=$(LC_ALL=C apt-cache policy "${wanted[@]}" 2>/dev/null | awk '
    /^[^ ].*:$/ { name = substr($0, 1, length($0) - 1) }
    /^  Candidate: / && $2 != "(none)" { print name, $2 }')
candidate() {
    awk -v name="$1" '$1 == name { print $2 }' <<<"$candidates"
}
if ! compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null; then
    case ${CI:-} in
    "" | false | 0) echo "apt has no package lists here (apt-get update): the table's row for" \
        "this release is not checked against them" ;;
    *) fail "On CI, every check runs, but apt has no package lists here (apt-get update)" ;;
    esac
else
    this=$("$reader" codename)
    wine=$("$reader" wine)
    if [ -n "$(candidate wine)" ] && [ "$wine" = no ]; then
        fail "the table says Debian $this carries no Wine, but apt has wine $(candidate wine)"
    elif [ -z "$(candidate wine)" ] && [ "$wine" = yes ]; then
        fail "the table says Debian $this carries Wine, but apt has no wine"
    fi
    for package in "clang-$llvm" "lld-$llvm" "clang-tidy-$llvm" "clang-format-$llvm"; do
        [ -n "$(candidate "$package")" ] ||
            fail "the table names LLVM $llvm for Debian $this, but apt has no $package"
    done
fi

# This machine taken for a release it is not, as a machine of a new release would be: its
# os-release says what that release's does, bound over /etc/os-release in a mount namespace of
# the check's own (a user namespace's, whose mounts never reach the machine's); and the
# release's line in a copy of the table, followed by a later one, takes this machine's LLVM, Wine
# and hardening, which apt and hardening-check find here. Then, with the copy's scripts and
# checks, this check, scripts/platforms.py write --check of the copy's documents, and BUILD_DIR's
# checks of the Debian package and of the build information (each as CTest runs it, in a work
# folder of this check's) must pass, and scripts/debian-release must name that release. A
# release read from os-release by a rule of its own, or a fact of one release written into a
# check, fails here.
if [ "${#as[@]}" -ne 0 ]; then
    said="$("$reader" number) $("$reader" codename)"
    [ "$said" = "${as[*]}" ] || fail "taken for Debian ${as[*]}, the machine is read as $said"
    if ! said=$(python3 -B "$source_dir/scripts/platforms.py" write --check \
        "$source_dir/platforms.txt" "$source_dir/CMakePresets.json" "$source_dir/README.md" 2>&1)
    then
        fail "taken for Debian ${as[*]}, scripts/platforms.py write --check fails: $said"
    fi
    for test in debian_package build_information_instances; do
        # The test's command as CTest has it, the real source's scripts and checks (and the
        # folder itself) replaced by the copy's, and its work folder (the argument of --work-dir, or its last) by one of this check's.
        mapfile -t command < <(ctest --test-dir "$build_dir" --show-only=json-v1 -R "^$test\$" |
            python3 -B -c 'import json, sys
source, copy, work = sys.argv[1:]
tests = json.load(sys.stdin)["tests"]
def copied(word):
    held = word == source or any(word.startswith(f"{source}/{name}/") for name in ("scripts", "tests"))
    return copy + word[len(source):] if held else word
command = [copied(word) for word in tests[0]["command"]] if tests else []
at = command.index("--work-dir") + 1 if "--work-dir" in command else len(command) - 1
for word in command[:at] + [work] + command[at + 1:] if command else []:
    print(word)' "$real_source" "$source_dir" "$work/$test")
        if [ "${#command[@]}" -eq 0 ]; then
            fail "taken for Debian ${as[*]}, $build_dir has no test $test"
        elif ! said=$("${command[@]}" 2>&1); then
            fail "taken for Debian ${as[*]}, $test fails: $said"
        fi
    done
else
    mine="$("$reader" llvm) $("$reader" wine) $("$reader" hardening)"
    here=$("$reader" number)
    # as_release NUMBER CODENAME TESTING OS_RELEASE: this machine as Debian NUMBER (CODENAME), in
    # testing or not, whose os-release holds OS_RELEASE.
    as_release() {
        local copy=$work/as-$2-$3 said status=0
        mkdir -p "$copy"
        cp -R "$source_dir/scripts" "$source_dir/tests" "$source_dir/platforms.txt" \
            "$source_dir/README.md" "$source_dir/CMakePresets.json" "$copy/"
        read -r llvm wine hardening <<<"$mine"
        # A later release after it, so that it is not the last, which a machine of no release
        # the table knows is taken for.
        { grep -v "^$1 " "$source_dir/scripts/debian-releases"
            printf '%-8s %-8s %-4s %-4s %-7s %s\n' "$1" "$2" "$llvm" "$wine" "$3" "$hardening" \
                "$(($1 + 1))" later "$llvm" "$wine" no "$hardening"
        } >"$copy/scripts/debian-releases"
        # And it carries the rows that this machine's release carries, as this machine's tools
        # (qemu-user, the cross compilers) are that release's: a row carried here but ended
        # before it goes on to it, and one that this release does not carry is left out.
        # Each row is put on one line: a row goes on over the lines below it that begin with a
        # blank.
        awk -v here="$here" -v taken="$1" '
            function flush(cells, range) {
                if (row != "" && row !~ /^core /) {
                    split(row, cells, " ")
                    split(cells[6], range, "-")
                    if (here < range[1] || (range[2] != "" && here > range[2])) row = ""
                    else if (range[2] != "" && taken > range[2])
                        sub(" " cells[6] " ", " " range[1] "- ", row)
                }
                if (row != "") print row
                row = ""
            }
            /^[ \t]+[^ \t]/ { sub(/^[ \t]+/, ""); row = row " " $0; next }
            { flush() }
            /^#/ || NF == 0 { print; next }
            { row = $0 }
            END { flush() }' "$source_dir/platforms.txt" >"$copy/platforms.txt"
        python3 -B "$copy/scripts/platforms.py" write "$copy/platforms.txt" \
            "$copy/CMakePresets.json" "$copy/README.md" >/dev/null
        printf '%s\n' "$4" >"$copy/os-release"
        # shellcheck disable=SC2016 # expanded by the shell in the namespace
        said=$(unshare --user --map-root-user --mount --propagation unchanged \
            bash -c 'mount --bind "$1" /etc/os-release && shift && exec "$@"' _ \
            "$copy/os-release" bash "$copy/tests/checks/debian_releases.sh" --as "$1" "$2" \
            "$copy" "$copy/work" "$build_dir" "$source_dir" 2>&1) || status=$?
        if [ "$status" -ne 0 ]; then
            fail "with this machine taken for Debian $1 ($2), testing $3, this check fails:
$said"
        fi
    }
    # A tree configured again once its release's LLVM has changed takes the new one, not the one
    # it found before: in a copy of the source whose dev tree is configured, the release's line
    # made to name LLVM 99, which no machine has, must stop the next configure, naming
    # clang-format-99.
    tree=$work/tree-of-another-llvm
    mkdir -p "$tree"
    tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf -
    if ! said=$(cd "$tree" && cmake --preset dev 2>&1); then
        fail "the dev tree of a copy of the source does not configure: $said"
    else
        awk -v number="$here" '$1 == number { $3 = 99 } { print }' \
            "$source_dir/scripts/debian-releases" >"$tree/scripts/debian-releases"
        status=0
        said=$(cd "$tree" && cmake --preset dev 2>&1) || status=$?
        if [ "$status" -eq 0 ] || [[ $said != *clang-format-99* ]]; then
            fail "a tree configured again once its release's LLVM is 99 is not stopped for want of
clang-format-99 (status $status): ${said: -600}"
        fi
    fi
    if ! unshare --user --map-root-user --mount --propagation unchanged true 2>/dev/null; then
        case ${CI:-} in
        "" | false | 0) echo "no user and mount namespace can be made here: this machine is not" \
            "taken for another release" ;;
        *) fail "On CI, every check runs, but no user and mount namespace can be made here" ;;
        esac
    else
        as_release 14 forky no 'PRETTY_NAME="Debian GNU/Linux 14 (forky)"
VERSION_ID="14"
VERSION_CODENAME=forky
ID=debian'
        as_release 15 duke yes 'PRETTY_NAME="Debian GNU/Linux duke/sid"
VERSION_CODENAME=duke
ID=debian'
        as_release 15 duke no 'PRETTY_NAME="Debian GNU/Linux 15 (duke)"
VERSION_ID="15"
VERSION_CODENAME=duke
ID=debian'
    fi
fi

[ "$failures" -ne 0 ] || rm -rf "$work"
[ "$failures" -eq 0 ] && echo "scripts/debian-release reads each of ${#releases[@]} releases"
exit $((failures != 0))
