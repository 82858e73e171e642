#!/usr/bin/env bash
# shell_lint_rule.sh SOURCE_DIR WORK_DIR CMAKE SHELLCHECK
# The lint's shellcheck rule (cmake/Shellcheck.cmake, in script mode), run on small trees of its
# own, shown able to fail: a tree of clean scripts passes; beside them, a script in bench/ with
# a finding fails, naming it, and so does a "shellcheck disable" without its reason, saying so.
set -euo pipefail
source_dir=$1
work=$2
cmake=$3
shellcheck=$4
export LC_ALL=C # the tools' words are read in the C locale, whatever the caller's
rm -rf "$work"
mkdir -p "$work"

# tree NAME: a tree of clean scripts in WORK/NAME, where each folder the rule reads has one.
tree() {
    local folder
    for folder in scripts tests/checks tests/cases bench .ci; do
        mkdir -p "$work/$1/$folder"
        cat >"$work/$1/$folder/clean" <<'SCRIPT'
#!/usr/bin/env bash
echo "clean: $1"
SCRIPT
    done
}
# rule NAME: the rule's words on the tree NAME, and its status.
rule() {
    "$cmake" -D "SHELLCHECK=$shellcheck" -D "SOURCE_DIR=$work/$1" -D "STAMP=$work/$1.stamp" \
        -P "$source_dir/cmake/Shellcheck.cmake" 2>&1
}

failures=()
tree clean
if ! said=$(rule clean); then
    failures+=("a tree of clean scripts failed the rule: $said")
fi

tree finding
cat >"$work/finding/bench/unquoted" <<'SCRIPT'
#!/usr/bin/env bash
echo $1
SCRIPT
if said=$(rule finding) || [[ $said != *"bench/unquoted"*SC2086* ]]; then
    failures+=("a script in bench/ with a finding passed the rule, or was not named: $said")
fi

tree unexplained
# The directive, put together here, where the rule would read it as this script's own.
directive="shellcheck disable"
printf '%s\n' '#!/usr/bin/env bash' "# $directive=SC2086" "echo \$1" \
    >"$work/unexplained/tests/checks/unexplained.sh"
if said=$(rule unexplained) || [[ $said != *"a shellcheck disable without its reason"* ]]; then
    failures+=("a shellcheck disable without its reason passed the rule: $said")
fi

if [ "${#failures[@]}" -ne 0 ]; then
    printf '%s\n' "${failures[@]}" >&2
    exit 1
fi
rm -rf "$work"
echo "the shellcheck rule passes clean scripts, and fails a finding in bench/ and a disable" \
    "without its reason"
