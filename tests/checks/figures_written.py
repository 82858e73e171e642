#!/usr/bin/env python3
"""figures_written.py SOURCE_DIR WORK_DIR

doc/figures.md holds only what the commands that measure wrote there: each of its places
"<!-- written by COMMAND -->" ... "<!-- end -->" is a command of the tree that writes it
(bench/write-figures "COMMAND"), and holds what bench/write-figures writes, which first says
where it was measured, or nothing, where it has not been measured yet (a figure typed by hand,
or a table left from a command that no longer writes it, is refused); and every command of the
tree that writes figures has its place. Then
bench/write-figures itself, on copies in WORK_DIR: a place written anew, every other line left
byte for byte, its line naming the commit; a command without a place, or with two, refused
naming it, the file left as it was.
"""

import os
import re
import shutil
import subprocess
import sys

import facts

START = re.compile(r"<!-- written by (.+) -->")
END = "<!-- end -->"
WRITERS = ("bench/run", "bench/edit-loop", ".ci/run")


def places(text):
    """{COMMAND: its lines} of TEXT, or a phrase of what is wrong with them."""
    found, command, body = {}, None, []
    for line in text.splitlines():
        start = START.fullmatch(line)
        if start:
            if command is not None:
                return f"the place of {command} has no \"{END}\" before the next"
            if start.group(1) in found:
                return f"{start.group(1)} has two places"
            command, body = start.group(1), []
        elif line == END:
            if command is None:
                return f"\"{END}\" ends no place"
            found[command] = body
            command = None
        elif command is not None:
            body.append(line)
    if command is not None:
        return f"the place of {command} has no \"{END}\""
    return found


def written_by_hand(command, body):
    """Why the lines BODY of COMMAND's place are not what bench/write-figures writes, or None
    (where they are, or where there are none: not measured yet)."""
    if body and not re.fullmatch(
            re.escape(f"`{command}`, ") + r"\d{4}-\d\d-\d\d, (at `[0-9a-f]+`(, with changes "
            r"beside it)?|from a tree that is no clone), on \d+ cores \(.+\):", body[0]):
        return (f"the place of {command} does not begin as bench/write-figures writes it "
                f"(\"`{command}`, DAY, at `COMMIT`, on N cores (RELEASE, PROCESSOR):\"): "
                f"{body[0]}")
    return None


def main():
    source, work = sys.argv[1:3]
    failures = facts.Failures("doc/figures.md is not as the commands that measure wrote it:")
    with open(os.path.join(source, "doc", "figures.md"), encoding="utf-8") as f:
        found = places(f.read())
    if isinstance(found, str):
        failures.add(found)
        found = {}
    writers = {}
    for writer in WRITERS:
        with open(os.path.join(source, writer), encoding="utf-8") as f:
            named = re.findall(r'bench/write-figures "([^"]+)"', f.read())
        failures.expect(named == [f"{writer} --figures"],
                        f"{writer} writes its figures as {writer} --figures (it names {named})")
        writers[f"{writer} --figures"] = writer
    for command, body in found.items():
        failures.expect(command in writers,
                        f"a place for {command}, which no command of the tree writes")
        why = written_by_hand(command, body)
        if why is not None:
            failures.add(why)
    for command in writers:
        failures.expect(command in found, f"no place for {command}'s figures")

    # The writer, on copies: a place written anew, the rest left; a missing or doubled place
    # refused, the copy left as it was.
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    copy = os.path.join(work, "figures.md")
    before = ("# Figures\n\nSome words.\n\n<!-- written by one --figures -->\nold\n<!-- end -->\n"
              "\nBetween.\n<!-- written by two --figures -->\nkept\n<!-- end -->\nAfter.\n")
    with open(copy, "w", encoding="utf-8") as f:
        f.write(before)
    writer = os.path.join(source, "bench", "write-figures")

    def write(command, figures):
        return subprocess.run([writer, command, copy], input=figures, capture_output=True,
                              text=True, check=False)
    done = write("one --figures", "| a | 1 |\n")
    with open(copy, encoding="utf-8") as f:
        after = f.read()
    lines = after.splitlines(keepends=True)
    failures.expect(done.returncode == 0, f"bench/write-figures failed: {done.stderr}")
    kept = before.replace("old\n", "")
    failures.expect("".join(lines[:5] + lines[8:]) == kept,
                    f"bench/write-figures changed what is not its place:\n{after}")
    failures.expect(lines[6:8] == ["\n", "| a | 1 |\n"] and
                    written_by_hand("one --figures", [lines[5].rstrip("\n")]) is None,
                    f"bench/write-figures did not write the place as it should:\n{after}")
    for command, text, why in (("three --figures", before, "a command without a place"),
                               ("one --figures", before.replace("Between.\n", before), "a "
                                "command with two places")):
        with open(copy, "w", encoding="utf-8") as f:
            f.write(text)
        done = write(command, "| b | 2 |\n")
        with open(copy, encoding="utf-8") as f:
            left = f.read()
        failures.expect(done.returncode != 0 and command in done.stderr and left == text,
                        f"{why} not refused naming it, the file left as it was (status "
                        f"{done.returncode}: {done.stderr.strip()})")
    # What a hand or an old table leaves is refused by this very check.
    for body, why in ((["| a | 1 |"], "a table typed by hand"),
                      (["`two --figures`, 2027-01-05, at `abc1234`, on 2 cores (Debian, x86_64):"],
                       "another command's table")):
        failures.expect(written_by_hand("one --figures", body) is not None,
                        f"{why} taken for what bench/write-figures writes")
    failures.end()
    shutil.rmtree(work)
    print(f"doc/figures.md: {len(found)} places, each written by its command")


if __name__ == "__main__":
    main()
