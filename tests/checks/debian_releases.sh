#!/usr/bin/env bash
# debian_releases.sh SOURCE_DIR WORK_DIR
# scripts/debian-release, the reader of scripts/debian-releases, on a copy of the scripts: each
# release's every column, by code name and by number alike, sid and unstable being the newest; a
# column, a release or a row short of a column refused, naming it; packages_for naming LLVM's
# packages of the release's version (lld-LLVM as lld-19); platforms.py taking its releases from
# it; a made-up Debian 15 added in one line, and what the writer writes from it; and this
# machine's row as apt finds its release: Wine carried or not, and the LLVM named.
set -euo pipefail
source_dir=$1
work=$2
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
# A new release is one line of the table, and scripts/platforms.py write: a made-up Debian 15 in
# testing, added to a copy, is read by number and name, known to platforms.py, and named by the
# README that the writer writes, which it then finds as the table gives it.
next=$work/next
mkdir -p "$next"
cp -R "$source_dir/scripts" "$source_dir/platforms.txt" "$source_dir/README.md" \
    "$source_dir/CMakePresets.json" "$next/"
echo "15       duke     22   no   yes     stack,cfi,branch" >>"$next/scripts/debian-releases"
[ "$("$next/scripts/debian-release" --release duke number 2>&1)" = 15 ] ||
    fail "a Debian 15 added to the table is not read by its code name"
if ! said=$(python3 -B "$next/scripts/platforms.py" write "$next/platforms.txt" \
    "$next/CMakePresets.json" "$next/README.md" 2>&1) ||
    ! said=$(python3 -B "$next/scripts/platforms.py" write --check "$next/platforms.txt" \
        "$next/CMakePresets.json" "$next/README.md" 2>&1); then
    fail "with a Debian 15 added to the table, scripts/platforms.py write failed: $said"
fi
grep -q "or Debian 15 (duke, still in testing)" <<<"$(tr '\n' ' ' <"$next/README.md")" ||
    fail "with a Debian 15 added, the README that scripts/platforms.py write writes does not name
it: $(grep -A 1 '^On Debian' "$next/README.md")"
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

[ "$failures" -ne 0 ] || rm -rf "$work"
[ "$failures" -eq 0 ] && echo "scripts/debian-release reads each of ${#releases[@]} releases"
exit $((failures != 0))
