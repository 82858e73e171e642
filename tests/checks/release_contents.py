#!/usr/bin/env python3
"""release_contents.py [--not-in-a-clone] SHA256SUMS README RELEASE VERSION DEB_ARCH

Fails unless the release whose SHA256SUMS is given holds exactly the packages that README's
install table says a release made on Debian RELEASE (a number, or testing) holds, of VERSION,
each once: each .deb whose line names no releases or names RELEASE among them, the first of them
the machine's own (of the architecture DEB_ARCH, which made it), each static program's tarball
whose line names no releases or names RELEASE among them ("in a release made on Debian 13 or later", "on Debian 12",
"on Debian 12 or 13"), the zip, and the source tarball, but for a release made where the tree is
no git clone (--not-in-a-clone: scripts/test-on-debian's copy, say), whose commit it is made of;
with its build-information file beside them. The table is
read as it was committed, not from platforms.txt by the reader that made the release, so that a
reader that drops or changes a row fails here.
"""

import re
import sys

# A package's line of the install table: its name, then what it is for.
PACKAGE_LINE = re.compile(r"\| `(console-banner[^`]*)` \| (.*) \|")
# The releases that a line names, where not every release makes its package.
RELEASES = re.compile(
    r"in a release made on Debian ([0-9]+)( or later| or ([0-9]+)| to ([0-9]+))?(?![0-9])")
# A release without a number (testing, unstable) is newer than every numbered one.
NEWEST = 1 << 30


def made_on(text, release):
    """Whether a release made on Debian RELEASE holds the package whose line says TEXT."""
    named = RELEASES.search(text)
    if named is None:
        return True
    first = int(named.group(1))
    if named.group(2) == " or later":
        return first <= release
    last = int(named.group(3) or named.group(4) or first)
    if named.group(3):
        return release in (first, last)
    return first <= release <= last


SOURCE_TARBALL = re.compile(r"console-banner-[0-9.]+\.tar\.gz")


def main(sums, readme, release, version, deb_arch, in_a_clone=True):
    with open(readme, encoding="utf-8") as f:
        lines = [PACKAGE_LINE.fullmatch(line.rstrip("\n")) for line in f]
    wanted, first_deb = set(), True
    for line in filter(None, lines):
        name = line.group(1).replace("<version>", version)
        # The first Debian package is the machine's own, of whatever architecture made it.
        if name.endswith(".deb") and first_deb:
            first_deb = False
            name = re.sub(r"_[a-z0-9]+\.deb$", f"_{deb_arch}.deb", name)
        if SOURCE_TARBALL.fullmatch(name) and not in_a_clone:
            continue
        if made_on(line.group(2), int(release) if release.isdigit() else NEWEST):
            wanted.add(name)
    if not wanted:
        sys.exit(f"{readme} has no install table")
    with open(sums, encoding="utf-8") as f:
        listed = [line.rstrip("\n").split("  ", 1)[-1] for line in f if line.strip()]
    made = [name for name in listed if not name.endswith(".buildinfo")]
    problems = []
    lacking = sorted(wanted - set(made))
    besides = sorted(set(made) - wanted)
    twice = sorted({name for name in made if made.count(name) > 1})
    if lacking:
        problems.append("it lacks " + ", ".join(lacking))
    if besides:
        problems.append("it holds, besides, " + ", ".join(besides))
    if twice:
        problems.append("it lists twice " + ", ".join(twice))
    if len(listed) - len(made) != 1:
        problems.append(f"it lists {len(listed) - len(made)} build-information files, not one")
    if problems:
        sys.exit(f"{sums}: the release made on Debian {release} is not what the install table of "
                 f"{readme} says it holds: " + "; ".join(problems))
    print(f"{sums}: the {len(made)} packages that the install table says a release made on "
          f"Debian {release} holds")


if __name__ == "__main__":
    arguments = sys.argv[1:]
    clone = arguments[:1] != ["--not-in-a-clone"]
    arguments = arguments[0 if clone else 1:]
    if len(arguments) != 5:
        sys.exit(__doc__)
    main(*arguments, in_a_clone=clone)
