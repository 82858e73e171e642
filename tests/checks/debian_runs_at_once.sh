#!/usr/bin/env bash
# debian_runs_at_once.sh SOURCE_DIR RELEASE
# Two runs of scripts/test-on-debian RELEASE at once, from two clones of SOURCE_DIR, each
# installing a package that its root lacks and packing a file, as scripts/package would: both
# must pass, neither waiting for the other's install (apt's lock is each run's own), each must
# keep what it packed in its own build/debian-RELEASE-packages/, and the package each downloaded
# must be among the downloads the runs keep. Needs the root that an earlier run of
# scripts/test-on-debian RELEASE made. .ci/run runs it after that run.
set -euo pipefail
source_dir=$1
release=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archives=${XDG_CACHE_HOME:-$HOME/.cache}/console-banner/debian-$release-$(dpkg --print-architecture)-archives
# A package no suite installs, downloaded anew by each run.
rm -f "$archives"/hello_*.deb
# shellcheck disable=SC2016 # expanded by the shell in the root, which is given the clone's name
command='apt-get update -qq && apt-get install -y -qq --no-install-recommends hello \
    >/dev/null && hello >/dev/null && mkdir -p build/packages && echo "$1" >build/packages/made'
status=0
pids=()
for clone in one two; do
    git clone -q "$source_dir" "$work/$clone"
    (cd "$work/$clone" && scripts/test-on-debian "$release" sh -c "$command" sh "$clone" \
        >"$work/$clone.log" 2>&1) &
    pids+=($!)
done
for i in 0 1; do
    clone=$([ "$i" -eq 0 ] && echo one || echo two)
    if ! wait "${pids[$i]}"; then
        echo "scripts/test-on-debian $release, run from the clone $clone beside another, failed:" >&2
        tail -n 20 "$work/$clone.log" >&2
        status=1
    elif [ "$(cat "$work/$clone/build/debian-$release-packages/made" 2>/dev/null)" != "$clone" ]
    then
        echo "scripts/test-on-debian $release kept nothing of what the clone $clone packed in" \
            "build/debian-$release-packages/" >&2
        status=1
    fi
done
if ! compgen -G "$archives/hello_*.deb" >/dev/null; then
    echo "the package the runs downloaded is not among the downloads kept ($archives)" >&2
    status=1
fi
[ "$status" -ne 0 ] || echo "Two runs of scripts/test-on-debian $release at once both passed," \
    "each keeping its packages, their downloads kept"
exit "$status"
